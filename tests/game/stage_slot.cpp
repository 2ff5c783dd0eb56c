// The stage-gated ad slot of the home, gacha, dice and story screens: which
// slot shows, where, and when none does.
#include "Plugin/ads/stage_slot.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"

namespace {

using game::json;
using game::StageSlot;

// The slot show asked for (ads is not configured in a test app, so the
// show waits in its retry record with its options), or null.
json asked(game::App& app, const std::string& slot) {
    // The record is read into a const json, which cannot be indexed by key while it is null, so
    // the null check has to come before "option" is read.
    const json r = app.ads.retryRecord(slot);
    return r.is_null() ? json() : r["option"];
}

// The attempts of the slot's show so far: a removed slot tries no more.
int attempts(game::App& app, const std::string& slot) {
    const json r = app.ads.retryRecord(slot);
    return r.is_null() ? 0 : r["count"].get<int>();
}

// The test compares these options as a whole object, so an extra key, a missing key or another
// service fails just as a wrong position does.
json box(double x, double y, double w, double h) {
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"service", "nend"}};
}

// Only the two slot names are given, so the other members keep their defaults: the 10 point drop
// of the banner on Android and the limit to tall screens, which the 960 case below meets.
const StageSlot kHome{"footer", "icon_home"};
// With no drop the banner sits flush on Android too: at height 960 its top is 960 - 100 = 860.
const StageSlot kDice{.footer = "charge_footer", .icon = "charge_icon_home", .androidDrop = 0,
                      .tallScreensOnly = false};
// The rise moves only the banner: its top is 960 - 208 + 10 = 762 on Android, while the iOS icon
// row stays at 960 - 228 = 732.
const StageSlot kStory{.footer = "story_footer", .icon = "story_icon_home", .footerRise = 208,
                       .tallScreensOnly = false};

}  // namespace

TEST(StageSlot, TheBannerOrTheIconRowOnceTheStageHasPassedTheAdsStage) {
    struct Case {
        const char* name;
        const StageSlot* slot;
        bool android;
        json record;         // the player record
        double height;       // the content height H
        // Must not be null, because the checks below dereference it and compare it with a
        // std::string.
        const char* shown;   // the slot asked for, "" for none
        json options;
    };
    const double W = 640;
    // The stage must be strictly greater than ads_stage: 3 over 2 shows, 2 over 2 does not. A
    // record without ads_stage passes with stage 2, and one without ads_switch gets the icon row.
    const std::vector<Case> cases = {
        {"home banner, Android", &kHome, true, {{"play_stage", 2}, {"ads_stage", 1}, {"ads_switch", "banner"}}, 1136,
         "footer", box(0, 1136 - 100 + 10, W, 100)},
        {"home banner, iOS", &kHome, false, {{"play_stage", 2}, {"ads_stage", 1}, {"ads_switch", "banner"}}, 1136,
         "footer", box(0, 1136 - 100, W, 100)},
        {"home icons, iOS", &kHome, false, {{"play_stage", 2}, {"ads_stage", 1}, {"ads_switch", "icon"}}, 1136,
         "icon_home", box(-10, 1136 - 208 - 20, W, 135)},
        {"home icons, Android, no switch", &kHome, true, {{"play_stage", 2}}, 1136, "icon_home",
         box(0, 1136 - 208, W, 135)},
        {"texts read as numbers", &kHome, true, {{"play_stage", "3"}, {"ads_stage", "2"}, {"ads_switch", "banner"}},
         1136, "footer", box(0, 1046, W, 100)},
        {"stage not past ads_stage", &kHome, true, {{"play_stage", 2}, {"ads_stage", 2}}, 1136, "", nullptr},
        {"a short screen", &kHome, true, {{"play_stage", 2}, {"ads_stage", 1}}, 960, "", nullptr},
        {"dice banner, Android, short screen", &kDice, true,
         {{"play_stage", 2}, {"ads_stage", 1}, {"ads_switch", "banner"}}, 960, "charge_footer", box(0, 860, W, 100)},
        {"story banner, Android", &kStory, true, {{"play_stage", 2}, {"ads_stage", 1}, {"ads_switch", "banner"}},
         960, "story_footer", box(0, 960 - 208 + 10, W, 100)},
        {"story icons, iOS", &kStory, false, {{"play_stage", 2}, {"ads_stage", 1}}, 960, "story_icon_home",
         box(-10, 960 - 228, W, 135)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestAppOptions o;
        o.device = c.android ? pf::DeviceInfo::android() : pf::DeviceInfo::iPhone();
        testsupport::TestApp app(o);
        app->playerInfoData = c.record;
        app->H = c.height;
        app->W = W;
        EXPECT_EQ(c.slot->show(*app), *c.shown != 0);
        // Both slots are checked, so asking for the banner and the icons together fails. When
        // nothing is expected, neither name equals "" and both must be null.
        for (const std::string& slot : {c.slot->footer, c.slot->icon})
            EXPECT_EQ(asked(*app, slot), slot == c.shown ? c.options : json()) << slot;
        // The clock moves on after the removal so that a retry still alive could run; the count
        // must stay at the single attempt made by show.
        c.slot->remove(*app);
        app->runtime.advance(2000);
        for (const std::string& slot : {c.slot->footer, c.slot->icon})
            EXPECT_EQ(attempts(*app, slot), slot == c.shown ? 1 : 0) << slot;
    }
}

TEST(StageSlot, AStageOfTheCallersOwnIsComparedWithTheRecordsAdsStage) {
    testsupport::TestApp app;
    app->H = 1136;
    // The record's own play_stage of 1 is below 4, so only the stage passed in can open the gate:
    // 4 is not past 4, 5 is.
    app->playerInfoData = {{"play_stage", 1}, {"ads_stage", 4}, {"ads_switch", "banner"}};
    EXPECT_FALSE(kDice.show(*app, 4));
    EXPECT_TRUE(kDice.show(*app, 5));
    EXPECT_FALSE(asked(*app, "charge_footer").is_null());
}
