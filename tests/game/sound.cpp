#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "game_app.h"
#include "Module/AssertionError.h"
#include "test_support.h"

namespace {

// An App whose resource folder holds every cue file (unless bare), made
// after the files, as the cues are loaded when the App is made.
struct SoundApp {
    testsupport::TestApp t{testsupport::TestApp::NotStarted{}};
    game::App* app = nullptr;

    explicit SoundApp(pf::DeviceInfo device = pf::DeviceInfo::android(), bool bare = false) {
        if (!bare) {
            std::vector<std::string> files = {"home",  "game", "zukan", "gacha", "put",   "answer",
                                              "bad",   "get",  "shake", "gacha_play", "open1",
                                              "open2", "open3", "open4"};
            for (int i = 1; i <= 17; ++i) files.push_back("se/" + std::to_string(i));
            for (const auto& f : files)
                testsupport::writeFile(t.path("Audio/" + f + ".mp3", pf::BaseDir::Resource), f);
        }
        testsupport::TestAppOptions o;
        o.device = device;
        app = &t.start(std::move(o));
    }
    game::Sound& sound() { return app->sound; }
    pf::Audio& audio() { return app->audio; }
    std::string cue(const std::string& relative) const {
        return t.path("Audio/" + relative, pf::BaseDir::Resource);
    }
};

pf::DeviceInfo simulator() {
    auto d = pf::DeviceInfo::android();
    d.environment = "simulator";
    return d;
}

}  // namespace

TEST(Sound, EveryCueIsLoadedAtStart) {
    SoundApp s;
    auto& c = s.sound();
    for (const auto* h : {&c.home, &c.game, &c.zukan, &c.gacha, &c.put, &c.answer, &c.bad, &c.get,
                          &c.shake, &c.gacha_play})
        EXPECT_TRUE(*h);
    EXPECT_EQ(c.open.size(), 4u);
    // The open cues are keyed by file number plus three: 5 holds open2 and 7 holds open4.
    EXPECT_EQ(c.open.at(5)->path, s.cue("open2.mp3"));
    EXPECT_EQ(c.open.at(7)->path, s.cue("open4.mp3"));
    // `random` counts from 0 while the files count from 1, so index 16 is se/17.
    EXPECT_EQ(c.random[16]->path, s.cue("se/17.mp3"));
    EXPECT_FALSE(c.push);
    EXPECT_FALSE(c.lever);
}

TEST(Sound, OneLoopAtATimeThroughLoopPlayer) {
    SoundApp s;
    auto& c = s.sound();
    c.loopPlay(c.home);
    ASSERT_TRUE(c.loopPlayer);
    const int first = *c.loopPlayer;
    ASSERT_EQ(s.audio().played().size(), 1u);
    EXPECT_EQ(s.audio().played()[0].path, s.cue("home.mp3"));
    // -1 means repeat without end; a one-shot is recorded with 0.
    EXPECT_EQ(s.audio().played()[0].loops, -1);

    // A second loop never replaces the first.
    c.loopPlay(c.game);
    EXPECT_EQ(c.loopPlayer, first);
    EXPECT_EQ(s.audio().played().size(), 1u);

    // Stopping without clearing loopPlayer still blocks the next loop.
    c.stop(c.loopPlayer);
    EXPECT_FALSE(s.audio().isPlaying(first));
    // `loopPlay` looks at whether `loopPlayer` holds a value, not at whether that channel still
    // sounds. `stop` leaves the value in place, so the caller has to clear it.
    c.loopPlay(c.game);
    EXPECT_EQ(s.audio().played().size(), 1u);

    // The scenes' switch: stop, clear, play.
    c.stop(c.loopPlayer);
    c.loopPlayer.reset();
    c.loopPlay(c.game);
    ASSERT_TRUE(c.loopPlayer);
    EXPECT_TRUE(s.audio().isPlaying(*c.loopPlayer));
    EXPECT_EQ(s.audio().played().back().path, s.cue("game.mp3"));

    // Stop with nothing stops nothing.
    c.stop(std::nullopt);
    EXPECT_TRUE(s.audio().isPlaying(*c.loopPlayer));
}

TEST(Sound, ACueNotLoadedIsASilentNoOp) {
    SoundApp s;
    auto& c = s.sound();
    // 0 means that no channel was used; a real play returns a number above 0.
    EXPECT_EQ(c.play(c.push), 0);
    c.loopPlay(c.talk);
    EXPECT_FALSE(c.loopPlayer);

    // Files missing altogether: nothing is loaded, nothing plays.
    SoundApp bare(pf::DeviceInfo::android(), true);
    // The bare app has no cue files at all, yet the calls below return quietly and leave
    // `loopPlayer` empty.
    auto& b = bare.sound();
    EXPECT_FALSE(b.home);
    b.loopPlay(b.home);
    EXPECT_FALSE(b.loopPlayer);
    EXPECT_EQ(b.play(b.answer), 0);
    EXPECT_EQ(b.randomPlay(), 0);
    EXPECT_TRUE(s.audio().played().empty());
    EXPECT_TRUE(bare.audio().played().empty());
}

TEST(Sound, PlayIsOneShotOnAFreeChannel) {
    SoundApp s;
    auto& c = s.sound();
    c.loopPlay(c.home);
    const int channel = c.play(c.answer);
    EXPECT_GT(channel, 0);
    // The effect must take another channel, or it would cut off the running loop.
    EXPECT_NE(channel, *c.loopPlayer);
    EXPECT_EQ(s.audio().played().back().path, s.cue("answer.mp3"));
    EXPECT_EQ(s.audio().played().back().loops, 0);
}

TEST(Sound, RandomAmbientEffectOnChannelTwoAtAThirdOfVolume) {
    SoundApp s;
    constexpr int kCalls = 200;
    // Records the numbers this seed gives, then seeds again and replays them. The paths match only
    // if `randomPlay` makes one draw from 1 to 17 per call.
    s.app->runtime.seed(11);
    std::vector<int> draws;
    for (int i = 0; i < kCalls; ++i) draws.push_back(s.app->runtime.randomInt(1, 17));

    s.app->runtime.seed(11);
    std::set<std::string> heard;
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(s.sound().randomPlay(), 2);
        const auto& last = s.audio().played().back();
        EXPECT_EQ(last.channel, 2);
        EXPECT_EQ(last.path, s.cue("se/" + std::to_string(draws[static_cast<std::size_t>(i)]) + ".mp3"));
        heard.insert(last.path);
    }
    // The 200 calls reach all 17 files, so both ends of the range are in use.
    EXPECT_EQ(heard.size(), 17u);
    EXPECT_DOUBLE_EQ(s.audio().getVolume(2), 0.35);
}

TEST(Sound, TheSimulatorHasNoLoopAndNoAmbienceButEffectsPlay) {
    SoundApp s(simulator());
    auto& c = s.sound();
    c.loopPlay(c.home);
    EXPECT_FALSE(c.loopPlayer);
    // No value here, unlike the 0 returned when the files are missing: the simulator skips
    // ambience altogether.
    EXPECT_EQ(c.randomPlay(), std::nullopt);
    EXPECT_TRUE(s.audio().played().empty());
    EXPECT_GT(c.play(c.get), 0);
    EXPECT_EQ(s.audio().played().size(), 1u);
}

TEST(Sound, SetSoundWantsAnId) {
    // A bare app is enough, as neither call needs a loaded cue.
    SoundApp s(pf::DeviceInfo::android(), true);
    EXPECT_EQ(testsupport::assertionMessage([&] { s.sound().setSound(nullptr); }), "Fatal error : not found id");
    EXPECT_NO_THROW(s.sound().setSound(3));
    // The app is already built, so this is a further `init`; it must not throw even with no cue
    // files.
    EXPECT_NO_THROW(s.sound().init());
}

TEST(Sound, SwitchLoopStopsTheLoopAndPlaysTheScenesCue) {
    SoundApp s;
    auto& c = s.sound();
    c.switchLoop(c.home);
    ASSERT_TRUE(c.loopPlayer);
    auto playing = [&] {
        int n = 0;
        for (int channel = 1; channel <= pf::Audio::kChannels; ++channel) n += s.audio().isPlaying(channel);
        return n;
    };
    c.switchLoop(c.gacha);  // loopPlay alone would keep the home loop
    ASSERT_TRUE(c.loopPlayer);
    EXPECT_EQ(playing(), 1);  // the home loop stopped
    EXPECT_TRUE(s.audio().isPlaying(*c.loopPlayer));
    EXPECT_EQ(s.audio().played().back().path, s.cue("gacha.mp3"));

    c.stopLoop();
    EXPECT_FALSE(c.loopPlayer);
    EXPECT_EQ(playing(), 0);
    c.stopLoop();  // nothing playing: nothing
    EXPECT_FALSE(c.loopPlayer);
}
