// The reward banner's teardown: destroy ends its cycle and slides and takes
// it off the screen, and the next create starts the cycle afresh.
#include "View/reward_banner.h"

#include <gtest/gtest.h>

#include "game_app.h"

namespace {

using game::RewardBanner;

struct BannerRig {
    testsupport::TestApp app;
    pf::ObjectPtr screen = app->screen.newGroup(nullptr);
    RewardBanner banner{*app};
    pf::ObjectPtr create() {
        return banner.create(screen, [](pf::TouchEvent&) { return true; });
    }
};

}  // namespace

TEST(RewardBanner, DestroyEndsTheCycleAndTakesTheBannerOff) {
    BannerRig r;
    auto group = r.create();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->parent(), r.screen.get());
    const std::size_t bob = r.app->transitions.active();
    EXPECT_GE(bob, 1u);  // the bubble's bob

    r.banner.destroy();
    EXPECT_FALSE(r.banner.group);
    EXPECT_FALSE(r.banner.bubble);
    EXPECT_TRUE(group->removed());
    EXPECT_EQ(r.app->transitions.active(), 0u);
    r.app->runtime.advance(RewardBanner::kFirstMaxMs + RewardBanner::kStayMs + 1000);
    EXPECT_DOUBLE_EQ(group->x, r.app->W + 200);  // never slid in
    r.banner.destroy();                           // again: harmless

    // A new banner starts its own cycle: no slide before 16 s.
    auto again = r.create();
    ASSERT_TRUE(again);
    double waited = 0;
    while (again->x != RewardBanner::kShownX && waited < RewardBanner::kFirstMaxMs + 600) {
        r.app->runtime.advance(100);
        waited += 100;
    }
    EXPECT_DOUBLE_EQ(again->x, RewardBanner::kShownX);
    EXPECT_GE(waited, RewardBanner::kFirstMinMs);
}

TEST(RewardBanner, CreatingAgainLeavesOneBanner) {
    BannerRig r;
    auto first = r.create();
    auto second = r.create();
    EXPECT_TRUE(first->removed());
    EXPECT_EQ(r.banner.group, second);
    EXPECT_EQ(r.screen->numChildren(), 1u);
}
