// What plays sounds for Audio. Channels are 1-based, 1 to Audio::kChannels.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // A native handle for the sound file, null when it cannot be loaded.
    virtual void* load(const std::string& path) = 0;
    virtual void free(void* native) = 0;
    // Plays on a channel, stopping what played there; loops = extra
    // repeats, -1 endless.
    virtual bool play(void* native, int channel, int loops) = 0;
    virtual void stop(int channel) = 0;
    virtual void setVolume(int channel, double volume) = 0;  // 0-1
    virtual bool playing(int channel) = 0;

    // SDL_mixer when the audio device opens, else the recorder.
    static std::unique_ptr<AudioBackend> makeSdlMixerOrRecording();
};

// Headless: loads any existing file and records what plays. A looping sound
// plays until stopped; a one-shot counts as finished at once.
class RecordingAudioBackend : public AudioBackend {
public:
    ~RecordingAudioBackend() override;
    void* load(const std::string& path) override;
    void free(void* native) override;
    bool play(void* native, int channel, int loops) override;
    void stop(int channel) override;
    void setVolume(int channel, double volume) override;
    bool playing(int channel) override;

    struct Play { std::string path; int channel; int loops; };
    const std::vector<Play>& plays() const { return plays_; }
    double volume(int channel) const;
    std::size_t loadedCount() const { return loaded_.size(); }

private:
    std::vector<std::unique_ptr<std::string>> loaded_;  // the native handles
    std::vector<Play> plays_;
    std::map<int, bool> playing_;
    std::map<int, double> volume_;
};

// SDL_mixer with one mixer channel per channel. When the audio device does
// not open, it behaves as the recorder.
class SdlMixerBackend : public AudioBackend {
public:
    SdlMixerBackend();
    ~SdlMixerBackend() override;
    SdlMixerBackend(const SdlMixerBackend&) = delete;
    SdlMixerBackend& operator=(const SdlMixerBackend&) = delete;
    bool opened() const { return opened_; }

    void* load(const std::string& path) override;
    void free(void* native) override;
    bool play(void* native, int channel, int loops) override;
    void stop(int channel) override;
    void setVolume(int channel, double volume) override;
    bool playing(int channel) override;

private:
    bool opened_ = false;
    std::vector<void*> chunks_;  // loaded and not yet freed
    RecordingAudioBackend fallback_;
};

}  // namespace pf
