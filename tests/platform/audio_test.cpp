/*
 * Checks sound loading, channel choice, looping and volume against a recording backend, then runs
 * the same interface on SDL_mixer with the dummy driver. Play options are a channel and a loop
 * count: channel 0 asks for a free one, and loops of -1 repeat without end. Play returns the
 * channel used, or 0 when nothing was played. Sounds come from small WAV files written into
 * temporary folders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/audio.h"
#include "platform/audio_backend.h"
#include "platform/device.h"

using namespace pf;
namespace fs = std::filesystem;

namespace {

// A short, valid 16-bit mono PCM WAV.
void writeWav(const fs::path& path, int samples = 2205) {
    std::ofstream out(path, std::ios::binary);
    // WAV numbers are little-endian; writing them byte by byte gives the same file on any host.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; i++) out.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v & 0xff)); out.put(static_cast<char>(v >> 8)); };
    // The default 2205 samples are a tenth of a second and 4410 bytes, so the RIFF size is 36 +
    // 4410 = 4446.
    const std::uint32_t rate = 22050, bytes = static_cast<std::uint32_t>(samples) * 2;
    out.write("RIFF", 4); u32(36 + bytes); out.write("WAVE", 4);
    out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    out.write("data", 4); u32(bytes);
    // A square wave of 50 samples a period, 22050 / 50 = 441 Hz. The cast keeps the two's
    // complement bits of -4000.
    for (int i = 0; i < samples; i++) u16(static_cast<std::uint16_t>((i % 50 < 25) ? 4000 : -4000));
}

// rec points into the backend that audio owns, so it is valid only until audio is reset.
struct AudioTest : ::testing::Test {
    fs::path dir;
    Folders folders;
    DeviceInfo device;
    RecordingAudioBackend* rec = nullptr;
    std::unique_ptr<Audio> audio;

    void SetUp() override {
        // A random suffix keeps test processes that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("audio_test_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "res" / "Audio");
        fs::create_directories(dir / "docs");
        folders.resource = (dir / "res").string();
        folders.documents = (dir / "docs").string();
        folders.temporary = dir.string();
        writeWav(dir / "res" / "Audio" / "tap.wav");
        auto backend = std::make_unique<RecordingAudioBackend>();
        rec = backend.get();
        audio = std::make_unique<Audio>(folders, device, std::move(backend));
    }
    void TearDown() override {
        // Audio goes first, so no sound is still held when its file is deleted.
        audio.reset();
        fs::remove_all(dir);
    }
};

}  // namespace

TEST_F(AudioTest, AnyChannelTakesTheFirstFreeOneAndAnExplicitChannelIsUsedAsGiven) {
    auto s = audio->loadSound("Audio/tap.wav");
    ASSERT_TRUE(s);
    // An endless loop keeps its channel busy, which pushes the next play on to channel 2.
    EXPECT_EQ(audio->play(s, {0, -1}), 1);
    EXPECT_EQ(audio->play(s, {0, -1}), 2);
    // One-shots finish on the recorder, so the next one finds channel 3 again.
    EXPECT_EQ(audio->play(s), 3);
    EXPECT_EQ(audio->play(s), 3);
    EXPECT_EQ(audio->play(s, {7, 2}), 7);
    EXPECT_TRUE(audio->isPlaying(1));
    EXPECT_TRUE(audio->isPlaying(7));
    EXPECT_FALSE(audio->isPlaying(3));
    // A channel above the range plays nothing and is not recorded, so six calls leave five
    // entries.
    EXPECT_EQ(audio->play(s, {Audio::kChannels + 1, 0}), 0);

    ASSERT_EQ(audio->played().size(), 5u);
    EXPECT_EQ(audio->played()[4].channel, 7);
    EXPECT_EQ(audio->played()[4].loops, 2);
    EXPECT_EQ(audio->played()[0].path, (fs::path(folders.resource) / "Audio" / "tap.wav").string());
    ASSERT_EQ(rec->plays().size(), 5u);
    EXPECT_EQ(rec->plays()[1].channel, 2);
    EXPECT_EQ(rec->plays()[1].loops, -1);
}

TEST_F(AudioTest, StopZeroStopsNothingAndStopFreesOneChannel) {
    auto s = audio->loadSound("Audio/tap.wav");
    ASSERT_EQ(audio->play(s, {0, -1}), 1);
    ASSERT_EQ(audio->play(s, {0, -1}), 2);
    // Zero means "any" for play, but here it must not be taken as "stop everything".
    audio->stop(0);
    audio->stop(Audio::kChannels + 5);
    EXPECT_TRUE(audio->isPlaying(1));
    EXPECT_TRUE(audio->isPlaying(2));
    audio->stop(1);
    EXPECT_FALSE(audio->isPlaying(1));
    EXPECT_TRUE(audio->isPlaying(2));
    // The freed channel 1 is chosen again, although channel 2 is still busy.
    EXPECT_EQ(audio->play(s, {0, -1}), 1);
}

TEST_F(AudioTest, MissingFileGivesNullAndPlayingNullIsSilent) {
    EXPECT_EQ(audio->loadSound("Audio/none.wav"), nullptr);
    EXPECT_EQ(audio->loadSound("Audio"), nullptr);  // a folder is no sound
    EXPECT_EQ(audio->play(nullptr), 0);
    EXPECT_TRUE(audio->played().empty());
    EXPECT_TRUE(rec->plays().empty());

    // The base folder decides where the file is looked for.
    writeWav(dir / "docs" / "saved.wav");
    EXPECT_TRUE(audio->loadSound("saved.wav", BaseDir::Documents));
    EXPECT_EQ(audio->loadSound("saved.wav", BaseDir::Resource), nullptr);
}

TEST_F(AudioTest, SimulatorKeepsLoopingSoundsSilentButPlaysOneShots) {
    auto s = audio->loadSound("Audio/tap.wav");
    // Changed after Audio was built, and the next play follows it: the device is read at play
    // time, not copied at the start.
    device.environment = "simulator";
    // A finite repeat of 3 counts as looping too; just the one-shot gets a channel and reaches the
    // backend.
    struct Case { int loops; int expected; } cases[] = {{-1, 0}, {3, 0}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(audio->play(s, {0, c.loops}), c.expected) << c.loops;
    EXPECT_EQ(rec->plays().size(), 1u);
    device.environment = "device";
    EXPECT_EQ(audio->play(s, {0, -1}), 1);
}

TEST_F(AudioTest, VolumeIsPerChannelAndClamped) {
    audio->setVolume(0.5, 3);
    EXPECT_DOUBLE_EQ(audio->getVolume(3), 0.5);
    EXPECT_DOUBLE_EQ(audio->getVolume(4), 1.0);
    EXPECT_DOUBLE_EQ(rec->volume(3), 0.5);
    struct Case { double in, out; } cases[] = {{2.0, 1.0}, {-0.5, 0.0}, {0.25, 0.25}};
    for (const auto& c : cases) {
        audio->setVolume(c.in, 5);
        EXPECT_DOUBLE_EQ(audio->getVolume(5), c.out) << c.in;
        EXPECT_DOUBLE_EQ(rec->volume(5), c.out) << c.in;
    }
    // If 0 meant every channel, the loop below would find 0.1 instead of 1.0. Channels 3 and 5 are
    // left out because they were set above.
    audio->setVolume(0.1, 0);  // no channel: nothing changes
    for (int ch = 1; ch <= Audio::kChannels; ch++) {
        if (ch != 3 && ch != 5) {
            EXPECT_DOUBLE_EQ(audio->getVolume(ch), 1.0) << ch;
        }
    }
}

TEST_F(AudioTest, SoundIsFreedWithItsLastHandleEvenAfterAudioIsGone) {
    auto a = audio->loadSound("Audio/tap.wav");
    auto b = audio->loadSound("Audio/tap.wav");
    // Loading the same file twice gives two separate sounds, each freed with its own handle.
    EXPECT_EQ(rec->loadedCount(), 2u);
    a.reset();
    EXPECT_EQ(rec->loadedCount(), 1u);
    // Dropping b afterwards must not call into the destroyed backend.
    audio.reset();  // b outlives the backend
    b.reset();
}

TEST(SdlMixerAudio, PlaysAWavOnTheDummyDriverOrFallsBack) {
    // The last argument 0 leaves a driver already set in the environment as it is.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    fs::path dir = fs::temp_directory_path() / ("sdl_audio_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    writeWav(dir / "cue.wav");
    { std::ofstream(dir / "junk.wav") << "not a sound"; }
    Folders folders{dir.string(), dir.string(), dir.string()};
    DeviceInfo device;
    auto backend = std::make_unique<SdlMixerBackend>();
    // Asked before the backend is moved into Audio, since the pointer is empty afterwards.
    const bool opened = backend->opened();
    {
        Audio audio(folders, device, std::move(backend));
        auto s = audio.loadSound("cue.wav");
        ASSERT_TRUE(s);
        int ch = audio.play(s, {0, -1});
        EXPECT_GE(ch, 1);
        EXPECT_TRUE(audio.isPlaying(ch));
        audio.setVolume(0.5, ch);
        audio.stop(ch);
        EXPECT_FALSE(audio.isPlaying(ch));
        EXPECT_GE(audio.play(s), 1);
        // Rejecting a file that is not a sound is expected only when the device opened; the
        // fallback is not held to it.
        if (opened) {
            EXPECT_EQ(audio.loadSound("junk.wav"), nullptr);
        }
    }
    fs::remove_all(dir);
}
