// The options the desktop entry point runs the game with.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "desktop/desktopOptions.h"
#include "game_app.h"
#include "platform/audio_backend.h"
#include "test_support.h"

namespace {

// Takes resources from the build's assets and puts documents in the test's own directory, so the
// directory has to outlive an App made from these arguments.
game::DesktopArgs in(const testsupport::TempDir& dir) {
    game::DesktopArgs args;
    args.resources = std::string(PIMLORIA_BINARY_DIR) + "/assets";
    args.documents = dir.file("documents");
    return args;
}

TEST(DesktopOptions, TheWindowPlaysItsCuesThroughSdlMixer) {
    // The dummy driver opens an audio device without sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testsupport::TempDir dir;
    // The backend reports an open device before an App exists, so the driver variable has to be
    // set ahead of this call.
    game::AppOptions options = game::desktopOptions(in(dir), PIMLORIA_BINARY_DIR);
    // A borrowed pointer: the options own the backend, so it is checked here, before they are
    // moved into the App.
    auto* mixer = dynamic_cast<pf::SdlMixerBackend*>(options.audioBackend.get());
    ASSERT_NE(mixer, nullptr) << "the window would play through the recorder";
    EXPECT_TRUE(mixer->opened());
    EXPECT_EQ(options.clock, pf::Runtime::Clock::Real);

    // The generated cues decode and play in the mixer.
    game::App app(std::move(options));
    pf::SoundHandle cue = app.audio.loadSound("Audio/get.mp3");
    ASSERT_TRUE(cue) << "SDL_mixer could not read the cue";
    const int channel = app.audio.play(cue);
    // Channels count from 1, so a lower number would mean the cue did not start.
    EXPECT_GE(channel, 1);
    EXPECT_TRUE(app.audio.isPlaying(channel));
}

TEST(DesktopOptions, TestsKeepTheRecorder) {
    // The recorder takes any file and remembers what played; SDL_mixer would
    // refuse this one.
    testsupport::TestApp t;
    testsupport::writeFile(t.path("Audio/put.mp3", pf::BaseDir::Resource), "not a sound");
    pf::SoundHandle cue = t->audio.loadSound("Audio/put.mp3");
    ASSERT_TRUE(cue);
    EXPECT_GE(t->audio.play(cue), 1);
    ASSERT_EQ(t->audio.played().size(), 1u);
    EXPECT_NE(t->audio.played()[0].path.find("Audio/put.mp3"), std::string::npos);
}

TEST(DesktopOptions, TheStoreKeyComesFromTheEnvironment) {
    testsupport::TempDir dir;
    // Cleared first, so a key set in the shell that runs the tests cannot change the default being
    // compared.
    unsetenv(game::kStoreKeyVariable);
    game::App plain(game::desktopOptions(in(dir), PIMLORIA_BINARY_DIR));
    EXPECT_EQ(plain.settings.storeVerificationKey, game::Settings{}.storeVerificationKey);

    setenv(game::kStoreKeyVariable, "key-from-the-environment", 1);
    // The variable is read during this call. It is unset right afterwards, and the key must
    // survive in the options and then reach the App's settings.
    game::AppOptions options = game::desktopOptions(in(dir), PIMLORIA_BINARY_DIR);
    unsetenv(game::kStoreKeyVariable);
    EXPECT_EQ(options.storeKey, "key-from-the-environment");
    game::App app(std::move(options));
    EXPECT_EQ(app.settings.storeVerificationKey, "key-from-the-environment");
}

TEST(DesktopOptions, TheWindowPlaysAPhoneOfTheContentsProportionSoEveryScreenFitsWhole) {
    testsupport::TempDir dir;
    for (const char* platform : {"android", "ios"}) {
        game::DesktopArgs args = in(dir);
        args.platform = platform;
        game::AppOptions options = game::desktopOptions(args, PIMLORIA_BINARY_DIR);
        // Scales the device to the 640 unit content width. A 1080 by 1920 screen, for example,
        // gives 1137.8, which is within the 3 units allowed around 1136.
        const double h = 640.0 * options.device.pixelHeight / options.device.pixelWidth;
        EXPECT_NEAR(h, 1136, 3) << platform;
    }
}

}  // namespace
