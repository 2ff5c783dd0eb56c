// Drawing only what changed gives the same picture as drawing everything:
// scripted frames of home, the gacha mid-draw and the book, each drawn by one
// renderer that redraws the changed region only and by one that draws whole
// frames, compared pixel for pixel at every frame. Set PIMLORIA_SHOTS to a
// folder to keep the two pictures of a frame that differs.
#include <SDL.h>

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

// A first start, home, a draw at the gacha, the card over home, the book and
// one of its pages, with the frames drawn both ways throughout.
void playThrough(BothWays& both) {
    if (!both.run(40, "start and home")) return;
    if (!both.run(150, "sitting at home")) return;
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
    playThrough(both);
    EXPECT_EQ(both.mismatch, "");
    // Most frames were drawn in part, and home's breathing redraws a small
    // part of the screen.
    EXPECT_GT(both.partialFrames, both.frames / 2);
    EXPECT_LT(both.partialArea / std::max(both.partialFrames, 1), 540 * 1200 / 3);
}

// The comparison has teeth: a changed region cut short by six pixels on every
// side leaves old pixels on the screen, and a frame differs.
TEST(PartialRedraw, ARegionComputedTooSmallIsCaught) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host());
    BothWays both(d, phone);
    both.partial.damageSlack = -6;
    playThrough(both);
    EXPECT_NE(both.mismatch, "");
}

}  // namespace
