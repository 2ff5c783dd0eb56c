// Fuzzes the request layer's handling of what the game server answers: the
// input is the body of a 200 answer to a signed call, sent over loopback by
// a real HTTP server to the game's real request layer, which guards it
// against deep nesting, decodes it once, hands it to the caller and looks
// into it (forced_logout, remote_popup, ads_type) for the app's hooks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/qnetwork/qnetwork.h"
#include "app_support.h"

namespace {

struct Rig : fuzzsupport::AnsweredApp {
    std::size_t seen = 0;

    Rig() {
        game::App& a = **this;
        // The hooks take what the answer named, as the app's own would,
        // without going further (the popup and the ads have targets of
        // their own).
        a.showRemotePopup = [this](const game::json& url) { seen += url.dump().size(); };
        a.showRemoteAds = [this](const game::json& slot) { seen += slot.dump().size(); };
        a.logout = [this] { ++seen; };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig* rig = &fuzzsupport::theRig<Rig>();
    game::App& a = **rig;
    const std::string body(reinterpret_cast<const char*>(data), size);
    rig->server.answer(body);
    bool answered = false;
    game::RequestHandle handle = a.qnetwork.signedCall(
        "fuzz/answer.php", {{"n", 1}}, [&](const game::json& answer) {
            answered = true;
            // The caller reads fields leniently, as the game's callers do.
            if (answer.is_object()) {
                rig->seen += answer.size();
                rig->seen += static_cast<std::size_t>(game::convert::memberNumber(answer, "result", 0) != 0);
                rig->seen += answer.dump().size();
            }
        });
    fuzzsupport::settle(a.runtime, a.http);
    handle.cancel();
    // An answer taken as failed left a retry and the 30 s timer behind:
    // let them run out (the request is cancelled, nothing more is sent).
    if (!answered) a.runtime.advance(game::QNetwork::kCancelAfterMs + 10);
    // The request layer decides the same way the record reader does.
    (void)game::convert::decodeRecord(body);
    fuzzsupport::tidy(a);
    return 0;
}
