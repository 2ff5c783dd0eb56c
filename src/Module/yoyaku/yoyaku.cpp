/*
 * Redeems a bonus code carried in a url. init() checks the url and the player's id and token,
 * shows the modal and sends the code; onAnswer() stores the new item value, tells the player the
 * outcome, hides the modal, then informs event listeners and the caller's listener. Input turned
 * away in init() ends there, without a call to the caller's listener.
 */
#include "Module/yoyaku/yoyaku.h"

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/vxutil/vxutil.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

namespace {

const char* const kErrorTitle = "※ 特典エラー";

// Plain ranges instead of std::isalnum, which depends on the locale and is undefined for negative
// chars, as UTF-8 bytes may be.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Yoyaku::Yoyaku(App& app) : app_(app) {}

std::optional<std::string> Yoyaku::codeOf(const std::string& url) {
    const std::string key = "qcode=";
    // An empty match is passed over: "qcode=&qcode=Ab1-2" yields nothing at 0, goes on to 7 and
    // returns "Ab1", the hyphen ending the code.
    for (auto at = url.find(key); at != std::string::npos; at = url.find(key, at + 1)) {
        std::size_t end = at + key.size();
        while (end < url.size() && isAsciiAlnum(url[end])) ++end;
        if (end > at + key.size()) return url.substr(at + key.size(), end - at - key.size());
    }
    return std::nullopt;
}

void Yoyaku::alert(const std::string& title, const std::string& message) {
    app_.systemUI.showAlert(title, message, {"OK"});
}

void Yoyaku::init(const Options& options) {
    if (!options.url || options.url->empty()) return;
    const std::string& url = *options.url;
    if (url.find("qcode") == std::string::npos) {
        alert(kErrorTitle, "特典コードが正しくないようです。再度お試しください。");
        return;
    }
    const json* uid = convert::member(app_.userInfoData, "id");
    const json* token = convert::member(app_.userInfoData, "token");
    if (!uid || !token) {
        alert(kErrorTitle, "チュートリアル完了後に再度お試しください。");
        return;
    }
    const auto code = codeOf(url);
    // The test code only adds this alert; the request below is still sent.
    if (code && *code == app_.settings.testBonusCode) alert("※ 特典テスト", "予約特典の組み込み成功");

    app_.lib.showModal();
    json fields = json::object();
    if (code) fields["qcode"] = *code;
    // Copied because options may be gone when the answer comes; the callback also uses this
    // object, which must still exist then.
    auto listener = options.listener;
    app_.qnetwork.signedCall("incentive/scheme.php", fields,
                             [this, listener](const json& answer) { onAnswer(answer, listener); });
}

void Yoyaku::onAnswer(const json& decoded, const std::function<void()>& listener) {
    json answer = decoded;
    // An answer that is no JSON object is reported like a failure without a reason.
    if (!answer.is_object()) answer = json::object();

    const json result = answer.value("result", json());
    if (result == "success") {
        auto myItem = answer.find("my_item");
        if (myItem != answer.end() && myItem->is_number()) {
            // Indexing by a text key throws on an array or a plain value, so the data is made an
            // object first.
            if (!app_.userInfoData.is_object()) app_.userInfoData = json::object();
            app_.userInfoData["item"] = *myItem;
        }
        alert("☆予約特典☆", std::string("予約特典の") + "アイテム" + "を取得しました。" + "\n\n" +
                                 "※ 特典の配布は1ユーザーにつき1度です。");
    } else {
        const json* reasonValue = convert::member(answer, "reason");
        const std::string reason = reasonValue ? vxutil::tostring(*reasonValue) : "Unknown Error";
        std::string message;
        if (reason == "already published")
            message = "既に習得済みです。";
        else if (reason == "invalid code")
            message = "不正なコードです。";
        else
            message = "予期せぬエラーが発生しました。エラーコードを控えてお問い合わせください。\n\nエラーコード：" +
                      reason;
        alert(kErrorTitle, message);
    }
    // Hidden on success and failure alike, and before the listeners run, so a modal they show is
    // not hidden here.
    app_.lib.hideModal();
    dispatchEvent(json{{"name", "scheme-call"}, {"phase", result}, {"data", answer}});
    if (listener) listener();
}

}  // namespace game
