// Fuzzes the handling of the game server's answer to "ads/init.php": the
// input is the answer's body, sent over loopback to a fresh ad mediation on
// a headless iPhone (every network there, as desktop simulators). The
// answer is applied (slots, ids, switches, the "hidden_wall" event, the
// services started), then every slot it names, and the default ones, is
// shown, prepared, hidden, brought back and removed, as screens do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "App.h"
#include "Module/AssertionError.h"
#include "Plugin/ads/ads.h"
#include "app_support.h"

namespace {

// Every network is there on an iPhone.
struct Rig : fuzzsupport::AnsweredApp {
    Rig() : AnsweredApp(iPhone()) {}
    static testsupport::TestAppOptions iPhone() {
        testsupport::TestAppOptions options;
        options.device = pf::DeviceInfo::iPhone();
        return options;
    }
};

// Calls the screens make; an assertion (a slot the network cannot serve)
// is the caller's error and ends only that call.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const game::AssertionError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& rig = fuzzsupport::theRig<Rig>();
    game::App& a = *rig;
    rig.server.answer(std::string(reinterpret_cast<const char*>(data), size));
    {
        game::Ads ads(a);
        game::json heard;
        auto listener = game::makeListener([&heard](game::json& e) { heard = e; });
        auto subscription = ads.subscribe(listener);
        ads.init();
        fuzzsupport::settle(a.runtime, a.http);
        a.runtime.advance(200);
        std::set<std::string> slots = {"interstitial", "rewardedVideo", "footer", "banner", "wall", "icon"};
        if (ads.option.is_object() && ads.option.contains("service") && ads.option["service"].is_object())
            for (const auto& [slot, service] : ads.option["service"].items()) slots.insert(slot);
        for (const std::string& slot : slots) {
            guarded([&] { ads.prepare(slot); });
            guarded([&] { ads.show(slot, {{"x", 0}, {"y", 1036}, {"width", 640}, {"height", 100}}); });
        }
        a.runtime.advance(1000);
        fuzzsupport::settle(a.runtime, a.http);
        ads.hide("interstitial");
        ads.display("interstitial");
        for (const std::string& slot : slots) guarded([&] { ads.remove(slot); });
        ads.destroy();
        a.runtime.advance(1000);
    }
    fuzzsupport::settle(a.runtime, a.http);
    a.runtime.advance(31000);
    fuzzsupport::tidy(a);
    return 0;
}
