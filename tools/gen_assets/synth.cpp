/*
 * Turns a JSON description of a sound into 16-bit mono samples and wraps them as a WAV file.
 * parseCue checks the description and builds a Cue of voices and notes, throwing BadCue on bad
 * input; render mixes the notes in floating point and scales the mix to the requested peak;
 * wavFile adds the header. Positions come from noteStart, noteEnd and lengthSamples, which the
 * parser's length limit and the renderer share, so the buffer size and the writes into it agree.
 * The renderer relies on the ranges checked in parsing and does not test them again. Noise is
 * seeded from the voice's index, so equal cues give equal samples.
 */
#include "synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <sstream>

namespace synth {

using json = nlohmann::json;

namespace {

[[noreturn]] void bad(const std::string& message) { throw BadCue(message); }

double number(const json& v, const std::string& what, double lo, double hi) {
    if (!v.is_number()) bad(what + " is a number");
    double d = v.get<double>();
    // Both bounds are allowed. The test is negated as a whole so that a NaN, which fails each
    // comparison, is refused too.
    if (!(d >= lo && d <= hi)) {
        std::ostringstream s;
        s << what << " runs " << lo << " to " << hi;
        bad(s.str());
    }
    return d;
}

// A misspelt field becomes an error here; without this it would be ignored and the default used.
// The prefix in what brings its own ": ", or is empty at the top level.
void onlyKeys(const json& obj, const std::set<std::string>& allowed, const std::string& what) {
    for (const auto& [key, value] : obj.items())
        if (!allowed.count(key)) bad(what + "unknown field \"" + key + "\"");
}

// "0.5", "2" or "1/3".
double beatsOf(const std::string& text, const std::string& token) {
    auto parse = [&](const std::string& s) {
        std::size_t used = 0;
        double d = 0;
        try {
            d = std::stod(s, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // std::stod stops at the first character it cannot use, so "2x" would pass as 2 without
        // the length check. It also accepts "inf" and "nan", hence the finiteness check.
        if (used == 0 || used != s.size() || !std::isfinite(d)) bad("bad length in note \"" + token + "\"");
        return d;
    };
    std::size_t slash = text.find('/');
    double d = slash == std::string::npos ? parse(text) : parse(text.substr(0, slash)) / parse(text.substr(slash + 1));
    // Also catches division by zero: "1/0" gives infinity and "0/0" NaN, and neither passes the
    // negated range test.
    if (!(d > 0 && d <= 64)) bad("a note lasts more than 0 and at most 64 beats: \"" + token + "\"");
    return d;
}

Wave waveOf(const std::string& name) {
    static const std::array<std::pair<const char*, Wave>, 6> kWaves{{{"sine", Wave::Sine},
                                                                      {"triangle", Wave::Triangle},
                                                                      {"square", Wave::Square},
                                                                      {"saw", Wave::Saw},
                                                                      {"noise", Wave::Noise},
                                                                      {"bell", Wave::Bell}}};
    for (const auto& [n, w] : kWaves)
        if (name == n) return w;
    bad("unknown wave \"" + name + "\"");
}

// The notes' tokens with every repeat, "[...]*N", written out in full.
std::vector<std::string> expandRepeats(const std::string& text, const std::string& what) {
    std::string spaced;  // brackets stand apart as tokens of their own
    for (char c : text) {
        if (c == '[' || c == ']') spaced.push_back(' ');
        spaced.push_back(c);
        if (c == '[' || c == ']') spaced.push_back(' ');
    }
    std::istringstream in(spaced);
    std::vector<std::string> raw;
    for (std::string t; in >> t;) raw.push_back(t);
    // One read position shared by all nesting levels: an inner group moves it past its own "]",
    // and the outer one goes on from there.
    std::size_t at = 0;
    // Reads tokens up to the "]" that closes this level, or to the end of the text at depth 0.
    // "[A4:1 r:1]*2 C5:2" becomes A4:1 r:1 A4:1 r:1 C5:2.
    std::function<std::vector<std::string>(int)> group = [&](int depth) {
        std::vector<std::string> out;
        while (at < raw.size()) {
            std::string t = raw[at++];
            if (t == "]") {
                if (depth == 0) bad(what + "a \"]\" without its \"[\"");
                return out;
            }
            if (t != "[") {
                out.push_back(t);
                continue;
            }
            if (depth >= 4) bad(what + "repeats nest at most four deep");
            std::vector<std::string> inner = group(depth + 1);
            int times = 1;
            // The count is optional, and a group without one plays once. Since brackets were
            // spaced out, "]*3" arrives as "]" and "*3".
            if (at < raw.size() && raw[at].size() > 1 && raw[at][0] == '*') {
                std::size_t used = 0;
                try {
                    times = std::stoi(raw[at].substr(1), &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                // used counts the characters after the star, so one is added to compare with the
                // whole token; "*2x" fails here.
                if (used + 1 != raw[at].size() || times < 1 || times > 256)
                    bad(what + "a repeat is [...]*N with N from 1 to 256, not \"" + raw[at] + "\"");
                at++;
            }
            for (int k = 0; k < times; k++) {
                out.insert(out.end(), inner.begin(), inner.end());
                // Checked after each copy, not after the loop: four nested repeats of 256 would
                // ask for over four billion notes, and this stops them early.
                if (out.size() > 100000) bad(what + "too many notes");
            }
        }
        if (depth > 0) bad(what + "a \"[\" without its \"]\"");
        return out;
    };
    return group(0);
}

// Fields that are absent keep the defaults of Voice; what is a prefix such as "voice 1: " that
// goes in front of the error messages.
Voice parseVoice(const json& v, const std::string& what) {
    if (!v.is_object()) bad(what + "is an object");
    onlyKeys(v, {"wave", "duty", "volume", "attack", "decay", "sustain", "release", "vibrato", "notes"}, what);
    Voice voice;
    if (v.contains("wave")) {
        if (!v["wave"].is_string()) bad(what + "wave is a name");
        voice.wave = waveOf(v["wave"].get<std::string>());
    }
    if (v.contains("duty")) voice.duty = number(v["duty"], what + "duty", 0.05, 0.95);
    if (v.contains("volume")) voice.volume = number(v["volume"], what + "volume", 0, 1);
    if (v.contains("attack")) voice.attackMs = number(v["attack"], what + "attack", 1, 5000);
    if (v.contains("decay")) voice.decayMs = number(v["decay"], what + "decay", 0, 10000);
    if (v.contains("sustain")) voice.sustain = number(v["sustain"], what + "sustain", 0, 1);
    // The minimum of 1 ms matters, because envelope divides by the release time. Decay may be 0
    // and has its own case there.
    if (v.contains("release")) voice.releaseMs = number(v["release"], what + "release", 1, 10000);
    if (v.contains("vibrato")) {
        const json& vib = v["vibrato"];
        if (!vib.is_array() || vib.size() != 2) bad(what + "vibrato is [rate in Hz, depth in cents]");
        voice.vibratoHz = number(vib[0], what + "vibrato rate", 0, 30);
        voice.vibratoCents = number(vib[1], what + "vibrato depth", 0, 200);
    }
    if (!v.contains("notes") || !v["notes"].is_string()) bad(what + "notes is a text of notes");
    std::vector<std::string> tokens = expandRepeats(v["notes"].get<std::string>(), what);
    double at = 0;
    for (const std::string& token : tokens) {
        std::size_t colon = token.find(':');
        if (colon == std::string::npos) bad(what + "a note is PITCH:BEATS, not \"" + token + "\"");
        std::string pitch = token.substr(0, colon);
        double beats = beatsOf(token.substr(colon + 1), token);
        // A rest only moves the position on; it leaves no note behind.
        if (pitch != "r") {
            Note note;
            note.startBeat = at;
            note.beats = beats;
            // "A4>C5" glides from the first pitch to the second. Without an arrow the substr below
            // takes the whole text, and both frequencies are equal.
            std::size_t arrow = pitch.find('>');
            try {
                note.freq = noteFrequency(pitch.substr(0, arrow));
                note.toFreq = arrow == std::string::npos ? note.freq : noteFrequency(pitch.substr(arrow + 1));
            } catch (const BadCue& e) {
                // Thrown again to add which voice the bad pitch is in, which noteFrequency does
                // not know.
                bad(what + e.what());
            }
            voice.notes.push_back(note);
        }
        at += beats;
    }
    if (voice.notes.empty()) bad(what + "has no notes");
    // Includes rests at the end, so a loop can finish in silence and still have its full length.
    voice.beats = at;
    return voice;
}

int samplesOfMs(double ms) { return static_cast<int>(std::lround(ms * kRate / 1000)); }

// A smooth envelope that reaches each level exactly: attack, decay to the
// sustain level, and after the note's gate a release to silence.
double envelope(const Voice& v, double t, double gate) {
    const double a = v.attackMs / 1000, d = v.decayMs / 1000, r = v.releaseMs / 1000;
    // The level while the note is held. The decay is a quadratic curve that flattens out at the
    // sustain level: with 10 ms attack, 100 ms decay and sustain 0.5, the level at 60 ms has k =
    // 0.5 and is 0.5 + 0.5 * 0.25 = 0.625.
    auto held = [&](double u) {
        if (u < a) return u / a;
        if (d <= 0 || u >= a + d) return v.sustain;
        double k = 1 - (u - a) / d;
        return v.sustain + (1 - v.sustain) * k * k;
    };
    if (t < gate) return held(t);
    double k = 1 - (t - gate) / r;
    // The release starts from the level reached at the gate, not from sustain, so a note shorter
    // than its attack does not jump. A 10 ms attack cut at 5 ms releases from 0.5 and is at 0.125
    // halfway through.
    return k <= 0 ? 0.0 : held(gate) * k * k;
}

// The correction that takes the corner off a jump of a naive wave at phase
// 0 (the usual two-sample polynomial band limit).
double polyBlep(double phase, double dt) {
    // phase lies in [0, 1) and dt is its step per sample. The result runs from 0 to 1 just before
    // the wrap and from -1 back to 0 just after it, for a jump upwards by 2. A saw, which drops
    // there, subtracts it: at phase 0 it gets -1 - (-1) = 0, the middle of the jump.
    if (phase < dt) {
        double x = phase / dt;
        return x + x - x * x - 1;
    }
    if (phase > 1 - dt) {
        double x = (phase - 1) / dt;
        return x * x + x + x + 1;
    }
    return 0;
}

// An overtone of the bell: its frequency as a multiple of the note's, its level against the
// fundamental's 1, and the time in which it falls to 1/e.
struct Partial {
    double ratio, level, decaySeconds;
};
constexpr std::array<Partial, 3> kBellPartials{{{2.76, 0.5, 0.35}, {5.40, 0.25, 0.16}, {8.93, 0.12, 0.08}}};
// The fundamental plus the levels of kBellPartials, 1.87; dividing by it keeps a bell within -1 to
// 1. It has to change along with that table.
constexpr double kBellLevel = 1 + 0.5 + 0.25 + 0.12;

// A xorshift generator. A state of 0 would stay 0 for good, so the seed must not be 0; other
// states map to values above -1 and up to 1.
struct Noise {
    std::uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483647.5 - 1;
    }
};

// Adds one note of a voice to the buffer (wrapping round for a loop).
void renderNote(const Cue& cue, const Voice& v, const Note& note, Noise& noise, std::vector<double>& out) {
    const int start = noteStart(cue, note), gateSamples = noteEnd(cue, note) - start;
    const double gate = static_cast<double>(gateSamples) / kRate;
    // The release sounds after the gate. Without a loop, lengthSamples has reserved room for it;
    // in a loop it wraps round to the start.
    int length = gateSamples + samplesOfMs(v.releaseMs);
    const int n = static_cast<int>(out.size());
    // Stops a long release from wrapping over its own note. If a loop rounds to 0 samples, length
    // becomes 0 too and the modulo by n below is not reached.
    if (cue.loop) length = std::min(length, n);
    const double ratio = note.toFreq / note.freq;
    const double nyquist = kRate / 2.0;
    double phase = 0, held = noise.next();
    std::array<double, kBellPartials.size()> partialPhase{};
    for (int i = 0; i < length; i++) {
        const double t = static_cast<double>(i) / kRate;
        // The glide is even in pitch, not in hertz: halfway from A4 to A5 it is at 440 * sqrt(2),
        // about 622 Hz. The exponent is held at 1 after the gate, so the release stays on the
        // target pitch.
        double f = note.freq * (ratio == 1 ? 1 : std::pow(ratio, std::min(1.0, t / gate)));
        // 1200 cents are an octave, so a depth of 50 swings the frequency between about 0.972 and
        // 1.029 times its value.
        if (v.vibratoHz > 0)
            f *= std::exp2(v.vibratoCents / 1200 * std::sin(2 * std::numbers::pi * v.vibratoHz * t));
        const double dt = f / kRate;
        double s = 0;
        switch (v.wave) {
            case Wave::Sine: s = std::sin(2 * std::numbers::pi * phase); break;
            case Wave::Triangle: s = 1 - 4 * std::fabs(phase - 0.5); break;
            case Wave::Saw: s = 2 * phase - 1 - polyBlep(phase, dt); break;
            case Wave::Square: {
                s = phase < v.duty ? 1 : -1;
                // The rise at phase 0 adds the correction and the fall at phase = duty subtracts
                // it. The shifted phase moves that fall to 0: with duty 0.25, phase 0.25 becomes
                // fmod(1.0, 1.0) = 0.
                s += polyBlep(phase, dt);
                s -= polyBlep(std::fmod(phase + 1 - v.duty, 1.0), dt);
                break;
            }
            case Wave::Noise: s = held; break;
            case Wave::Bell: {
                s = std::sin(2 * std::numbers::pi * phase);
                for (std::size_t k = 0; k < kBellPartials.size(); k++) {
                    const Partial& p = kBellPartials[k];
                    // Partials close to or above half the sample rate are left out, as they would
                    // fold back to wrong pitches.
                    if (f * p.ratio < nyquist * 0.9)
                        s += p.level * std::exp(-t / p.decaySeconds) * std::sin(2 * std::numbers::pi * partialPhase[k]);
                    // Advances even while the partial is muted, so it comes back in step when a
                    // glide or vibrato lowers the pitch.
                    partialPhase[k] = std::fmod(partialPhase[k] + dt * p.ratio, 1.0);
                }
                s /= kBellLevel;
                break;
            }
        }
        phase += dt;
        if (phase >= 1) {
            phase -= std::floor(phase);
            // Noise takes a new value once per period, so the note's pitch sets how coarse or fine
            // it sounds.
            if (v.wave == Wave::Noise) held = noise.next();
        }
        int at = start + i;
        if (cue.loop) at %= n;
        out[static_cast<std::size_t>(at)] += s * envelope(v, t, gate) * v.volume;
    }
}

// Writes the low byte first whatever the host's byte order, as WAV wants it.
void putLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

double noteFrequency(const std::string& name) {
    // Indexed from 'A', while octaves count from C, which is why A comes out as 9.
    static constexpr std::array<int, 7> kSemitone{9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') bad("bad note name \"" + name + "\"");
    int semitone = kSemitone[static_cast<std::size_t>(name[0] - 'A')];
    std::size_t i = 1;
    if (name[i] == '#') semitone++, i++;
    else if (name[i] == 'b') semitone--, i++;
    // Exactly one octave digit has to remain. The length is compared first, so "A#" fails before
    // the missing digit is read.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') bad("bad note name \"" + name + "\"");
    // Numbers the notes as MIDI does: C4 is 12 * 5 + 0 = 60, and A4 is 69, which gives 440 Hz
    // below. An accidental may cross the octave: Cb4 is 59, the same as B3.
    const int midi = 12 * (name[i] - '0' + 1) + semitone;
    return 440.0 * std::exp2((midi - 69) / 12.0);
}

Cue parseCue(const json& sound) {
    if (!sound.is_object()) bad("sound is an object");
    onlyKeys(sound, {"tempo", "loop", "peak", "voices"}, "");
    Cue cue;
    if (sound.contains("tempo")) cue.tempo = number(sound["tempo"], "tempo", 10, 400);
    if (sound.contains("peak")) cue.peakDb = number(sound["peak"], "peak", -40, 0);
    if (sound.contains("loop")) {
        if (!sound["loop"].is_boolean()) bad("loop is true or false");
        cue.loop = sound["loop"].get<bool>();
    }
    if (!sound.contains("voices") || !sound["voices"].is_array() || sound["voices"].empty())
        bad("a sound needs a list of voices");
    for (std::size_t i = 0; i < sound["voices"].size(); i++)
        cue.voices.push_back(parseVoice(sound["voices"][i], "voice " + std::to_string(i + 1) + ": "));
    for (const Voice& v : cue.voices) {
        // The loop's length is taken from the first voice alone, so a voice of another length
        // would wrap at the wrong place. The tolerance allows for rounding in sums such as three
        // times 1/3.
        if (cue.loop && std::fabs(v.beats - cue.voices[0].beats) > 1e-6) {
            std::ostringstream s;
            s << "every voice of a loop fills the same number of beats (" << cue.voices[0].beats << " and " << v.beats
              << ")";
            bad(s.str());
        }
    }
    // Without a loop the limit includes the release tails, not just the notes.
    if (lengthSamples(cue) > 60 * kRate) bad("a sound lasts at most 60 seconds");
    return cue;
}

double secondsPerBeat(const Cue& cue) { return 60.0 / cue.tempo; }

// Rounds from the absolute beat instead of adding up rounded lengths, so errors do not build up,
// and a note ends on the very sample where the next one starts.
int noteStart(const Cue& cue, const Note& note) {
    return static_cast<int>(std::lround(note.startBeat * secondsPerBeat(cue) * kRate));
}

int noteEnd(const Cue& cue, const Note& note) {
    return static_cast<int>(std::lround((note.startBeat + note.beats) * secondsPerBeat(cue) * kRate));
}

int lengthSamples(const Cue& cue) {
    if (cue.voices.empty()) return 0;
    // Release tails add nothing here, because renderNote wraps them to the start.
    if (cue.loop) return static_cast<int>(std::lround(cue.voices[0].beats * secondsPerBeat(cue) * kRate));
    int end = 1;
    for (const Voice& v : cue.voices)
        for (const Note& n : v.notes) end = std::max(end, noteEnd(cue, n) + samplesOfMs(v.releaseMs));
    return end;
}

std::vector<std::int16_t> render(const Cue& cue) {
    std::vector<double> mix(static_cast<std::size_t>(lengthSamples(cue)), 0.0);
    for (std::size_t i = 0; i < cue.voices.size(); i++) {
        // Each voice has a generator of its own, which its notes draw from in turn; notes added to
        // one voice do not change the noise of another.
        Noise noise{0x9E3779B9u ^ static_cast<std::uint32_t>(i * 0x85EBCA6Bu)};
        for (const Note& note : cue.voices[i].notes) renderNote(cue, cue.voices[i], note, noise, mix);
    }
    double peak = 0;
    for (double s : mix) peak = std::max(peak, std::fabs(s));
    // Scales the loudest sample to the requested peak: at -6 dB (about 0.501) a mix peaking at 2.0
    // gets a gain of about 0.25. Voice volumes therefore only count relative to each other. A
    // silent mix gets 0 instead of a division by zero.
    const double gain = peak > 0 ? std::pow(10.0, cue.peakDb / 20) / peak : 0;
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); i++)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i] * gain, -1.0, 1.0) * 32767));
    return out;
}

std::string wavFile(const std::vector<std::int16_t>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    wav.reserve(44 + dataBytes);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. For 1000 samples it is 2036, in a file of 2044 bytes.
    putLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);         // format chunk size
    putLe(wav, 1, 2);          // PCM
    putLe(wav, 1, 2);          // mono
    putLe(wav, kRate, 4);      // sample rate
    putLe(wav, kRate * 2, 4);  // bytes per second
    putLe(wav, 2, 2);          // bytes per frame
    putLe(wav, 16, 2);         // bits per sample
    wav += "data";
    putLe(wav, dataBytes, 4);
    for (std::int16_t s : samples) putLe(wav, static_cast<std::uint16_t>(s), 2);
    return wav;
}

}  // namespace synth
