/*
 * Loads sound files and plays them on numbered channels, through SDL_mixer when an audio device
 * opens and otherwise through a backend that only keeps records. The front class resolves a file
 * to a path, has its backend load it and wraps the native pointer in a shared handle whose deleter
 * gives it back. Playing checks the request, settles on a channel and passes it on. Channels are
 * 1-based here, with 0 meaning "none" or "pick one", and become SDL_mixer's 0-based ones only at
 * the calls into that library.
 */
#include "platform/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/audio_backend.h"
#include "platform/device.h"

namespace pf {

namespace {
bool validChannel(int ch) { return ch >= 1 && ch <= Audio::kChannels; }
// NaN becomes 0 because std::clamp would let it through, and rounding it to an integer volume has
// no defined result.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

// ---------------------------------------------------------------- recorder

RecordingAudioBackend::~RecordingAudioBackend() = default;

void* RecordingAudioBackend::load(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    // Each path has its own allocation, so the address handed out as the native pointer stays
    // valid when the vector grows.
    loaded_.push_back(std::make_unique<std::string>(path));
    return loaded_.back().get();
}

void RecordingAudioBackend::free(void* native) {
    loaded_.erase(std::remove_if(loaded_.begin(), loaded_.end(),
                                 [&](const auto& p) { return p.get() == native; }),
                  loaded_.end());
}

bool RecordingAudioBackend::play(void* native, int channel, int loops) {
    if (!native || !validChannel(channel)) return false;
    plays_.push_back(Play{*static_cast<std::string*>(native), channel, loops});
    // Nothing is heard here, so a sound played once (loops 0) counts as finished at once and its
    // channel is free again; a looping one stays busy until stop().
    playing_[channel] = loops != 0;
    return true;
}

void RecordingAudioBackend::stop(int channel) { playing_[channel] = false; }

void RecordingAudioBackend::setVolume(int channel, double volume) { volume_[channel] = volume; }

bool RecordingAudioBackend::playing(int channel) {
    auto it = playing_.find(channel);
    return it != playing_.end() && it->second;
}

double RecordingAudioBackend::volume(int channel) const {
    auto it = volume_.find(channel);
    return it == volume_.end() ? 1.0 : it->second;
}

// ---------------------------------------------------------------- SDL_mixer

SdlMixerBackend::SdlMixerBackend() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    // One channel at the cues' own rate: every cue is mono, and a mixer in
    // stereo would keep each loaded cue at twice its size.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 1, 2048) != 0) {
        // Undoes the init above, since the destructor does nothing unless opened_ was set.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(Audio::kChannels);
    opened_ = true;
}

SdlMixerBackend::~SdlMixerBackend() {
    if (!opened_) return;
    // Order matters: playback halts before the chunks it reads are freed, and the chunks go before
    // the mixer closes.
    Mix_HaltChannel(-1);
    for (void* c : chunks_) Mix_FreeChunk(static_cast<Mix_Chunk*>(c));
    chunks_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void* SdlMixerBackend::load(const std::string& path) {
    if (!opened_) return fallback_.load(path);
    // The file is opened and closed here: SDL_mixer left the file handle of
    // a file it could not decode unfreed when it owned it.
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (!file) return nullptr;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 0);
    SDL_RWclose(file);
    if (chunk) chunks_.push_back(chunk);
    return chunk;
}

void SdlMixerBackend::free(void* native) {
    if (!opened_) return fallback_.free(native);
    auto it = std::find(chunks_.begin(), chunks_.end(), native);
    if (it == chunks_.end()) return;
    // Forgotten before it is freed, so the destructor cannot free the same chunk again.
    chunks_.erase(it);
    Mix_FreeChunk(static_cast<Mix_Chunk*>(native));  // halts channels playing it
}

bool SdlMixerBackend::play(void* native, int channel, int loops) {
    if (!opened_) return fallback_.play(native, channel, loops);
    if (!native || !validChannel(channel)) return false;
    // loops counts the repeats after the first play, with -1 repeating without end.
    // Mix_PlayChannel gives -1 on failure.
    return Mix_PlayChannel(channel - 1, static_cast<Mix_Chunk*>(native), loops) >= 0;
}

void SdlMixerBackend::stop(int channel) {
    if (!opened_) return fallback_.stop(channel);
    if (validChannel(channel)) Mix_HaltChannel(channel - 1);
}

void SdlMixerBackend::setVolume(int channel, double volume) {
    if (!opened_) return fallback_.setVolume(channel, volume);
    // The 0 to 1 volume is scaled to SDL_mixer's integer range, where the maximum is 128: 0.5
    // gives 64.
    if (validChannel(channel))
        Mix_Volume(channel - 1, static_cast<int>(std::lround(clamp01(volume) * MIX_MAX_VOLUME)));
}

bool SdlMixerBackend::playing(int channel) {
    if (!opened_) return fallback_.playing(channel);
    return validChannel(channel) && Mix_Playing(channel - 1) != 0;
}

std::unique_ptr<AudioBackend> AudioBackend::makeSdlMixerOrRecording() {
    auto sdl = std::make_unique<SdlMixerBackend>();
    if (sdl->opened()) return sdl;
    return std::make_unique<RecordingAudioBackend>();
}

// ---------------------------------------------------------------- Audio

struct Audio::Impl {
    const Folders* folders;
    const DeviceInfo* device;
    // Shared so that sounds still held by the game can tell whether the
    // backend that loaded them is still there to free them.
    std::shared_ptr<AudioBackend> backend;
    // Indexed directly by the 1-based channel, so slot 0 goes unused.
    std::array<double, kChannels + 1> volume{};
};

Audio::Audio(const Folders& folders, const DeviceInfo& device, std::unique_ptr<AudioBackend> backend)
    : impl_(std::make_unique<Impl>()) {
    impl_->folders = &folders;
    impl_->device = &device;
    impl_->backend = backend ? std::shared_ptr<AudioBackend>(std::move(backend))
                             : std::make_shared<RecordingAudioBackend>();
    impl_->volume.fill(1.0);
}

Audio::~Audio() = default;

SoundHandle Audio::loadSound(const std::string& file, BaseDir dir) {
    std::string path = impl_->folders->resolve(file, dir);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
    void* native = impl_->backend->load(path);
    if (!native) return nullptr;
    std::weak_ptr<AudioBackend> owner = impl_->backend;
    // The lock keeps the backend alive during the free. If it is already gone, only the Sound is
    // deleted, as native pointers do not outlive their backend.
    return SoundHandle(new Sound{path, native}, [owner](Sound* s) {
        if (auto b = owner.lock()) b->free(s->native);
        delete s;
    });
}

int Audio::play(const SoundHandle& sound, const AudioOptions& options) {
    if (!sound || !sound->native) return 0;
    // Looping sounds are refused on a simulator, with the same 0 as any other failure; one-shot
    // sounds go ahead.
    if (options.loops != 0 && impl_->device->isSimulator()) return 0;
    int channel = options.channel;
    if (channel == 0) {
        // Takes the lowest idle channel: with 1 and 2 busy, it picks 3. A channel the caller names
        // is not checked for being busy.
        for (int ch = 1; ch <= kChannels && channel == 0; ch++)
            if (!impl_->backend->playing(ch)) channel = ch;
        if (channel == 0) return 0;
    } else if (!validChannel(channel)) {
        return 0;
    }
    if (!impl_->backend->play(sound->native, channel, options.loops)) return 0;
    // Only plays the backend accepted are recorded.
    played_.push_back(Played{sound->path, channel, options.loops});
    return channel;
}

void Audio::stop(int channel) {
    if (validChannel(channel)) impl_->backend->stop(channel);
}

void Audio::setVolume(double volume, int channel) {
    if (!validChannel(channel)) return;
    // The clamped value is what gets stored, so after setting 1.5 getVolume() returns 1.0.
    double v = clamp01(volume);
    impl_->volume[static_cast<std::size_t>(channel)] = v;
    impl_->backend->setVolume(channel, v);
}

double Audio::getVolume(int channel) const {
    return validChannel(channel) ? impl_->volume[static_cast<std::size_t>(channel)] : 0.0;
}

bool Audio::isPlaying(int channel) const {
    return validChannel(channel) && impl_->backend->playing(channel);
}

}  // namespace pf
