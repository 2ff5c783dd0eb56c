// The options the desktop entry point runs the game with.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <SDL2/SDL_mixer.h>
#include <gtest/gtest.h>

#include "App.h"
#include "Controller/sound.h"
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

// Sets environment variables for its lifetime and puts back what they were.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* was = std::getenv(name);
            saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
            setenv(name, value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, was] : saved_) {
            if (was) setenv(name, was->c_str(), 1);
            else unsetenv(name);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// What the window's mixer sends to the sound card, as SDL's disk driver
// writes it to a file: samples in the device's format from the moment the
// device opened, silence until a cue plays.
std::vector<std::int16_t> readCapture(const std::string& file) {
    std::string bytes = testsupport::readFile(file);
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::size_t firstSound(const std::vector<std::int16_t>& x) {
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](std::int16_t s) { return s != 0; }) -
                                    x.begin());
}

// A cue played as the scenes play it, the music looping through switchLoop
// and an effect once through play, comes out of the mixer sample for sample
// as the file holds it once converted to the device's format; the music
// goes on from its start after its end without a jump larger than its
// ordinary steps, and the effect is followed by silence.
TEST(DesktopOptions, TheWindowsMixerPlaysTheCuesAsBuiltAndLoopsTheMusicWithoutASeam) {
    struct Case {
        const char* file;
        std::function<pf::SoundHandle(game::Sound&)> cue;
        bool music;
    };
    const Case cases[] = {
        {"Audio/home.mp3", [](game::Sound& s) { return s.home; }, true},
        {"Audio/gacha.mp3", [](game::Sound& s) { return s.gacha; }, true},
        {"Audio/get.mp3", [](game::Sound& s) { return s.get; }, false},
        {"Audio/open4.mp3", [](game::Sound& s) { return s.open.at(7); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        const std::string raw = dir.file("mixer.raw");
        // The disk driver writes what the mixer plays into a file, a buffer
        // a millisecond: faster than real time.
        Environment disk{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}, {"SDL_DISKAUDIODELAY", "1"}};
        game::AppOptions options = game::desktopOptions(in(dir), PIMLORIA_BINARY_DIR);
        auto* mixer = dynamic_cast<pf::SdlMixerBackend*>(options.audioBackend.get());
        ASSERT_TRUE(mixer && mixer->opened()) << "the disk driver did not open";
        game::App app(std::move(options));
        int freq = 0, channels = 0;
        Uint16 format = 0;
        ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
        ASSERT_EQ(format, AUDIO_S16SYS);

        // The cue as the mixer holds it: the file converted to the device's
        // format and channels.
        const std::string file = std::string(PIMLORIA_BINARY_DIR) + "/assets/" + c.file;
        Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        std::vector<std::int16_t> cue(chunk->alen / 2);
        std::memcpy(cue.data(), chunk->abuf, cue.size() * 2);
        Mix_FreeChunk(chunk);
        const std::size_t madeSamples = (std::filesystem::file_size(file) - 44) / 2;  // 16-bit mono after the header
        EXPECT_EQ(cue.size(), madeSamples * static_cast<std::size_t>(channels))
            << "the cue plays at the rate it was made, without resampling";
        const std::size_t lead = firstSound(cue);
        ASSERT_LT(lead, cue.size());

        // What was written before the cue started is silence.
        std::size_t need = std::filesystem::file_size(raw) / 2;
        if (c.music) app.sound.switchLoop(c.cue(app.sound));
        else ASSERT_GE(app.sound.play(c.cue(app.sound)), 1);

        // The cue and a tenth of itself after it (its second round or the
        // silence after it), waited for as the driver writes them.
        const std::size_t want = cue.size() + cue.size() / 10;
        need += want;
        std::vector<std::int16_t> heard;
        std::size_t onset = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (std::filesystem::file_size(raw) / 2 >= need) {
                heard = readCapture(raw);
                const std::size_t first = firstSound(heard);
                if (first < heard.size()) {
                    ASSERT_GE(first, lead) << "the cue sounded before it was played";
                    onset = first - lead;
                    if (heard.size() >= onset + want) break;
                    need = onset + want;
                } else {
                    need = heard.size() + want;
                }
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mixer wrote too little";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        std::size_t differ = 0;
        for (std::size_t i = 0; i < want; i++) {
            const std::int16_t expected = c.music ? cue[i % cue.size()] : i < cue.size() ? cue[i] : 0;
            differ += heard[onset + i] != expected;
        }
        EXPECT_EQ(differ, 0u) << "samples of " << want << " that differ from the cue";

        if (c.music) {
            std::vector<int> steps;
            for (std::size_t i = static_cast<std::size_t>(channels); i < cue.size(); i++)
                steps.push_back(std::abs(cue[i] - cue[i - static_cast<std::size_t>(channels)]));
            std::sort(steps.begin(), steps.end());
            const int typical = steps[steps.size() * 95 / 100];
            const std::size_t join = onset + cue.size();
            for (std::size_t ch = 0; ch < static_cast<std::size_t>(channels); ch++)
                EXPECT_LE(std::abs(heard[join + ch] - heard[join + ch - static_cast<std::size_t>(channels)]), typical)
                    << "the step across the loop point, against 95 % of the steps";
        }
    }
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
