/*
 * Loads the cues once and plays them through app_.audio. The looping music is tracked by its
 * channel in loopPlayer, which loopPlay fills and stopLoop empties; the one-shot and random
 * effects leave it alone.
 */
#include "Controller/sound.h"

#include <string>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"

namespace game {

// Every load goes through app_.audio and app_.settings, so both must be ready before a Sound is
// made.
Sound::Sound(App& app) : app_(app) {
    home = load("home.mp3");
    game = load("game.mp3");
    zukan = load("zukan.mp3");
    gacha = load("gacha.mp3");
    put = load("put.mp3");
    answer = load("answer.mp3");
    bad = load("bad.mp3");
    get = load("get.mp3");
    shake = load("shake.mp3");
    gacha_play = load("gacha_play.mp3");
    open = {{1, load("open1.mp3")}, {5, load("open2.mp3")}, {6, load("open3.mp3")},
            {7, load("open4.mp3")}};
    for (int i = 1; i <= kRandomCount; ++i)
        random[static_cast<std::size_t>(i - 1)] = load("se/" + std::to_string(i) + ".mp3");
}

pf::SoundHandle Sound::load(const std::string& file) {
    return app_.audio.loadSound(app_.settings.AudioDir + file, pf::BaseDir::Resource);
}

void Sound::loopPlay(const pf::SoundHandle& cue) {
    if (loopPlayer || !cue || app_.device.isSimulator()) return;
    int channel = app_.audio.play(cue, {.channel = 0, .loops = -1});
    // Channel 0 means nothing played; leaving loopPlayer empty lets a later loopPlay try again.
    if (channel != 0) loopPlayer = channel;
}

int Sound::play(const pf::SoundHandle& cue) {
    if (!cue) return 0;
    return app_.audio.play(cue);
}

std::optional<int> Sound::randomPlay() {
    if (app_.device.isSimulator()) return std::nullopt;
    const int i = app_.runtime.randomInt(1, kRandomCount);
    app_.audio.setVolume(kRandomVolume, kRandomChannel);
    // Effects count from 1 and slots from 0: a draw of 17 plays slot 16.
    return app_.audio.play(random[static_cast<std::size_t>(i - 1)],
                           {.channel = kRandomChannel, .loops = 0});
}

void Sound::stop(const std::optional<int>& channel) {
    if (channel) app_.audio.stop(*channel);
}

void Sound::stopLoop() {
    stop(loopPlayer);
    loopPlayer.reset();
}

// The stop must come first, because loopPlay returns at once while loopPlayer is set. Passing the
// cue already playing restarts it, and a null cue leaves silence.
void Sound::switchLoop(const pf::SoundHandle& cue) {
    stopLoop();
    loopPlay(cue);
}

void Sound::setSound(const json& id) { gameAssert(convert::present(id), "Fatal error : not found id"); }

}  // namespace game
