// Fuzzes the remote popup: the input is a popup description as a server
// sends it. ResourceManeger builds the popup on a headless app on the
// virtual clock, which then runs frame by frame until the popup is up on
// the screen (or has given up); then the clock runs on until what it
// started (requests, retries, time-outs) is over, and the app goes.
//
// Pictures and server calls that a description names go to the closed
// network of fuzz_support.h and fail at once; "local://" pictures are read
// from the resource folder, which holds one small picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "App.h"
#include "Module/lib/RemotePopup.h"
#include "fuzz_support.h"
#include "test_support.h"

namespace {

// One set of folders for the run, with one small picture in the resource
// folder; each input gets a fresh app on them, as a game run has one
// remote popup object for its whole life.
struct Rig {
    testsupport::TempFolders folders;
    Rig() { testsupport::writePng(folders.path("popup/button.png", pf::BaseDir::Resource), 8, 8); }

    std::unique_ptr<game::App> app() const {
        game::AppOptions o;
        o.folders = folders.folders();
        o.clock = pf::Runtime::Clock::Virtual;
        o.logSink = [](const std::string&) {};
        auto a = std::make_unique<game::App>(std::move(o));
        a->userInfoData["id"] = "7";
        a->userInfoData["token"] = "fuzz-token";
        return a;
    }
};

// A popup comes up one element a frame; past this many frames (about 40 s
// at 60 a second, beyond its give-up time) the run ends anyway.
constexpr int kMaxFrames = 2500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<game::App> app = fuzzsupport::theRig<Rig>().app();
    game::App& a = *app;
    game::RemotePopup& popups = a.remotePopup;
    const std::string description(reinterpret_cast<const char*>(data), size);
    popups.ResourceManeger(description);
    for (int frame = 0; frame < kMaxFrames && popups.openPopups() > 0; ++frame) {
        bool allVisible = true;
        for (const auto& g : popups.popupGroups())
            if (!g->isVisible) allVisible = false;
        if (allVisible) break;
        fuzzsupport::settle(a.runtime, a.http);
        a.runtime.advance(1000.0 / 60);
    }
    // The pop-in's motion, and what the popup started (requests, retries,
    // their time-outs) runs out.
    a.runtime.advance(500);
    fuzzsupport::settle(a.runtime, a.http);
    a.runtime.advance(31000);
    fuzzsupport::settle(a.runtime, a.http);
    return 0;
}
