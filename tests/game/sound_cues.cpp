// The game's sound cues, as the build renders them into the resource folder
// from their notes: each lasts as long as its notes say, a music loop joins
// without a click and an effect starts and ends in silence, nothing clips
// (nor an effect over the music), every cue is loud enough, every note
// sounds at its pitch and every glide moves the way it was written; and
// each cue has the shape its screen wants.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "synth.h"
#include "test_support.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::readFile;

namespace {

const fs::path kSource = PIMLORIA_SOURCE_DIR "/assets";
const fs::path kOut = PIMLORIA_BINARY_DIR "/assets";

struct Rendered {
    std::string path;
    synth::Cue cue;
    std::vector<std::int16_t> samples;  // as read back from the built file
};

std::vector<std::int16_t> loadWav(const fs::path& file) {
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &buf, &len)) {
        ADD_FAILURE() << file << ": " << SDL_GetError();
        return {};
    }
    EXPECT_EQ(spec.freq, synth::kRate) << file;
    EXPECT_EQ(spec.channels, 1) << file;
    EXPECT_EQ(spec.format, AUDIO_S16LSB) << file;
    std::vector<std::int16_t> out(len / 2);
    for (std::size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<std::int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
    SDL_FreeWAV(buf);
    return out;
}

const std::vector<Rendered>& cues() {
    static const std::vector<Rendered> all = [] {
        std::vector<Rendered> out;
        for (const json& e : json::parse(readFile((kSource / "manifest.json").string())))
            if (e.contains("sound")) {
                const std::string path = e["path"];
                out.push_back({path, synth::parseCue(e["sound"]), loadWav(kOut / path)});
            }
        return out;
    }();
    return all;
}

const Rendered& cue(const std::string& path) {
    for (const Rendered& r : cues())
        if (r.path == path) return r;
    static const Rendered none{};
    ADD_FAILURE() << path << " is not in the manifest";
    return none;
}

// The power at one frequency over samples [from, to), through a Hann window.
double goertzel(const std::vector<std::int16_t>& x, int from, int to, double freq) {
    const int n = to - from;
    const double coeff = 2 * std::cos(2 * std::numbers::pi * freq / synth::kRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * i / (n - 1)));
        const double s = x[static_cast<std::size_t>(from + i)] * w + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

bool pitched(const synth::Voice& v) { return v.wave != synth::Wave::Noise; }

double seconds(const Rendered& r) { return static_cast<double>(r.samples.size()) / synth::kRate; }

int totalNotes(const synth::Cue& c) {
    int n = 0;
    for (const synth::Voice& v : c.voices) n += static_cast<int>(v.notes.size());
    return n;
}

double topPitch(const synth::Cue& c) {
    double top = 0;
    for (const synth::Voice& v : c.voices)
        for (const synth::Note& n : v.notes) top = std::max({top, n.freq, n.toFreq});
    return top;
}

}  // namespace

TEST(SoundCues, EveryCueIsBuiltAsLongAsItsNotes) {
    ASSERT_EQ(cues().size(), 31u);
    for (const Rendered& r : cues()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(static_cast<int>(r.samples.size()), synth::lengthSamples(r.cue));
        EXPECT_EQ(r.samples, synth::render(r.cue)) << "the built file is what the notes render to";
        if (r.cue.loop) {
            EXPECT_GE(seconds(r), 5.0) << "a few bars of music";
            EXPECT_LE(seconds(r), 30.0);
        } else {
            EXPECT_LE(seconds(r), 2.5) << "an effect is short";
        }
    }
}

int peakOf(const std::vector<std::int16_t>& x) {
    int peak = 0;
    for (std::int16_t s : x) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

double dbfs(double level) { return 20 * std::log10(level / 32767.0); }

// The loudest stretch of a tenth of a second (or of the whole cue when it is
// shorter), as a root mean square.
double loudestRms(const std::vector<std::int16_t>& x) {
    const std::size_t window = std::min<std::size_t>(x.size(), synth::kRate / 10);
    double best = 0;
    for (std::size_t at = 0; at + window <= x.size(); at += window / 2) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; i++) sum += double(x[i]) * x[i];
        best = std::max(best, std::sqrt(sum / double(window)));
    }
    return best;
}

// Every cue reaches its peak level without clipping and is loud, not only
// in one spike; the music sits lower than the effects, so that a loop and
// any one effect over it stay below full scale when the mixer adds them.
TEST(SoundCues, LevelsAreLoudAndNeverClipAloneOrAnEffectOverTheMusic) {
    int loudestLoop = 0, loudestEffect = 0;
    for (const Rendered& r : cues()) {
        SCOPED_TRACE(r.path);
        const int peak = peakOf(r.samples);
        EXPECT_NEAR(dbfs(peak), r.cue.peakDb, 0.05);
        EXPECT_LT(peak, 32767) << "clipped";
        EXPECT_GE(dbfs(loudestRms(r.samples)), -24.0) << "too quiet to hear";
        int& loudest = r.cue.loop ? loudestLoop : loudestEffect;
        loudest = std::max(loudest, peak);
    }
    EXPECT_LT(loudestLoop + loudestEffect, 32767) << "an effect over the music would clip in the mixer";
}

// A loop's jump from its last sample back to its first is no larger than
// the steps between neighbouring samples commonly are; an effect starts and
// ends at silence.
TEST(SoundCues, LoopsJoinWithoutAClickAndEffectsFadeFromAndToSilence) {
    int loops = 0;
    for (const Rendered& r : cues()) {
        SCOPED_TRACE(r.path);
        const auto& x = r.samples;
        ASSERT_GT(x.size(), 100u);
        if (!r.cue.loop) {
            EXPECT_LE(std::abs(x.front()), 100);
            EXPECT_LE(std::abs(x.back()), 100);
            continue;
        }
        loops++;
        std::vector<int> steps;
        for (std::size_t i = 1; i < x.size(); i++) steps.push_back(std::abs(x[i] - x[i - 1]));
        std::sort(steps.begin(), steps.end());
        const int typical = steps[steps.size() * 95 / 100];
        EXPECT_LE(std::abs(x.front() - x.back()), typical) << "95 % of the steps are at most " << typical;
    }
    EXPECT_EQ(loops, 4) << "home, game, zukan and gacha";
}

// Over each note's span, the note's own frequency is clearly stronger than
// the semitones either side of it. Notes too short to tell a semitone apart
// at their pitch (the clicks of a clock, the bass's eighths) are left out;
// most notes are long enough.
TEST(SoundCues, EveryNoteSoundsAtItsPitch) {
    int checked = 0, steady = 0;
    for (const Rendered& r : cues()) {
        SCOPED_TRACE(r.path);
        for (const synth::Voice& v : r.cue.voices) {
            if (!pitched(v)) continue;
            for (const synth::Note& n : v.notes) {
                if (n.toFreq != n.freq) continue;
                steady++;
                const int from = synth::noteStart(r.cue, n) + synth::kRate / 200;
                const int to = std::min(synth::noteEnd(r.cue, n), from + synth::kRate / 2);
                const double semitone = n.freq * (std::exp2(1 / 12.0) - 1);
                if ((to - from) * semitone < 3.0 * synth::kRate) continue;  // too short to resolve
                checked++;
                const double at = goertzel(r.samples, from, to, n.freq);
                const double below = goertzel(r.samples, from, to, n.freq / std::exp2(1 / 12.0));
                const double above = goertzel(r.samples, from, to, n.freq * std::exp2(1 / 12.0));
                EXPECT_GT(at, 4 * std::max(below, above))
                    << n.freq << " Hz at beat " << n.startBeat << ": " << at << " against " << below << " / " << above;
            }
        }
    }
    EXPECT_GT(checked, steady * 6 / 10) << checked << " of " << steady << " notes checked";
}

// A glide long enough to follow is higher at its end than at its start when
// it rises, and lower when it falls: the strongest of a ladder of pitches
// across its range, in its first and its last third.
TEST(SoundCues, GlidesMoveTheWayTheyAreWritten) {
    int checked = 0;
    for (const Rendered& r : cues()) {
        for (const synth::Voice& v : r.cue.voices) {
            if (!pitched(v)) continue;
            for (const synth::Note& n : v.notes) {
                const int from = synth::noteStart(r.cue, n), to = synth::noteEnd(r.cue, n);
                const double lo = std::min(n.freq, n.toFreq), hi = std::max(n.freq, n.toFreq);
                if (n.freq == n.toFreq || (to - from) < synth::kRate / 8 || lo < 130) continue;
                SCOPED_TRACE(r.path + " glide " + std::to_string(n.freq) + " > " + std::to_string(n.toFreq));
                checked++;
                auto strongest = [&](int a, int b) {
                    int best = 0;
                    double bestPower = -1;
                    for (int k = 0; k <= 24; k++) {
                        const double p = goertzel(r.samples, a, b, lo * std::pow(hi / lo, k / 24.0));
                        if (p > bestPower) bestPower = p, best = k;
                    }
                    return best;
                };
                const int third = (to - from) / 3;
                const int start = strongest(from, from + third), end = strongest(to - third, to);
                if (n.toFreq > n.freq) EXPECT_GT(end, start);
                else EXPECT_LT(end, start);
            }
        }
    }
    EXPECT_GE(checked, 5);
}

// What each cue is for: the loops in the moods of their screens, a coin-like
// two-note "get", a rising "answer", a falling "bad", a rattle of separate
// bursts for "shake", and the capsule's chimes grander with its rarity.
TEST(SoundCues, EachCueHasTheShapeOfWhatItMarks) {
    // The loops: a melody and a bass voice at least, a driving dice game,
    // a calm book.
    std::map<std::string, double> tempo;
    for (const char* name : {"home", "game", "zukan", "gacha"}) {
        const Rendered& r = cue(std::string("Audio/") + name + ".mp3");
        SCOPED_TRACE(r.path);
        EXPECT_TRUE(r.cue.loop);
        bool melody = false, bass = false;
        for (const synth::Voice& v : r.cue.voices) {
            if (!pitched(v) || v.notes.size() < 8) continue;
            double sum = 0;
            for (const synth::Note& n : v.notes) sum += std::log2(n.freq);
            const double mean = std::exp2(sum / static_cast<double>(v.notes.size()));
            melody = melody || mean > 350;
            bass = bass || mean < 200;
        }
        EXPECT_TRUE(melody);
        EXPECT_TRUE(bass);
        tempo[name] = r.cue.tempo;
    }
    EXPECT_GT(tempo["game"], tempo["home"]);
    EXPECT_GT(tempo["gacha"], tempo["zukan"]);
    EXPECT_LT(tempo["zukan"], tempo["home"]);

    auto pitches = [](const synth::Cue& c) {  // the first voice's pitches, glides by their end
        std::vector<double> out;
        for (const synth::Note& n : c.voices.at(0).notes) out.push_back(n.toFreq);
        return out;
    };
    const auto get = pitches(cue("Audio/get.mp3").cue);
    ASSERT_GE(get.size(), 2u);
    EXPECT_TRUE(std::is_sorted(get.begin(), get.end())) << "the coin rises";
    EXPECT_GE(get.back(), 1000) << "and rings high";
    EXPECT_LE(seconds(cue("Audio/get.mp3")), 0.8);
    const auto answer = pitches(cue("Audio/answer.mp3").cue);
    EXPECT_TRUE(std::is_sorted(answer.begin(), answer.end()));
    EXPECT_GT(answer.back(), answer.front());
    const auto low = pitches(cue("Audio/bad.mp3").cue);
    EXPECT_TRUE(std::is_sorted(low.rbegin(), low.rend()));
    EXPECT_LT(low.back(), low.front());

    // The rattle: loudness over 10 ms frames rises above half its top again
    // and again.
    const Rendered& shake = cue("Audio/shake.mp3");
    std::vector<double> frames;
    const std::size_t frame = synth::kRate / 100;
    for (std::size_t at = 0; at + frame <= shake.samples.size(); at += frame) {
        double sum = 0;
        for (std::size_t i = at; i < at + frame; i++) sum += double(shake.samples[i]) * shake.samples[i];
        frames.push_back(std::sqrt(sum / double(frame)));
    }
    const double top = *std::max_element(frames.begin(), frames.end());
    int bursts = 0;
    for (std::size_t i = 1; i < frames.size(); i++) bursts += frames[i] > top / 2 && frames[i - 1] <= top / 2;
    EXPECT_GE(bursts, 6);

    // open1 to open4: each longer, with more notes and reaching as high as
    // the one before.
    for (int i = 1; i < 4; i++) {
        const Rendered& a = cue("Audio/open" + std::to_string(i) + ".mp3");
        const Rendered& b = cue("Audio/open" + std::to_string(i + 1) + ".mp3");
        SCOPED_TRACE(b.path);
        EXPECT_GT(seconds(b), seconds(a));
        EXPECT_GT(totalNotes(b.cue), totalNotes(a.cue));
        EXPECT_GE(topPitch(b.cue), topPitch(a.cue));
    }
}

TEST(Synth, NoteNamesAreEqualTemperedFromA440) {
    struct Case {
        const char* name;
        double hz;
    };
    for (const Case& c : {Case{"A4", 440}, Case{"C4", 261.626}, Case{"Bb3", 233.082}, Case{"C#5", 554.365},
                          Case{"A0", 27.5}, Case{"C8", 4186.01}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(synth::noteFrequency(c.name), c.hz, 0.01);
    }
}

TEST(Synth, ReadsRestsGlidesFractionsAndRepeats) {
    synth::Cue c = synth::parseCue(json::parse(
        R"({"tempo": 120, "voices": [{"notes": "C4:1/2 r:1 [E4:1/4 G4>C5:1/4]*2 A4:1.5"}]})"));
    const auto& notes = c.voices.at(0).notes;
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_DOUBLE_EQ(notes[1].startBeat, 1.5) << "after the note and the rest";
    EXPECT_NEAR(notes[2].freq, 392.0, 0.01);
    EXPECT_NEAR(notes[2].toFreq, 523.25, 0.01);
    EXPECT_DOUBLE_EQ(notes[4].startBeat, 2.25) << "the repeat written out";
    EXPECT_DOUBLE_EQ(c.voices[0].beats, 4);
    EXPECT_EQ(synth::noteStart(c, notes[5]), synth::kRate * 5 / 4) << "beat 2.5 at 120 per minute: 1.25 s";
    EXPECT_EQ(synth::lengthSamples(c), 2 * synth::kRate + synth::kRate / 20) << "and the 50 ms release";
}

TEST(Synth, RefusesMalformedNotes) {
    for (const char* bad : {
             R"({"voices": []})",
             R"({"voices": [{"notes": "H4:1"}]})",
             R"({"voices": [{"notes": "C4"}]})",
             R"({"voices": [{"notes": "C4:0"}]})",
             R"({"voices": [{"notes": "C4:x"}]})",
             R"({"voices": [{"notes": "r:1"}]})",
             R"({"voices": [{"notes": "[C4:1"}]})",
             R"({"voices": [{"notes": "C4:1]"}]})",
             R"({"voices": [{"notes": "[C4:1]*0"}]})",
             R"({"voices": [{"wave": "organ", "notes": "C4:1"}]})",
             R"({"voices": [{"release": 0, "notes": "C4:1"}]})",
             R"({"voices": [{"notes": "C4:1", "pitch": 3}]})",
             R"({"ms": 100, "voices": [{"notes": "C4:1"}]})",
             R"({"loop": true, "voices": [{"notes": "C4:1"}, {"notes": "C3:2"}]})",
             R"({"voices": [{"notes": "[C4:64]*2"}]})",
             R"({"voices": [{"notes": "[[[C4:1/64]*256]*256]*256"}]})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(synth::parseCue(json::parse(bad)), synth::BadCue);
    }
}

// One note's level follows its envelope: up in its attack, down to the
// sustain level in its decay, held, and to silence in its release.
TEST(Synth, ANoteRisesDecaysHoldsAndReleasesAsItsEnvelopeSays) {
    json cue = {{"voices",
                 {{{"wave", "sine"}, {"attack", 10}, {"decay", 100}, {"sustain", 0.5}, {"release", 50},
                   {"notes", "B5:0.4"}}}}};
    const auto x = synth::render(synth::parseCue(cue));
    ASSERT_EQ(x.size(), static_cast<std::size_t>(synth::kRate * 45 / 100)) << "the note and its release";
    const double top = peakOf(x);
    auto level = [&](double ms) {  // the largest swing over 2 ms from there, against the peak
        const auto from = static_cast<std::size_t>(ms * synth::kRate / 1000);
        std::vector<std::int16_t> window(x.begin() + static_cast<long>(from),
                                         x.begin() + static_cast<long>(from + synth::kRate / 500));
        return peakOf(window) / top;
    };
    struct Case {
        double ms, want, within;
        const char* where;
    };
    for (const Case& c : {
             Case{0, 0.1, 0.11, "the attack starts at silence"},
             Case{9, 1.0, 0.03, "the attack's top"},
             Case{60, 0.5 + 0.5 * 0.5 * 0.5, 0.02, "the decay, halfway"},
             Case{250, 0.5, 0.02, "the sustain level"},
             Case{425, 0.5 * 0.5 * 0.5, 0.03, "the release, halfway"},
             Case{447, 0.0, 0.01, "the release's end"},
         }) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(level(c.ms), c.want, c.within) << "at " << c.ms << " ms";
    }
}

// A note that is still sounding when a loop ends goes on at its start.
TEST(Synth, ALoopCarriesWhatSoundsPastItsEndToItsStart) {
    auto firstTenth = [](bool loop) {
        json cue = {{"loop", loop}, {"voices", {{{"notes", "r:1 C5:1"}, {"sustain", 1}, {"release", 400}}}}};
        auto samples = synth::render(synth::parseCue(cue));
        int peak = 0;
        for (int i = 0; i < synth::kRate / 10; i++) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        return std::pair<int, std::size_t>{peak, samples.size()};
    };
    auto [loopPeak, loopLength] = firstTenth(true);
    auto [onePeak, oneLength] = firstTenth(false);
    EXPECT_EQ(loopLength, static_cast<std::size_t>(2 * synth::kRate));
    EXPECT_EQ(oneLength, static_cast<std::size_t>(2 * synth::kRate + synth::kRate * 4 / 10));
    EXPECT_GT(loopPeak, 3000) << "the release of the last note";
    EXPECT_EQ(onePeak, 0) << "a one-shot starts with its rest";
}
