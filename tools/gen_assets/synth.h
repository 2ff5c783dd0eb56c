// synth: the game's music and sound effects, rendered from note data.
//
// Every cue of assets/manifest.json carries its notes under "sound":
//
//   {"path": "Audio/home.mp3", "sound": {
//      "tempo": 116, "loop": true, "peak": -11,
//      "voices": [
//        {"wave": "square", "duty": 0.25, "volume": 1.0,
//         "attack": 6, "decay": 160, "sustain": 0.55, "release": 90,
//         "vibrato": [5.5, 12],
//         "notes": "E5:1 G5:1/2 E5:1/2 C5:1 r:1 G4>C5:1/2"},
//        {"wave": "triangle", "volume": 0.7, "notes": "C3:1 G3:1 C4:2"}]}}
//
// Cue fields:
//   tempo   beats per minute (default 60, so that a beat is a second: the
//           effects give their lengths in seconds that way)
//   loop    true for a music loop: every voice fills the same number of
//           beats, the cue lasts exactly that long, and what sounds past the
//           end (a release, a held note) continues at the start, so that the
//           loop joins without a seam. A one-shot cue (false, the default)
//           lasts until its last note has died away.
//   peak    the level in dBFS the loudest sample is scaled to (default -3)
//   voices  one or more voices, summed
//
// Voice fields (all but "notes" optional):
//   wave     "sine" (default), "triangle", "square", "saw", "noise" (a
//            sample-and-hold noise redrawn at the note's frequency: high
//            notes hiss, low ones rumble) or "bell" (a sine with three
//            inharmonic partials that die away faster than the fundamental)
//   duty     the square wave's duty cycle, 0.05..0.95 (default 0.5)
//   volume   the voice's level against the others, 0..1 (default 1)
//   attack, decay, sustain, release
//            the envelope of every note: a rise to full level in attack ms,
//            a fall to the sustain level (0..1) in decay ms, held while the
//            note lasts, and a fall to silence in release ms after its end
//            (defaults 5, 100, 0.7, 50; each curve is smooth and reaches its
//            level exactly, so that no note clicks)
//   vibrato  [rate in Hz, depth in cents]: a pitch wobble (default none)
//   notes    the notes in order, separated by blanks: PITCH:BEATS, where
//            PITCH is a note name, a letter A-G with an optional # or b and
//            an octave (A4 is 440 Hz, C4 middle C, equal temperament), or
//            FROM>TO for a glide whose pitch moves evenly in semitones from
//            one note to the other over the note's length, or r for a rest;
//            BEATS is a number (0.5) or a fraction (1/3). [NOTES]*N plays
//            the notes in brackets N times ("[C3:1/2 G3:1/2]*4"); without
//            *N, once.
//
// Rendering is deterministic (the noise has a fixed seed), so that an
// unchanged cue gives the same file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace synth {

// 16-bit mono PCM at this rate: what the game's sound files hold. It is the
// rate the window's mixer opens the device at, so that SDL_mixer plays a cue
// without resampling it: its converter takes what lies past a cue's ends as
// silence, which would soften a loop's last and first samples into a click
// at the seam.
constexpr int kRate = 44100;

enum class Wave { Sine, Triangle, Square, Saw, Noise, Bell };

struct Note {
    double startBeat = 0;  // from the start of the cue
    double beats = 0;
    double freq = 0;       // Hz at the note's start
    double toFreq = 0;     // Hz at its end (equal to freq unless it glides)
};

struct Voice {
    Wave wave = Wave::Sine;
    double duty = 0.5;
    double volume = 1;
    double attackMs = 5, decayMs = 100, sustain = 0.7, releaseMs = 50;
    double vibratoHz = 0, vibratoCents = 0;
    std::vector<Note> notes;  // rests are the gaps between them
    double beats = 0;         // the voice's whole length, rests included
};

struct Cue {
    double tempo = 60;
    bool loop = false;
    double peakDb = -3;
    std::vector<Voice> voices;
};

// A malformed cue: the message says what is wrong.
struct BadCue : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The frequency of a note name ("A4" 440 Hz, "C#5", "Bb3"); throws BadCue.
double noteFrequency(const std::string& name);

// Reads a cue's "sound" object; throws BadCue.
Cue parseCue(const nlohmann::json& sound);

double secondsPerBeat(const Cue& cue);
// Where a note sounds, in samples from the cue's start: from its start to
// the end of its length (its release comes after).
int noteStart(const Cue& cue, const Note& note);
int noteEnd(const Cue& cue, const Note& note);
// The cue's length in samples: a loop's beats, or up to the end of the last
// release.
int lengthSamples(const Cue& cue);

// The cue's samples, the loudest at its peak level.
std::vector<std::int16_t> render(const Cue& cue);

// The samples as a WAV file (RIFF, PCM, mono, 16-bit, kRate).
std::string wavFile(const std::vector<std::int16_t>& samples);

}  // namespace synth
