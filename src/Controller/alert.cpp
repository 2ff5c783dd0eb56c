/*
 * Turns one loosely typed popup request into a call on the App's share, review, reward or system
 * alert part. showPopup sorts its arguments by JSON type, takes the kind from the first text and,
 * for a share or reward, first copies the option map into a typed struct. The helpers read that
 * map tolerantly: a missing key or a value of another type counts as absent instead of raising an
 * error.
 */
#include "Controller/alert.h"

#include "App.h"
#include "Module/convert/convert.h"
#include "Controller/review.h"
#include "Controller/reward.h"
#include "Plugin/share/share.h"

namespace game {

namespace {

std::optional<std::string> field(const json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a real JSON true counts; the number 1 or the text "true" gives false.
bool flag(const json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// The share options a map carries, as the share chooser takes them: texts,
// the stage number, the picture ({filename, dir}; dir "Documents" or
// "Temporary", otherwise the resources), the words and the chooser flags.
ShareOptions shareOptionsOf(const json& map) {
    ShareOptions share;
    share.type = field(map, "type").value_or("");
    share.message = field(map, "message").value_or("");
    share.url = field(map, "url").value_or("");
    // value() throws on anything but an object, so map must be one, which showPopup ensures. The
    // cast drops a fraction: 3.7 becomes 3.
    if (auto stage = convert::toNumber(map.value("stage", json())))
        share.stage = static_cast<int>(stage->get<double>());
    if (auto it = map.find("image"); it != map.end() && it->is_object()) {
        if (auto file = field(*it, "filename")) {
            pf::ShareImage image{*file};
            const std::string dir = field(*it, "dir").value_or("");
            if (dir == "Documents") image.baseDir = pf::BaseDir::Documents;
            if (dir == "Temporary") image.baseDir = pf::BaseDir::Temporary;
            share.image = image;
        }
    }
    // service and tags stay optional, so an absent one can be told from an empty text, unlike the
    // fields flattened with value_or.
    share.service = field(map, "service");
    share.name = field(map, "name").value_or("");
    share.rarity = field(map, "rarity").value_or("");
    share.action = field(map, "action").value_or("");
    share.response = field(map, "response").value_or("");
    share.tags = field(map, "tags");
    share.fever = flag(map, "fever");
    share.recover = flag(map, "recover");
    share.geted = flag(map, "geted");
    share.growth = flag(map, "growth");
    return share;
}

}  // namespace

void Alert::showPopup(const std::vector<json>& args, const PopupOptions& options) {
    std::vector<std::string> texts;
    std::vector<std::string> buttons{"戻る"};
    bool haveButtons = false;
    for (const auto& arg : args) {
        if (arg.is_string()) {
            texts.push_back(arg.get<std::string>());
        } else if (arg.is_array() && !haveButtons) {
            // Set even if the list holds no text, so a later list is still ignored and buttons may
            // end up empty.
            haveButtons = true;
            buttons.clear();
            for (const auto& b : arg)
                if (b.is_string()) buttons.push_back(b.get<std::string>());
        }
    }
    // Positions count texts only: "normal", ["OK"], "Hello" gives the title "Hello" and the
    // default message.
    const std::string kind = texts.size() > 0 ? texts[0] : "share";
    const std::string title = texts.size() > 1 ? texts[1] : "ポップアップ";
    const std::string message = texts.size() > 2 ? texts[2] : "選択してください";
    const json& map = options.map.is_object() ? options.map : json::object();

    if (kind == "share") {
        ShareOptions share = shareOptionsOf(map);
        if (options.function) share.listener = options.function;
        app_.share.post(share);
    } else if (kind == "review") {
        // The review popup offers no separate review road: it is shown.
        app_.review.show();
    } else if (kind == "reward") {
        RewardOptions reward;
        reward.message = field(map, "message");
        reward.sub_message = field(map, "sub_message");
        reward.get_message = field(map, "get_message");
        // endAction passes no argument, so the function gets an empty object. It is captured by
        // copy because options is only a reference to the caller's object.
        if (options.function) reward.endAction = [f = options.function] { f(json::object()); };
        app_.reward.watchMovie(reward);
    } else if (kind == "normal") {
        if (buttons.empty()) buttons = {"戻る"};
        // Keeps the first three buttons and drops the rest.
        if (buttons.size() > 3) buttons.resize(3);
        app_.systemUI.showAlert(title, message, buttons);
    }
}

}  // namespace game
