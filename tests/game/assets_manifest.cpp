// The generated resource folder: every picture and cue of the manifest is
// there with its size and format, the manifest names what the game loads, the
// card catalogue is well formed, and the generator itself draws, copies and
// regenerates as it should.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "synth.h"
#include "test_support.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const fs::path kSource = PIMLORIA_SOURCE_DIR "/assets";
const fs::path kOut = PIMLORIA_BINARY_DIR "/assets";
const std::string kGenerator = PIMLORIA_BINARY_DIR "/gen_assets";

json manifest() { return json::parse(readFile((kSource / "manifest.json").string())); }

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

struct Surface {
    explicit Surface(const fs::path& p) : s(IMG_Load(p.c_str())) {}
    ~Surface() { SDL_FreeSurface(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    SDL_Surface* s;
};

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

struct Rgba8 {
    int r, g, b, a;
};

Rgba8 pixelAt(SDL_Surface* s, int x, int y) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    const auto* p = static_cast<const std::uint8_t*>(c->pixels) + y * c->pitch + x * 4;
    Rgba8 out{p[0], p[1], p[2], p[3]};
    SDL_FreeSurface(c);
    return out;
}

}  // namespace

TEST(AssetsManifest, EveryPictureIsGeneratedAtItsSizeAndFormat) {
    auto list = pictures();
    ASSERT_GT(list.size(), 300u);
    for (const json& e : list) {
        const std::string path = e["path"];
        const fs::path file = kOut / path;
        SCOPED_TRACE(path);
        Surface pic(file);
        ASSERT_NE(pic.s, nullptr) << IMG_GetError();
        EXPECT_EQ(pic.s->w, e["width"].get<int>());
        EXPECT_EQ(pic.s->h, e["height"].get<int>());
        if (file.extension() == ".jpg") {
            EXPECT_TRUE(isJpeg(file));
        } else {
            EXPECT_TRUE(isPng(file));
            EXPECT_EQ(pic.s->format->Amask != 0, e.value("alpha", false));
        }
    }
}

TEST(AssetsManifest, EverySoundCueLoadsWithTheMixer) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(synth::kRate, MIX_DEFAULT_FORMAT, 1, 512), 0) << Mix_GetError();
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
    const double bytesPerSecond = freq * channels * (SDL_AUDIO_BITSIZE(format) / 8.0);

    auto list = sounds();
    ASSERT_GE(list.size(), 31u);
    for (const json& e : list) {
        const std::string path = e["path"];
        SCOPED_TRACE(path);
        std::string bytes = readFile((kOut / path).string());
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        Mix_Chunk* chunk = Mix_LoadWAV((kOut / path).c_str());
        ASSERT_NE(chunk, nullptr) << Mix_GetError();
        const double ms = chunk->alen / bytesPerSecond * 1000;
        EXPECT_NEAR(ms, synth::lengthSamples(synth::parseCue(e["sound"])) * 1000.0 / synth::kRate, 5);
        Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// What the game loads by name, with the sizes its screens are laid out for
// (0: any size).
TEST(AssetsManifest, NamesEveryFileTheGameLoads) {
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
        EXPECT_TRUE(byPath.emplace(path, e).second) << path << " is listed twice";
    }
    for (const Want& w : want) {
        SCOPED_TRACE(w.path);
        auto it = byPath.find(w.path);
        ASSERT_NE(it, byPath.end());
        if (w.w) {
            EXPECT_EQ(it->second["width"], w.w);
            EXPECT_EQ(it->second["height"], w.h);
        }
    }
}

TEST(AssetsManifest, CardCatalogueHasOneHundredCardsWithPictures) {
    const std::string text = readFile((kOut / "Model/gacha.json").string());
    EXPECT_EQ(text, readFile((kSource / "Model/gacha.json").string())) << "the copy differs from the committed file";
    json cards = json::parse(text);
    ASSERT_TRUE(cards.is_array());
    ASSERT_EQ(cards.size(), 100u);
    std::map<int, int> perRarity;
    std::set<std::string> titles;
    int runs = 0, last = 0;
    for (std::size_t i = 0; i < cards.size(); i++) {
        const json& c = cards[i];
        SCOPED_TRACE("card " + std::to_string(i + 1));
        ASSERT_TRUE(c.is_array());
        ASSERT_EQ(c.size(), 5u);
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
    EXPECT_EQ(perRarity.size(), 4u) << "every rarity has cards";
    EXPECT_EQ(runs, 4) << "the cards of one rarity stand together";
    EXPECT_GT(perRarity[1], perRarity[2]);
    EXPECT_GT(perRarity[3], perRarity[4]);
}

// The generator on a small manifest of its own, in a temporary folder.
class GenAssets : public ::testing::Test {
protected:
    TempDir dir;
    fs::path src = fs::path(dir.path()) / "src", out = fs::path(dir.path()) / "out";

    void SetUp() override {
        fs::create_directories(src / "Model");
        writeFile((src / "Model/cards.json").string(), "[1, 2, 3]\n");
        writeFile((src / "README.md").string(), "# Resources\n");
        writeManifest(200);
    }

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
        Rgba8 border = pixelAt(box.s, 0, 0), fill = pixelAt(box.s, 3, 3);
        EXPECT_EQ(fill.r, 200);
        EXPECT_EQ(fill.g, 40);
        EXPECT_EQ(fill.b, 20);
        EXPECT_LT(border.r, fill.r) << "the border is darker";
    }
    {
        Surface ball(out / "a/ball.png");
        ASSERT_NE(ball.s, nullptr);
        EXPECT_EQ(pixelAt(ball.s, 0, 0).a, 0) << "transparent outside the circle";
        EXPECT_EQ(pixelAt(ball.s, 12, 3).a, 255);
    }
    EXPECT_TRUE(isJpeg(out / "b/wide.jpg"));
    {
        Surface digit(out / "n/7.png");
        ASSERT_NE(digit.s, nullptr);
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

TEST_F(GenAssets, DrawsAWheelOfSectorsThatTellApartFromTwelveOClock) {
    writeFile((src / "manifest.json").string(),
              R"([{"path": "w.png", "width": 240, "height": 240, "shape": "wheel", "sectors": 12, "alpha": true}])");
    ASSERT_EQ(generate(), 0);
    Surface wheel(out / "w.png");
    ASSERT_NE(wheel.s, nullptr);
    EXPECT_EQ(pixelAt(wheel.s, 0, 0).a, 0) << "transparent outside the disc";
    // Near the rim, where no number stands: the middle of each sector, and
    // the spoke straight up between the last sector and the first.
    auto at = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return pixelAt(wheel.s, static_cast<int>(120 + 100 * std::sin(a)), static_cast<int>(120 - 100 * std::cos(a)));
    };
    std::vector<Rgba8> middles;
    for (int k = 0; k < 12; k++) middles.push_back(at(30 * k + 15));
    auto apart = [](const Rgba8& a, const Rgba8& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    for (std::size_t i = 0; i < middles.size(); i++) {
        EXPECT_EQ(middles[i].a, 255);
        for (std::size_t j = i + 1; j < middles.size(); j++) EXPECT_GT(apart(middles[i], middles[j]), 40) << i << " " << j;
    }
    const Rgba8 spoke = at(0);
    EXPECT_LT(spoke.r + spoke.g + spoke.b, 3 * 100) << "a dark spoke at 12 o'clock";
    EXPECT_LT(apart(at(3), middles[0]), 6) << "the first sector begins at 12 o'clock";
    EXPECT_LT(apart(at(357), middles[11]), 6) << "and the last ends there";
    EXPECT_LT(apart(at(27), middles[0]), 6);
    EXPECT_LT(apart(at(33), middles[1]), 6) << "the next spoke at 30 degrees";
}

TEST_F(GenAssets, KeepsUnchangedOutputAndRedrawsOnChange) {
    ASSERT_EQ(generate(), 0);
    const auto box = out / "a/box.png", wav = out / "s/cue.mp3";
    const auto boxTime = fs::last_write_time(box), wavTime = fs::last_write_time(wav);

    ASSERT_EQ(generate(), 0);
    EXPECT_EQ(fs::last_write_time(box), boxTime);
    EXPECT_EQ(fs::last_write_time(wav), wavTime);

    fs::remove(box);
    ASSERT_EQ(generate(), 0);
    EXPECT_TRUE(fs::exists(box)) << "a missing file is made again";
    EXPECT_EQ(fs::last_write_time(wav), wavTime);

    writeManifest(30);
    ASSERT_EQ(generate(), 0);
    Surface redrawn(box);
    ASSERT_NE(redrawn.s, nullptr);
    EXPECT_EQ(pixelAt(redrawn.s, 3, 3).r, 30);
    EXPECT_EQ(fs::last_write_time(wav), wavTime) << "a sound whose notes did not change is kept";

    writeManifest(30, "A4:0.05 C5:0.05");
    ASSERT_EQ(generate(), 0);
    EXPECT_NE(fs::last_write_time(wav), wavTime) << "a sound whose notes changed is made again";
    EXPECT_EQ(readFile(wav.string()).size(), 44u + (4410u + 882u) * 2);
}

TEST_F(GenAssets, DrawsMarksOverThePicture) {
    json m = json::array({{{"path", "m.png"}, {"width", 60}, {"height", 40}, {"label", ""}, {"color", {200, 40, 20}},
                           {"alpha", true},
                           {"marks", {{{"box", {30, 0, 30, 40}}, {"color", {10, 20, 240}}},
                                      {{"box", {0, 0, 30, 40}}, {"label", "OK"}},
                                      {{"box", {40, 10, 20, 20}}, {"clear", true}}}}}});
    writeFile((src / "manifest.json").string(), m.dump());
    ASSERT_EQ(generate(), 0);
    Surface pic(out / "m.png");
    ASSERT_NE(pic.s, nullptr);
    Rgba8 inMark = pixelAt(pic.s, 35, 5), outside = pixelAt(pic.s, 3, 3);
    EXPECT_EQ(inMark.b, 240) << "the mark's own colour";
    EXPECT_EQ(outside.r, 200) << "the picture's colour around it";
    EXPECT_EQ(pixelAt(pic.s, 50, 20).a, 0) << "a clear mark is a window";
    EXPECT_EQ(pixelAt(pic.s, 40, 20).a, 255) << "framed";
    int ink = 0;  // the label of the second mark, written without a box of its own
    for (int y = 0; y < 40; y++)
        for (int x = 4; x < 26; x++) ink += pixelAt(pic.s, x, y).r > 240;
    EXPECT_GT(ink, 10);
}

TEST_F(GenAssets, RefusesAMalformedManifest) {
    for (const char* bad : {R"([{"path": "x.png", "width": 10, "height": 10, "shape": "star"}])",
                            R"([{"path": "x.jpg", "width": 10, "height": 10, "alpha": true}])",
                            R"([{"path": "../x.png", "width": 10, "height": 10}])",
                            R"([{"path": "x.png", "width": 0, "height": 10}])",
                            R"([{"path": "x.wav", "sound": {"ms": 100}}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [5, 0, 6, 10]}]}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [0, 0, 4]}]}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "marks": [{"box": [0, 0, 4, 4], "clear": true}]}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "shape": "wheel", "sectors": 1}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "shape": "wheel", "sectors": 37}])",
                            R"([{"path": "x.png", "width": 10, "height": 10, "sectors": 12}])"}) {
        SCOPED_TRACE(bad);
        writeFile((src / "manifest.json").string(), bad);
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
    EXPECT_GE(320 - pw / 2, 0);
    EXPECT_GE(320 + pw / 2, 506 + 25) << "the plate holds the fourth star";
    EXPECT_GE(ph, 50);
}
