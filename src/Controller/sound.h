// The sound cues: every cue of the game, loaded whole into memory once when
// the App is made, and the operations that play them.
//
// - one looping background cue at a time, whose channel is loopPlayer;
// - one-shot effects on a free channel;
// - a random ambient effect on channel 2 at volume 0.35;
// - stopping a channel.
//
// Every scene switches its background music the same way, switchLoop:
// stop the channel in loopPlayer, set loopPlayer to nil, loopPlay the
// scene's cue; and stops it on its way out with stopLoop.
//
// In the platform's "simulator" environment the loop and the random effect
// stay silent; one-shot cues still play. A cue that is not loaded (a file
// that is missing, or one of the names below that have no file) plays
// nothing and never fails.
#pragma once

#include <array>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/audio.h"

namespace game {

using json = nlohmann::json;

class App;

class Sound {
public:
    static constexpr int kRandomChannel = 2;
    static constexpr double kRandomVolume = 0.35;
    static constexpr int kRandomCount = 17;

    // Loads every cue under the settings' AudioDir ("Audio/").
    explicit Sound(App& app);

    // --- cues (null when the file could not be loaded) ---
    pf::SoundHandle home;        // "home.mp3"   home scene music
    pf::SoundHandle game;        // "game.mp3"   dice game music
    pf::SoundHandle zukan;       // "zukan.mp3"  collection book music
    pf::SoundHandle gacha;       // "gacha.mp3"  gacha scene music
    pf::SoundHandle put;         // "put.mp3"
    pf::SoundHandle answer;      // "answer.mp3" the dice win
    pf::SoundHandle bad;         // "bad.mp3"    the dice loss
    pf::SoundHandle get;         // "get.mp3"    the capsule dropping out
    pf::SoundHandle shake;       // "shake.mp3"  the gacha machine shaking
    pf::SoundHandle gacha_play;  // "gacha_play.mp3" the gacha lever
    // Capsule openings by capsule number: 1 "open1.mp3", 5 "open2.mp3",
    // 6 "open3.mp3", 7 "open4.mp3".
    std::map<int, pf::SoundHandle> open;
    // The ambient effects: random[i - 1] is "se/<i>.mp3", i = 1..17.
    std::array<pf::SoundHandle, kRandomCount> random;

    // Names callers play that have no file: always null, so nothing plays.
    pf::SoundHandle push, talk, sns, after, ban, evolute, success, story, comp, up, zoom, bomb,
        shine, lever;

    // The channel of the looping cue now playing; empty when none. Set by
    // loopPlay, cleared by the scenes.
    std::optional<int> loopPlayer;

    // Plays cue looping without end on a free channel and keeps that
    // channel in loopPlayer, when loopPlayer is empty, the cue is loaded and
    // the app is not in the simulator. Otherwise nothing: a loop that plays
    // is never replaced.
    void loopPlay(const pf::SoundHandle& cue);
    // Plays cue once on a free channel; the channel, or 0 when nothing
    // played (cue not loaded, no free channel). Plays in the simulator too.
    int play(const pf::SoundHandle& cue);
    // One of the 17 ambient effects, drawn uniformly, on channel 2 with its
    // volume set to 0.35 (it stays so); returns the channel (0 when the
    // effect is not loaded). Nothing, and nullopt, in the simulator.
    std::optional<int> randomPlay();
    // Stops that channel; without one, nothing (never every channel).
    void stop(const std::optional<int>& channel);
    // Stops the looping cue's channel and forgets it (loopPlayer empty).
    void stopLoop();
    // stopLoop, then loopPlay(cue): how a scene switches its music.
    void switchLoop(const pf::SoundHandle& cue);

    // No effect.
    void init() {}
    // A missing (null or false) id throws AssertionError("Fatal error : not found id");
    // otherwise no effect.
    void setSound(const json& id);

private:
    pf::SoundHandle load(const std::string& file);
    App& app_;
};

}  // namespace game
