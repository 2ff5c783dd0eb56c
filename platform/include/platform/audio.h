// Sounds on numbered channels. A backend plays them (SDL_mixer in the app,
// a recorder in tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace pf {

class Runtime;
struct DeviceInfo;

using SoundHandle = std::shared_ptr<struct Sound>;
struct Sound {
    std::string path;   // absolute
    void* native = nullptr;
};

struct AudioOptions {
    int channel = 0;    // 0 = any free channel
    int loops = 0;      // extra repeats; -1 = endless
};

class AudioBackend;

class Audio {
public:
    Audio(const Folders& folders, const DeviceInfo& device, std::unique_ptr<AudioBackend> backend);
    ~Audio();
    static constexpr int kChannels = 32;
    // Null when the file cannot be loaded.
    SoundHandle loadSound(const std::string& file, BaseDir dir = BaseDir::Resource);
    // Returns the channel used, or 0 when nothing played (no sound, no free
    // channel). In the "simulator" environment looping sounds stay silent.
    int play(const SoundHandle& sound, const AudioOptions& options = {});
    void stop(int channel);  // channel 0 or an unused one: nothing happens
    void setVolume(double volume, int channel);
    double getVolume(int channel) const;
    bool isPlaying(int channel) const;

    // What was played, for tests.
    struct Played { std::string path; int channel; int loops; };
    const std::vector<Played>& played() const { return played_; }
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Played> played_;
};

}  // namespace pf
