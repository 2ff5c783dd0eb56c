// Drawing only what changed gives the same picture as drawing everything:
// scripted frames of home, the gacha mid-draw, the book and the dice game,
// each drawn by one renderer that redraws the changed region only and by one
// that draws whole frames, compared pixel for pixel at every frame. Set PIMLORIA_SHOTS to a
// folder to keep the two pictures of a frame that differs.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "game_road.h"
#include "platform/renderer.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60;

// Two renderers of the same screen, one updating, one drawing whole frames.
struct BothWays {
    game::HeadlessDriver& driver;
    gameroad::Phone& phone;
    pf::Renderer partial{driver.app().screen, nullptr, 540, 1200};
    pf::Renderer full{driver.app().screen, nullptr, 540, 1200};
    int frames = 0;
    int partialFrames = 0;      // frames the updating renderer drew in part
    long long partialArea = 0;  // the pixels it redrew in those frames
    std::string mismatch;       // the first frame that differed, and how

    BothWays(game::HeadlessDriver& d, gameroad::Phone& p) : driver(d), phone(p) {}

    // Draws the screen both ways and compares; false once any frame differed.
    bool frame(const std::string& where) {
        const auto& rects = partial.update();
        full.render();
        ++frames;
        if (!partial.lastUpdateWasFull() && !rects.empty()) {
            ++partialFrames;
            for (const auto& r : rects) partialArea += static_cast<long long>(r.w) * r.h;
        }
        SDL_Surface* a = partial.surface();
        SDL_Surface* b = full.surface();
        int differ = 0, fx = -1, fy = -1;
        for (int y = 0; y < a->h; ++y) {
            const auto* ra = static_cast<const Uint32*>(static_cast<void*>(static_cast<Uint8*>(a->pixels) + y * a->pitch));
            const auto* rb = static_cast<const Uint32*>(static_cast<void*>(static_cast<Uint8*>(b->pixels) + y * b->pitch));
            if (std::memcmp(ra, rb, static_cast<std::size_t>(a->w) * 4) == 0) continue;
            for (int x = 0; x < a->w; ++x)
                if ((ra[x] & 0xffffff) != (rb[x] & 0xffffff)) {
                    if (fx < 0) fx = x, fy = y;
                    ++differ;
                }
        }
        if (differ == 0) return mismatch.empty();
        if (mismatch.empty()) {
            std::ostringstream os;
            os << where << ", frame " << frames << ": " << differ << " pixels differ, the first at (" << fx << ", "
               << fy << ")";
            mismatch = os.str();
            partial.savePNG(phone.shot("partial_" + std::to_string(frames) + ".png"));
            full.savePNG(phone.shot("full_" + std::to_string(frames) + ".png"));
        }
        return false;
    }
    // Lets n frames of game time pass, comparing each.
    bool run(int n, const std::string& where) {
        for (int i = 0; i < n; ++i) {
            driver.wait(kFrameMs);
            if (!frame(where)) return false;
        }
        return true;
    }
    bool tap(double x, double y, const std::string& where) {
        driver.tap(x, y);
        return frame(where);
    }
};

// What the updating renderer has made so far.
struct Made {
    std::uint64_t pictures = 0, texts = 0, scaled = 0;
    explicit Made(const pf::Renderer& r) : pictures(r.imageLoads()), texts(r.textRenders()), scaled(r.scaledCopies()) {}
    Made() = default;
};

// A first start, home, a draw at the gacha, the card over home, the book and
// one of its pages, with the frames drawn both ways throughout; what was
// made in the first and the last two seconds at home.
void playThrough(BothWays& both, Made* home = nullptr) {
    if (!both.run(40, "start and home")) return;
    if (!both.run(30, "sitting at home")) return;
    const Made first(both.partial);
    if (!both.run(120, "sitting at home")) return;
    if (home) {
        const Made last(both.partial);
        home->pictures = last.pictures - first.pictures;
        home->texts = last.texts - first.texts;
        home->scaled = last.scaled - first.scaled;
    }
    if (!both.tap(472, 724, "the capsule machine") || !both.run(18, "to the gacha")) return;
    if (!both.tap(545, -51, "closing the interstitial") || !both.run(6, "the gacha")) return;
    if (!both.tap(320, 681, "the gacha's machine") || !both.run(165, "the draw")) return;
    if (!both.tap(320, 700, "closing the card") || !both.tap(170, 1081, "the book zone")) return;
    if (!both.run(30, "the book")) return;
    if (!both.tap(550, 180, "the star-4 tab")) return;
    both.run(30, "the book's page");
}

TEST(PartialRedraw, HomeTheGachaAndTheBookMatchWholeFramesAtEveryFrame) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    BothWays both(d, phone);
    Made atHome;
    playThrough(both, &atHome);
    EXPECT_EQ(both.mismatch, "");
    // Most frames were drawn in part, and home's breathing redraws a small
    // part of the screen.
    EXPECT_GT(both.partialFrames, both.frames / 2);
    EXPECT_LT(both.partialArea / std::max(both.partialFrames, 1), 540 * 1200 / 3);
    // Home's squash and bob reuse the pictures, texts and sizes they drew
    // in their first cycle.
    EXPECT_EQ(atHome.pictures, 0u);
    EXPECT_EQ(atHome.texts, 0u);
    EXPECT_EQ(atHome.scaled, 0u);
}

// The dice game's first visit: its tutorial, a bet, two right guesses, the
// payout over home.
TEST(PartialRedraw, ADiceGameTurnMatchesWholeFramesAtEveryFrame) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    BothWays both(d, phone);
    [&] {
        if (!both.run(30, "home") || !both.tap(470, 1081, "the dice-game zone") || !both.run(18, "to the dice game"))
            return;
        if (!both.tap(545, -51, "closing the interstitial") || !both.run(6, "the tutorial")) return;
        if (!both.tap(320, 600, "the first picture") || !both.tap(320, 600, "the second picture")) return;
        if (!both.tap(320, 1102, "a bet of 100") || !both.run(30, "the dice rolling")) return;
        if (!both.tap(520, 851, "LOW") || !both.run(48, "the win")) return;
        if (!both.tap(490, 571, "continue") || !both.run(30, "the next roll")) return;
        if (!both.tap(520, 851, "LOW again") || !both.run(48, "the second win")) return;
        if (!both.tap(490, 851, "finish") || !both.run(24, "the payout over home")) return;
        d.alert(1);
        both.run(20, "home after");
    }();
    EXPECT_EQ(both.mismatch, "");
    EXPECT_GT(both.partialFrames, both.frames / 2);
}

// The comparison has teeth: a changed region cut short by twelve pixels on
// every side (more than the clear margins the drawn pictures keep inside their
// boxes) leaves old pixels on the screen, and a frame differs.
TEST(PartialRedraw, ARegionComputedTooSmallIsCaught) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    BothWays both(d, phone);
    both.partial.damageSlack = -12;
    playThrough(both);
    EXPECT_NE(both.mismatch, "");
}

}  // namespace
