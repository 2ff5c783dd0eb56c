// The generated resource folder: every picture and cue of the manifest is
// there with its size and format, the manifest names what the game loads, the
// card catalogue is well formed, and the generator itself draws, copies and
// regenerates as it should.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "synth.h"
#include "test_support.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The committed resource folder and the one in the build tree. The AssetsManifest tests only read
// these two and expect the build tree to be filled beforehand; the fixtures below run the
// generator on folders of their own.
const fs::path kSource = PIMLORIA_SOURCE_DIR "/assets";
const fs::path kOut = PIMLORIA_BINARY_DIR "/assets";
const std::string kGenerator = PIMLORIA_BINARY_DIR "/gen_assets";

// Parsed again on each call and returned by value, so a caller may loop straight over the result:
// the range-for keeps the temporary alive until the loop ends.
json manifest() { return json::parse(readFile((kSource / "manifest.json").string())); }

// An entry counts as a picture when it has no "sound" key, so the two filters split the manifest
// without overlap. The entries are copied out and outlive the parsed document.
std::vector<json> pictures() {
    std::vector<json> out;
    for (const json& e : manifest())
        if (!e.contains("sound")) out.push_back(e);
    return out;
}

std::vector<json> sounds() {
    std::vector<json> out;
    for (const json& e : manifest())
        if (e.contains("sound")) out.push_back(e);
    return out;
}

// Owns one loaded picture. IMG_Load gives null for a missing or unreadable file, so a test has to
// check s before using it; freeing null is harmless. Copying is disabled because two owners would
// free the same surface twice.
struct Surface {
    explicit Surface(const fs::path& p) : s(IMG_Load(p.c_str())) {}
    ~Surface() { SDL_FreeSurface(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    SDL_Surface* s;
};

// Decides by the file's content, not by its extension, so a PNG saved under a .jpg name is caught.
// A file that can't be opened counts as "no", which fails the caller's expectation as well.
bool isJpeg(const fs::path& p) {
    SDL_RWops* rw = SDL_RWFromFile(p.c_str(), "rb");
    if (!rw) return false;
    bool yes = IMG_isJPG(rw) != 0;
    SDL_RWclose(rw);
    return yes;
}

bool isPng(const fs::path& p) {
    SDL_RWops* rw = SDL_RWFromFile(p.c_str(), "rb");
    if (!rw) return false;
    bool yes = IMG_isPNG(rw) != 0;
    SDL_RWclose(rw);
    return yes;
}

// Plain ints, so that gtest prints a failed channel as a number rather than as a character, and
// differences such as r - b can go below zero.
struct Rgba8 {
    int r, g, b, a;
};

// Converts the whole surface first, because a loaded picture may be 24-bit, palettised or ordered
// differently; in RGBA32 the bytes are r, g, b, a on any platform, and a picture without alpha
// reads as 255. The surface must not be null and the point must lie inside it, as nothing is
// checked here. One conversion per pixel is affordable only because the test pictures are small.
Rgba8 pixelAt(SDL_Surface* s, int x, int y) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    // Rows are found by pitch, since they may be padded. In a picture 40 wide with a pitch of 160,
    // pixel (3, 3) starts at byte 3 * 160 + 3 * 4 = 492.
    const auto* p = static_cast<const std::uint8_t*>(c->pixels) + y * c->pitch + x * 4;
    Rgba8 out{p[0], p[1], p[2], p[3]};
    SDL_FreeSurface(c);
    return out;
}

// Each byte goes through uint8_t first: char may be signed, and a byte of 0x80 or more would
// otherwise spread its sign over the higher bits. The bytes 00 00 01 02 give 258. The caller makes
// sure that four bytes are there.
std::uint32_t bigEndian(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3]));
}

// The filter byte that starts each row of an 8-bit, non-interlaced PNG, from
// its inflated image data; empty when the file is not such a PNG.
std::vector<int> pngRowFilters(const std::string& file) {
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    std::string idat;
    std::uint32_t width = 0, height = 0, channels = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so even an empty
    // one takes 12 bytes; fewer than that left over ends the walk. The checksums are not verified.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(file, at);
        const std::string type = file.substr(at + 4, 4);
        // A length that points past the end means a cut-off file. Leaving here keeps the reads of
        // the chunk's data below within the string.
        if (at + 12 + length > file.size()) return {};
        if (type == "IHDR") {
            width = bigEndian(file, at + 8);
            height = bigEndian(file, at + 12);
            // The header's data starts at offset 8 of the chunk: width, height, then depth at 16,
            // colour type at 17 and interlace at 20. Only colour types 2 (RGB) and 6 (RGBA) pass,
            // because the row length below relies on 3 or 4 bytes per pixel.
            const int depth = file[at + 16], colour = file[at + 17], interlace = file[at + 20];
            if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return {};
            channels = colour == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            // The image data is one zlib stream that may be split over several chunks, so the
            // pieces are joined before inflating; a single piece need not inflate by itself.
            idat += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // One filter byte, then the pixels: an RGB picture 40 wide has rows of 1 + 40 * 3 = 121 bytes,
    // and 30 such rows inflate to 3630 bytes.
    const std::size_t stride = 1 + static_cast<std::size_t>(width) * channels;
    std::string raw(stride * height, '\0');
    uLongf rawSize = raw.size();
    // With no header chunk channels is still 0 and nothing is inflated. uncompress takes the
    // buffer's size in rawSize and leaves the real length there: too much data is an error, too
    // little shows up as a size that differs from the buffer's.
    if (channels == 0 || uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                                    reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        rawSize != raw.size())
        return {};
    std::vector<int> filters;
    for (std::size_t row = 0; row < height; row++) filters.push_back(raw[row * stride]);
    return filters;
}

}  // namespace

TEST(AssetsManifest, EveryPngIsWrittenWithUnfilteredRows) {
    // Unfiltered rows are what makes the drawn pictures quick to load.
    for (const json& e : pictures()) {
        const std::string path = e["path"];
        if (fs::path(path).extension() != ".png") continue;
        SCOPED_TRACE(path);
        // Reads the raw file instead of loading it as a picture, because a decoder undoes the
        // filters and leaves no trace of them.
        const std::vector<int> filters = pngRowFilters(readFile((kOut / path).string()));
        // This has to stop the test: a file that could not be parsed gives an empty list, and the
        // count below would then compare 0 with 0 and pass.
        ASSERT_EQ(filters.size(), e["height"].get<std::size_t>());
        EXPECT_EQ(std::count(filters.begin(), filters.end(), 0), static_cast<long>(filters.size()));
    }
}

TEST(AssetsManifest, EveryPictureIsGeneratedAtItsSizeAndFormat) {
    auto list = pictures();
    // Keeps the loop from passing on an empty or badly shortened manifest.
    ASSERT_GT(list.size(), 300u);
    for (const json& e : list) {
        const std::string path = e["path"];
        const fs::path file = kOut / path;
        SCOPED_TRACE(path);
        Surface pic(file);
        ASSERT_NE(pic.s, nullptr) << IMG_GetError();
        EXPECT_EQ(pic.s->w, e["width"].get<int>());
        EXPECT_EQ(pic.s->h, e["height"].get<int>());
        // Only these two formats exist for pictures: anything not named .jpg has to be a PNG.
        if (file.extension() == ".jpg") {
            EXPECT_TRUE(isJpeg(file));
        } else {
            EXPECT_TRUE(isPng(file));
            // Checked in both directions: an entry without "alpha" must give a file with no alpha
            // channel, not merely an opaque one.
            EXPECT_EQ(pic.s->format->Amask != 0, e.value("alpha", false));
        }
    }
}

TEST(AssetsManifest, EverySoundCueLoadsWithTheMixer) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The driver variable set above must be in place before audio starts. Its last argument, 0,
    // keeps a driver already chosen in the environment; otherwise the dummy one lets the test run
    // on a machine without a sound card.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(synth::kRate, MIX_DEFAULT_FORMAT, 1, 512), 0) << Mix_GetError();
    int freq = 0, channels = 0;
    Uint16 format = 0;
    // The device may open with a rate or channel count other than the one asked for, and loaded
    // chunks are converted to what it really uses, so lengths are worked out from the actual
    // values.
    ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
    // At 44100 Hz, mono and 16 bits this is 88200 bytes a second, so a chunk of 8820 bytes lasts
    // 100 ms.
    const double bytesPerSecond = freq * channels * (SDL_AUDIO_BITSIZE(format) / 8.0);

    auto list = sounds();
    // 31 is the number of cues the game's list below names: put, 13 named cues and the 17 numbered
    // ones under se.
    ASSERT_GE(list.size(), 31u);
    for (const json& e : list) {
        const std::string path = e["path"];
        SCOPED_TRACE(path);
        std::string bytes = readFile((kOut / path).string());
        // The cues are named .mp3 but hold WAV data, whose plain header is 44 bytes long. The size
        // is asserted first so that both substr calls stay inside the string.
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        Mix_Chunk* chunk = Mix_LoadWAV((kOut / path).c_str());
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        const double ms = chunk->alen / bytesPerSecond * 1000;
        // The expected length comes from the notes in the manifest, turned from samples into
        // milliseconds. The 5 ms of slack takes up rounding when the mixer converts a chunk to the
        // device's format.
        EXPECT_NEAR(ms, synth::lengthSamples(synth::parseCue(e["sound"])) * 1000.0 / synth::kRate, 5);
        // Chunks are freed while the mixer is still open, and the mixer is closed before the audio
        // subsystem it runs on.
        Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// What the game loads by name, with the sizes its screens are laid out for
// (0: any size).
TEST(AssetsManifest, NamesEveryFileTheGameLoads) {
    // The height is compared only when a width is given, so a size has to be stated in full or
    // left out.
    struct Want {
        std::string path;
        int w = 0, h = 0;
    };
    std::vector<Want> want = {
        {"Default@2x.png", 640, 960},          {"Default-568h@2x.png", 640, 1136},
        {"Plugin/ads/Images/closeIcon.png"},   {"Images/card/bg.jpg", 640, 1136},
        {"Images/zukan/bg.jpg", 640, 1136},    {"Images/gacha/bg.jpg", 640, 1136},
        {"Images/charge/bg.jpg", 640, 1136},   {"Images/home/desk.png"},
        {"Images/home/gacha.png"},             {"Images/home/gacha_message.png"},
        {"Images/home/btns.png"},              {"Images/home/money.png"},
        {"Images/reward_mirou.png"},           {"Images/reward_tweet.png"},
        {"Images/card/rare.png"},              {"Images/card/rare_icon.png"},
        {"Images/zukan/lock.png"},             {"Images/zukan/open.png"},
        {"Images/gacha/gacha.png"},            {"Images/gacha/lever.png"},
        {"Images/gacha/arrow.png"},            {"Images/charge/ticket.png"},
        {"Images/share.png"},                  {"Images/charge/shop.png"},
        {"Images/charge/high.png"},            {"Images/charge/or.png"},
        {"Images/charge/low.png"},             {"Images/charge/continue.png"},
        {"Images/charge/end.png"},             {"Images/charge/win_image.png"},
        {"Images/charge/lose_image.png"},      {"Images/charge/fever_text.png"},
        {"Images/charge/fever_effect.png"},    {"Images/charge/bet.png"},
        {"Images/charge/tutorial1.png"},       {"Images/charge/tutorial2.png"},
        {"Images/number/slash.png"},           {"Images/review.jpg"},
        {"Images/ads/close.png"},              {"Images/ads/popup.jpg"},
        {"Images/ads/ads.png"},                {"Images/shop/popup.png"},
        {"Images/shop/cell.png"},              {"Images/status/bg.png"},
        {"Images/footer.jpg"},                 {"Audio/put.mp3"},
    };
    // The numbered families are spelled out by loops whose bounds are the counts the game uses;
    // adding a picture to a family means raising its bound here as well as listing it in the
    // manifest.
    for (int i = 1; i <= 4; i++) want.push_back({"Images/home/bg00" + std::to_string(i) + ".jpg", 640, 1136});
    for (int i = 1; i <= 8; i++) want.push_back({"Images/mirou/00" + std::to_string(i) + ".png"});
    for (int i = 0; i <= 9; i++) {
        want.push_back({"Images/number/" + std::to_string(i) + ".png"});
        want.push_back({"Images/badge/" + std::to_string(i) + ".png"});
    }
    for (int i = 1; i <= 12; i++) want.push_back({"Images/item/item" + std::to_string(i) + ".png"});
    for (int i = 1; i <= 7; i++) want.push_back({"Images/gacha/item" + std::to_string(i) + ".png"});
    for (int i = 1; i <= 6; i++) want.push_back({"Images/charge/dice/" + std::to_string(i) + ".png"});
    for (int i = 1; i <= 4; i++) want.push_back({"Images/zukan/tab" + std::to_string(i) + ".png"});
    for (int i = 1; i <= 11; i++) want.push_back({"Images/share/banner/" + std::to_string(i) + ".jpg"});
    for (const char* cue : {"home", "game", "zukan", "gacha", "answer", "bad", "get", "shake", "gacha_play", "open1",
                            "open2", "open3", "open4"})
        want.push_back({std::string("Audio/") + cue + ".mp3"});
    for (int i = 1; i <= 17; i++) want.push_back({"Audio/se/" + std::to_string(i) + ".mp3"});

    std::map<std::string, json> byPath;
    for (const json& e : manifest()) {
        const std::string path = e["path"];
        // emplace leaves the first entry in place when a path comes again and reports false, which
        // is how a duplicate is noticed. The test goes on, so all duplicates are listed in one
        // run.
        EXPECT_TRUE(byPath.emplace(path, e).second) << path << " is listed twice";
    }
    for (const Want& w : want) {
        SCOPED_TRACE(w.path);
        auto it = byPath.find(w.path);
        // Must be an ASSERT, since the iterator is used just below. The first missing name
        // therefore ends the test.
        ASSERT_NE(it, byPath.end());
        if (w.w) {
            EXPECT_EQ(it->second["width"], w.w);
            EXPECT_EQ(it->second["height"], w.h);
        }
    }
}

TEST(AssetsManifest, CardCatalogueHasOneHundredCardsWithPictures) {
    const std::string text = readFile((kOut / "Model/gacha.json").string());
    // The catalogue is compared as text, so even a change of spacing between the two copies counts
    // as a difference.
    EXPECT_EQ(text, readFile((kSource / "Model/gacha.json").string())) << "the copy differs from the committed file";
    json cards = json::parse(text);
    ASSERT_TRUE(cards.is_array());
    ASSERT_EQ(cards.size(), 100u);
    std::map<int, int> perRarity;
    std::set<std::string> titles;
    // Counts blocks of equal rarity. last starts at 0, outside the range 1 to 4, so the first card
    // opens a block. Rarities 1 1 2 3 3 4 give 4 runs, while 1 2 1 3 4 gives 5.
    int runs = 0, last = 0;
    for (std::size_t i = 0; i < cards.size(); i++) {
        const json& c = cards[i];
        SCOPED_TRACE("card " + std::to_string(i + 1));
        ASSERT_TRUE(c.is_array());
        ASSERT_EQ(c.size(), 5u);
        // A card is an array read by position: 1 is the title, 3 the picture's path, 4 the rarity.
        // The types are asserted before the values are fetched, because get on a wrong type
        // throws.
        ASSERT_TRUE(c[1].is_string() && c[2].is_string() && c[3].is_string());
        EXPECT_FALSE(c[1].get<std::string>().empty());
        EXPECT_FALSE(c[2].get<std::string>().empty());
        EXPECT_TRUE(titles.insert(c[1].get<std::string>()).second) << "title twice";
        ASSERT_TRUE(c[4].is_number_integer()) << "the rarity is a number";
        const int rare = c[4];
        EXPECT_GE(rare, 1);
        EXPECT_LE(rare, 4);
        perRarity[rare]++;
        if (rare != last) runs++;
        last = rare;
        const std::string picture = c[3];
        EXPECT_TRUE(fs::exists(kOut / picture)) << picture;
        // a share sends the picture of the same base name from the card folder
        EXPECT_TRUE(fs::exists(kOut / "Images/gacha/card" / fs::path(picture).filename())) << picture;
    }
    // Has to come before the comparisons below: indexing the map with a rarity that is absent
    // would add it with a count of 0 and change the size.
    EXPECT_EQ(perRarity.size(), 4u) << "every rarity has cards";
    EXPECT_EQ(runs, 4) << "the cards of one rarity stand together";
    EXPECT_GT(perRarity[1], perRarity[2]);
    EXPECT_GT(perRarity[3], perRarity[4]);
}

// The generator on a small manifest of its own, in a temporary folder.
class GenAssets : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and src and out are derived from dir, so
    // dir has to stay first. Each test gets a new fixture and so starts with no output.
    TempDir dir;
    fs::path src = fs::path(dir.path()) / "src", out = fs::path(dir.path()) / "out";

    // cards.json stands for a file to be copied as it is, README.md for one that must be left
    // behind.
    void SetUp() override {
        fs::create_directories(src / "Model");
        writeFile((src / "Model/cards.json").string(), "[1, 2, 3]\n");
        writeFile((src / "README.md").string(), "# Resources\n");
        writeManifest(200);
    }

    // The two parameters touch one entry each, red the box and notes the cue, so a test can change
    // one of them and expect the other output to stay untouched.
    void writeManifest(int red, const std::string& notes = "A4:0.1") {
        json m = json::array({
            {{"path", "a/box.png"}, {"width", 40}, {"height", 30}, {"label", "box"}, {"color", {red, 40, 20}}},
            {{"path", "a/ball.png"}, {"width", 24}, {"height", 24}, {"shape", "circle"}, {"alpha", true}},
            {{"path", "b/wide.jpg"}, {"width", 32}, {"height", 16}, {"label", "ワイド"}},
            {{"path", "n/7.png"}, {"width", 12}, {"height", 18}, {"shape", "digit"}, {"alpha", true}},
            {{"path", "s/cue.mp3"}, {"sound", {{"voices", {{{"notes", notes}, {"release", 20}}}}}}},
        });
        writeFile((src / "manifest.json").string(), m.dump(1));
    }

    // Runs the real program and waits for it; 0 means success, anything else a refusal or a crash.
    // Its messages are discarded, so to see why a run failed the command has to be repeated by
    // hand. The quotes keep a path with spaces in one piece.
    int generate() {
        std::string cmd = "'" + kGenerator + "' '" + (src / "manifest.json").string() + "' '" + src.string() +
                          "' '" + out.string() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }
};

TEST_F(GenAssets, DrawsEachKindOfEntryAndCopiesCommittedFiles) {
    ASSERT_EQ(generate(), 0);
    {
        Surface box(out / "a/box.png");
        ASSERT_NE(box.s, nullptr);
        EXPECT_EQ(box.s->format->Amask, 0u);
        // The corner lies on the border, while (3, 3) is already past it and still far from the
        // label in the middle.
        Rgba8 border = pixelAt(box.s, 0, 0), fill = pixelAt(box.s, 3, 3);
        EXPECT_EQ(fill.r, 200);
        EXPECT_EQ(fill.g, 40);
        EXPECT_EQ(fill.b, 20);
        EXPECT_LT(border.r, fill.r) << "the border is darker";
    }
    {
        Surface ball(out / "a/ball.png");
        ASSERT_NE(ball.s, nullptr);
        // The circle's centre is near (12, 12) and its radius about 12: the corner is some 17
        // pixels away and so outside, while (12, 3) is 9 away and inside.
        EXPECT_EQ(pixelAt(ball.s, 0, 0).a, 0) << "transparent outside the circle";
        EXPECT_EQ(pixelAt(ball.s, 12, 3).a, 255);
    }
    EXPECT_TRUE(isJpeg(out / "b/wide.jpg"));
    {
        Surface digit(out / "n/7.png");
        ASSERT_NE(digit.s, nullptr);
        // Counts pixels that are at least partly opaque. Of the 216 in the picture more than 20
        // must be drawn, but not all of them, which a filled background would give.
        int ink = 0;
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 12; x++) ink += pixelAt(digit.s, x, y).a > 0;
        EXPECT_GT(ink, 20) << "the digit is drawn";
        EXPECT_LT(ink, 12 * 18) << "on a transparent picture";
    }
    std::string wav = readFile((out / "s/cue.mp3").string());
    ASSERT_EQ(wav.size(), 44u + (4410u + 882u) * 2) << "100 ms and a 20 ms release of 16-bit mono at 44100 Hz";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(readFile((out / "Model/cards.json").string()), "[1, 2, 3]\n");
    EXPECT_FALSE(fs::exists(out / "manifest.json"));
    EXPECT_FALSE(fs::exists(out / "README.md")) << "the notes on the resources are not one of them";
}

TEST_F(GenAssets, KeepsUnchangedOutputAndRedrawsOnChange) {
    ASSERT_EQ(generate(), 0);
    const auto box = out / "a/box.png", wav = out / "s/cue.mp3";
    // Write times are the evidence in this test: a file that was written again gets a new one,
    // even when its content is the same.
    const auto boxTime = fs::last_write_time(box), wavTime = fs::last_write_time(wav);

    ASSERT_EQ(generate(), 0);
    EXPECT_EQ(fs::last_write_time(box), boxTime);
    EXPECT_EQ(fs::last_write_time(wav), wavTime);

    // Only one output is removed, which shows that the decision is made per file: the sound beside
    // it must not be touched.
    fs::remove(box);
    ASSERT_EQ(generate(), 0);
    EXPECT_TRUE(fs::exists(box)) << "a missing file is made again";
    EXPECT_EQ(fs::last_write_time(wav), wavTime);

    // Changes the box's colour alone. The pixel read below proves that the new colour reached the
    // file, which a new write time would not.
    writeManifest(30);
    ASSERT_EQ(generate(), 0);
    Surface redrawn(box);
    ASSERT_NE(redrawn.s, nullptr);
    EXPECT_EQ(pixelAt(redrawn.s, 3, 3).r, 30);
    EXPECT_EQ(fs::last_write_time(wav), wavTime) << "a sound whose notes did not change is kept";

    // Two notes of 0.05 s last as long as the one of 0.1 s: 2205 + 2205 = 4410 samples plus 882 of
    // release. The size thus stays the same, and only the write time can show that the sound was
    // remade.
    writeManifest(30, "A4:0.05 C5:0.05");
    ASSERT_EQ(generate(), 0);
    EXPECT_NE(fs::last_write_time(wav), wavTime) << "a sound whose notes changed is made again";
    EXPECT_EQ(readFile(wav.string()).size(), 44u + (4410u + 882u) * 2);
}

TEST_F(GenAssets, DrawsMarksOverThePicture) {
    // Boxes are x, y, width, height. The first mark colours the right half, the second only writes
    // on the left half, and the third cuts a window out of the first, so it has to come after it.
    // The picture's own label is empty, so that lettering found on the left can only be the
    // mark's.
    json m = json::array({{{"path", "m.png"}, {"width", 60}, {"height", 40}, {"label", ""}, {"color", {200, 40, 20}},
                           {"alpha", true},
                           {"marks", {{{"box", {30, 0, 30, 40}}, {"color", {10, 20, 240}}},
                                      {{"box", {0, 0, 30, 40}}, {"label", "OK"}},
                                      {{"box", {40, 10, 20, 20}}, {"clear", true}}}}}});
    writeFile((src / "manifest.json").string(), m.dump());
    ASSERT_EQ(generate(), 0);
    Surface pic(out / "m.png");
    ASSERT_NE(pic.s, nullptr);
    // (35, 5) is in the first mark but clear of the window, which covers x 40 to 59 and y 10 to
    // 29. (50, 20), read below, is the window's middle and (40, 20) its left edge.
    Rgba8 inMark = pixelAt(pic.s, 35, 5), outside = pixelAt(pic.s, 3, 3);
    EXPECT_EQ(inMark.b, 240) << "the mark's own colour";
    EXPECT_EQ(outside.r, 200) << "the picture's colour around it";
    EXPECT_EQ(pixelAt(pic.s, 50, 20).a, 0) << "a clear mark is a window";
    EXPECT_EQ(pixelAt(pic.s, 40, 20).a, 255) << "framed";
    int ink = 0;  // the label of the second mark, written without a box of its own
    // The fill has a red of 200, so only much brighter pixels, those of the lettering, pass 240.
    // The columns 4 to 25 keep away from both edges of the left half.
    for (int y = 0; y < 40; y++)
        for (int x = 4; x < 26; x++) ink += pixelAt(pic.s, x, y).r > 240;
    EXPECT_GT(ink, 10);
}

// Among the cases are an unknown shape, alpha asked of a JPEG, a path leaving the output folder, a
// width of zero, a mark ending at 5 + 6 = 11 in a picture 10 wide, a box of three numbers and a
// clear mark on a picture without alpha. Only the exit status is checked, not which rule refused
// the entry.
TEST_F(GenAssets, RefusesAMalformedManifest) {
    for (const char* bad : {R"([{"path": "x.png", "width": 10, "height": 10, "shape": "star"}])",
                            R"([{"path": "x.jpg", "width": 10, "height": 10, "alpha": true}])",
                            R"([{"path": "../x.png", "width": 10, "height": 10}])",
                            R"([{"path": "x.png", "width": 0, "height": 10}])",
                            R"([{"path": "x.wav", "sound": {"ms": 100}}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [5, 0, 6, 10]}]}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [0, 0, 4]}]}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [0, 0, 4, 4], "clear": true}]}])"}) {
        SCOPED_TRACE(bad);
        writeFile((src / "manifest.json").string(), bad);
        EXPECT_NE(generate(), 0);
    }
}

// Drawn pictures: an SVG source under art/ beside the resource folder, its
// {{name}} placeholders filled from the entry, its family table and the
// palette (in that order of precedence), an emoji placed as a colour picture.
class GenSvg : public GenAssets {
protected:
    // generate() does not pass this folder: the generator finds it by its place next to src, so
    // the name and the position both matter.
    fs::path art = fs::path(dir.path()) / "art";

    // The base set-up goes first because it creates the source folder. "spot" is given a different
    // colour in the palette and in each row of the table, so the colour of a drawn pixel tells
    // which of them was used.
    void SetUp() override {
        GenAssets::SetUp();
        fs::create_directories(art / "t");
        writeFile((art / "palette.json").string(), R"({"red": "#FF0000", "back": "#00FF00", "spot": "#FFFFFF"})");
        writeFile((art / "t/rows.json").string(), R"({"k1": {"spot": "#0000FF"}, "k2": {"spot": "#FFFF00"}})");
        // The left half takes "back", the upper right quarter "spot", and the lower right quarter
        // is left undrawn to test transparency.
        writeFile((art / "t/box.svg").string(),
                  R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)"
                  R"(<rect x="0" y="0" width="20" height="20" fill="{{back}}"/>)"
                  R"(<rect x="20" y="0" width="20" height="10" fill="{{spot}}"/></svg>)");
        // The placeholder is nested: the inner name has to be filled first, and the emoji is then
        // looked up by the result.
        writeFile((art / "t/glyph.svg").string(),
                  R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                  R"(width="64" height="64"><image x="0" y="0" width="64" height="64" )"
                  R"(xlink:href="{{emoji:{{glyph}}}}"/></svg>)");
    }

    // Extra entries are added after three that can be drawn, so a refusal test shows that one bad
    // entry fails the whole run.
    void writeSvgManifest(const json& extra = json::array()) {
        json m = json::array({
            {{"path", "p/one.png"}, {"width", 80}, {"height", 40}, {"alpha", true}, {"svg", "t/box.svg"},
             {"vars", {{"back", "{{red}}"}}}, {"varsFrom", {{"file", "t/rows.json"}, {"key", "k1"}}}},
            {{"path", "p/two.jpg"}, {"width", 40}, {"height", 20}, {"svg", "t/box.svg"},
             {"varsFrom", {{"file", "t/rows.json"}, {"key", "k2"}}}},
            {{"path", "p/bread.png"}, {"width", 64}, {"height", 64}, {"alpha", true}, {"svg", "t/glyph.svg"},
             {"vars", {{"glyph", "🍞"}}}},
        });
        for (const json& e : extra) m.push_back(e);
        writeFile((src / "manifest.json").string(), m.dump());
    }
};

TEST_F(GenSvg, RasterisesTheSourceAtTheEntrysSizeWithItsVariables) {
    writeSvgManifest();
    ASSERT_EQ(generate(), 0);
    Surface one(out / "p/one.png");
    ASSERT_NE(one.s, nullptr);
    ASSERT_EQ(one.s->w, 80);
    ASSERT_EQ(one.s->h, 40);
    // The picture is twice the size of its source, so each point is halved: (10, 20) falls on (5,
    // 10) in the left half, (60, 8) on (30, 4) in the upper right and (60, 30) on (30, 15), where
    // nothing is drawn.
    Rgba8 left = pixelAt(one.s, 10, 20), spot = pixelAt(one.s, 60, 8), clear = pixelAt(one.s, 60, 30);
    EXPECT_EQ(left.r, 255) << "the entry's value, itself naming the palette";
    EXPECT_EQ(left.g, 0);
    EXPECT_EQ(spot.b, 255) << "the table's row over the palette";
    EXPECT_EQ(spot.r, 0);
    EXPECT_EQ(clear.a, 0) << "undrawn is transparent";
    Surface two(out / "p/two.jpg");
    ASSERT_NE(two.s, nullptr);
    EXPECT_TRUE(isJpeg(out / "p/two.jpg"));
    // Drawn at the source's own size, so the points need no scaling. JPEG is lossy, hence limits
    // below instead of exact values.
    Rgba8 back = pixelAt(two.s, 5, 10), yellow = pixelAt(two.s, 30, 4);
    EXPECT_GT(back.g, 230) << "the palette's value";
    EXPECT_LT(back.r, 30);
    EXPECT_GT(yellow.r, 230);
    EXPECT_GT(yellow.g, 230);
    EXPECT_LT(yellow.b, 40);
    // The emoji keeps its colours: a loaf is brown and cream, not black.
    Surface bread(out / "p/bread.png");
    ASSERT_NE(bread.s, nullptr);
    int coloured = 0, drawn = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            Rgba8 p = pixelAt(bread.s, x, y);
            // Leaves out the empty surroundings and soft edges, whose colours say little. For what
            // remains, red well above blue means a warm colour; a black or grey glyph would give a
            // difference near 0.
            if (p.a < 200) continue;
            drawn++;
            coloured += p.r - p.b > 60;
        }
    EXPECT_GT(drawn, 64 * 64 / 3) << "the glyph fills its box";
    EXPECT_GT(coloured, drawn / 2);
}

TEST_F(GenSvg, RedrawsOnlyThePicturesWhoseSourceOrVariablesChanged) {
    writeSvgManifest();
    ASSERT_EQ(generate(), 0);
    const auto one = out / "p/one.png", two = out / "p/two.jpg", bread = out / "p/bread.png";
    const auto oneTime = fs::last_write_time(one), twoTime = fs::last_write_time(two),
               breadTime = fs::last_write_time(bread);
    ASSERT_EQ(generate(), 0);
    EXPECT_EQ(fs::last_write_time(one), oneTime);
    EXPECT_EQ(fs::last_write_time(two), twoTime);

    // A changed row of the table redraws the one picture that reads it.
    writeFile((art / "t/rows.json").string(), R"({"k1": {"spot": "#0000FF"}, "k2": {"spot": "#00FFFF"}})");
    // The first picture reads another row of the same file and must be kept, so the comparison has
    // to rest on the values used, not on the table's write time.
    ASSERT_EQ(generate(), 0);
    EXPECT_EQ(fs::last_write_time(one), oneTime);
    EXPECT_NE(fs::last_write_time(two), twoTime);
    EXPECT_EQ(fs::last_write_time(bread), breadTime);
    {
        Surface redrawn(two);
        ASSERT_NE(redrawn.s, nullptr);
        // The spot went from yellow to cyan, so its red falls from 255 to about 0.
        EXPECT_LT(pixelAt(redrawn.s, 30, 4).r, 40);
    }
    // A changed source redraws every picture made from it, and only those.
    const auto twoAgain = fs::last_write_time(two);
    writeFile((art / "t/box.svg").string(),
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)"
              R"(<rect width="40" height="20" fill="{{spot}}"/></svg>)");
    ASSERT_EQ(generate(), 0);
    EXPECT_NE(fs::last_write_time(one), oneTime);
    EXPECT_NE(fs::last_write_time(two), twoAgain);
    EXPECT_EQ(fs::last_write_time(bread), breadTime);
}

TEST_F(GenSvg, RefusesASourceThatCannotBeDrawn) {
    // In order: a variable defined nowhere, a source that does not exist, a table row that does
    // not exist, a source cut off in the middle of a tag, and a source path leading out of the art
    // folder.
    const json bad = {
        {{"path", "x/unknown.png"}, {"width", 10}, {"height", 10}, {"svg", "t/box.svg"}, {"vars", {{"back", "{{nope}}"}}}},
        {{"path", "x/missing.png"}, {"width", 10}, {"height", 10}, {"svg", "t/none.svg"}},
        {{"path", "x/row.png"}, {"width", 10}, {"height", 10}, {"svg", "t/box.svg"},
         {"varsFrom", {{"file", "t/rows.json"}, {"key", "k9"}}}},
        {{"path", "x/broken.png"}, {"width", 10}, {"height", 10}, {"svg", "t/broken.svg"}},
        {{"path", "x/leaves.png"}, {"width", 10}, {"height", 10}, {"svg", "../box.svg"}},
    };
    writeFile((art / "t/broken.svg").string(), "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    for (const json& e : bad) {
        SCOPED_TRACE(e.dump());
        // Each case replaces the manifest, so a bad entry is tried alone and can't hide behind the
        // one before it.
        writeSvgManifest(json::array({e}));
        EXPECT_NE(generate(), 0);
    }
}

// The card screens' pictures fit the boxes and tap zones they are laid out
// for: a cell of the book is 190 x 200, the card's picture on the pop-up
// stands between the top zones and the title, the capsules fall into a
// window 149 high, every card has its picture under "Images/gacha/card/".
TEST(AssetsManifest, CardScreenPicturesFitTheirBoxes) {
    std::map<std::string, json> byPath;
    for (const json& e : manifest()) byPath[e["path"]] = e;
    // Takes the sizes from the manifest, not from the files; that the files match them is checked
    // by EveryPictureIsGeneratedAtItsSizeAndFormat. The path is part of the failure message
    // because many pictures go through here.
    auto size = [&](const std::string& path) {
        EXPECT_TRUE(byPath.count(path)) << path;
        return std::pair<int, int>{byPath[path].value("width", 0), byPath[path].value("height", 0)};
    };
    EXPECT_EQ(size("Images/zukan/open.png"), (std::pair<int, int>{190, 200}));
    auto [lw, lh] = size("Images/zukan/lock.png");
    EXPECT_LE(lw, 190);
    EXPECT_LE(lh, 200);
    const json cards = json::parse(readFile((kSource / "Model/gacha.json").string()));
    for (const json& c : cards) {
        auto [w, h] = size(c[3].get<std::string>());
        SCOPED_TRACE(c[3].get<std::string>());
        // Together the limits allow a card picture of at most 542 by 557. The cell sets the width
        // (542 * 0.35 = 189.7). The pop-up sets the height: the centre is at 568 - 180 = 388, and
        // half of 557, rounded down to 278, puts the top at exactly 110.
        EXPECT_LE(w * 0.35, 190) << "in a cell of the book, at 0.35";
        EXPECT_LE(h * 0.35, 200);
        EXPECT_LE(w, 640);
        EXPECT_GE(1136 / 2 - 180 - h / 2, 110) << "below the share zones (110 high)";
        EXPECT_LE(1136 / 2 - 180 + h / 2, 1136 - 410 - 20) << "above the title";
    }
    for (int i = 1; i <= 7; i++) {
        auto [w, h] = size("Images/gacha/item" + std::to_string(i) + ".png");
        EXPECT_EQ(w, h) << "a round capsule keeps its shape when scaled to the window's height";
    }
    auto [pw, ph] = size("Images/card/rare.png");
    // The plate is centred at x = 320. To stay on the screen and still reach 506 + 25 = 531 it
    // needs half a width of at least 211, so it must be 422 wide or more.
    EXPECT_GE(320 - pw / 2, 0);
    EXPECT_GE(320 + pw / 2, 506 + 25) << "the plate holds the fourth star";
    EXPECT_GE(ph, 50);
}
