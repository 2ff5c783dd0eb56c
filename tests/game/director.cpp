/*
 * Exercises the director: time limits and stage numbers, debug mode, the share picture, the draw
 * for ads, the step to the next stage and the hourly campaign. Much of it turns on the player
 * record, which tests fill directly through playerInfoData or through playerInfo, before the call
 * that reads it. Results come back as return values, files in the documents folder, or events to a
 * listener that has to be added beforehand. Chance and time are made repeatable by seeding the
 * runtime and moving its clock by hand.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SDL_image.h>

#include "game_app.h"
#include "Module/AssertionError.h"
#include "Controller/director.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Module/display/DisplayHelpers.h"

using testsupport::TestApp;

TEST(Director, StoryTimeOfEachStageAndNoneOutside) {
    // A stage may come as text, so "3" finds the 80 of stage 3. Numbers between or beyond the
    // stages, such as 2.5 or 11, give no limit rather than the nearest one.
    const std::vector<std::pair<game::json, std::optional<double>>> cases = {
        {1, 10},  {2, 40},           {3, 80},           {4, 120},  {5, 180},   {6, 240},
        {7, 600}, {8, 900},          {9, 1200},         {10, 1500}, {"3", 80}, {0, std::nullopt},
        {11, std::nullopt}, {-1, std::nullopt}, {2.5, std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& [stage, limit] : cases) {
        SCOPED_TRACE(stage.dump());
        EXPECT_EQ(game::Director::storyTime(stage), limit);
    }
}

TEST(Director, StageElevenGivesTheCounterNoLimit) {
    TestApp t;
    auto& s = t->strength;
    // The limit is empty here although is_limited is true. 5000 lies well above the longest limit,
    // 1500 at stage 10, so a cap taken from the table would show in the result.
    s.limit = game::Director::storyTime(11);
    s.is_limited = true;
    s.init();
    EXPECT_DOUBLE_EQ(s.increment(5000), 5000);
}

TEST(Director, GetStage) {
    struct Case {
        game::json record;
        int stage;
    };
    // From lap 2 the stored stage no longer counts: 4 becomes 11, while laps 0 and 1 keep 4. An
    // empty record starts at stage 1.
    const Case cases[] = {{{{"play_stage", 4}, {"lap", 0}}, 4},
                          {{{"play_stage", 4}, {"lap", 1}}, 4},
                          {{{"play_stage", 4}, {"lap", 2}}, 11},
                          {{{"play_stage", "6"}}, 6},
                          {game::json::object(), 1}};
    TestApp t;
    for (const auto& k : cases) {
        t->playerInfoData = k.record;
        EXPECT_EQ(t->director.getStage(), k.stage) << k.record.dump();
    }
}

TEST(Director, TestModeShowsTheDebugAlertOnceAndTheTapZones) {
    TestApp t;
    // Has to be set before init, which reads it to decide whether to do anything.
    t->switches.isTested = true;
    t->director.init();
    EXPECT_DOUBLE_EQ(t->switches.HitTestAlha, 0.3);
    EXPECT_DOUBLE_EQ(t->strength.count, 1000);
    auto alerts = t->systemUI.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "");
    EXPECT_EQ(alerts[0].message, "Debug Mode");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});

    // The stage counter then steps by 1000.
    t->strength.point = 0;
    // Starting from 0, the result is the step itself.
    EXPECT_DOUBLE_EQ(t->strength.autoIncrement(), 1000);
}

TEST(Director, OutsideTestModeInitDoesNothing) {
    TestApp t;
    t->director.init();
    EXPECT_TRUE(t->systemUI.alerts().empty());
    EXPECT_DOUBLE_EQ(t->switches.HitTestAlha, 0);
    EXPECT_DOUBLE_EQ(t->strength.count, 1);
}

TEST(Director, SaveImageWritesTheSharePicture) {
    TestApp t;
    auto group = t->screen.newGroup();
    auto box = t->display.createRect(group, 0, 0, 64, 32);
    box->setFillColor(255, 0, 0);
    const std::string file = t.path("share.jpg", pf::BaseDir::Documents);
    // With true the file is as large as the group in content units, 64 by 32.
    t->director.saveImage(group, true);
    ASSERT_TRUE(testsupport::fileExists(file));
    const std::string bytes = testsupport::readFile(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);  // a JPEG
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
    SDL_Surface* picture = IMG_Load(file.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 64);
    EXPECT_EQ(picture->h, 32);
    SDL_FreeSurface(picture);

    // Otherwise at the screen's pixel scale (1080 pixels across 640 units).
    t->director.saveImage(group, false);
    // The second save goes to the same file. 64 units at 1080 / 640 pixels each make 108.
    picture = IMG_Load(file.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 108);
    SDL_FreeSurface(picture);

    EXPECT_EQ(testsupport::assertionMessage([&] { t->director.saveImage(nullptr, true); }),
              "Fatal error : not found gorup");
}

TEST(Director, CreateAdsShowsAnInterstitialWhenTheDrawDividesAndTheGateIsOpen) {
    TestApp t;
    std::vector<game::json> shown;
    t->showRemoteAds = [&](const game::json& slot) { shown.push_back(slot); };

    // The draws the calls will make, from the same seed.
    constexpr int kCalls = 300;
    // Predicts the outcome by making the same draws first. This holds only while createAds makes
    // one draw from 1 to 100 per call; another draw in between would shift the sequence and break
    // the count.
    t->runtime.seed(7);
    int multiples = 0;
    for (int i = 0; i < kCalls; ++i) multiples += t->runtime.randomInt(1, 100) % 3 == 0;

    t->runtime.seed(7);
    for (int i = 0; i < kCalls; ++i) t->director.createAds(3);  // record empty: 0 < 1, open
    EXPECT_EQ(static_cast<int>(shown.size()), multiples);
    // Rules out a match of zero with zero, and makes sure there is a first entry to read.
    EXPECT_GT(multiples, 0);
    EXPECT_EQ(shown[0], "interstitial");

    // The gate closes once interstitial reaches play_stage.
    shown.clear();
    t->playerInfoData = {{"interstitial", 2}, {"play_stage", 2}};
    // 1 divides whatever is drawn, so only the gate can hold the ads back: 2 < 2 fails. With
    // play_stage at 3 a single call is enough.
    for (int i = 0; i < 50; ++i) t->director.createAds(1);
    EXPECT_TRUE(shown.empty());
    t->playerInfoData["play_stage"] = 3;
    t->director.createAds(1);
    EXPECT_EQ(shown.size(), 1u);

    EXPECT_EQ(testsupport::assertionMessage([&] { t->director.createAds(nullptr); }), "Fatal error : not found num");
}

TEST(Director, NextStoresTheStageAndTellsIt) {
    TestApp t;
    t->playerInfo.set("play_stage", 3);
    std::vector<game::json> events;
    t->director.addEventListener(game::makeListener([&](game::json& e) { events.push_back(e); }));
    t->director.next();
    EXPECT_EQ(t->playerInfoData["play_stage"], 4);
    // The new stage has to reach the saved file as well as memory, or a restart would return the
    // player to stage 3.
    auto onDisk = game::json::parse(testsupport::readFile(t.path("playerInfo.txt", pf::BaseDir::Documents)));
    EXPECT_EQ(onDisk["play_stage"], 4);
    ASSERT_EQ(events.size(), 1u);
    // The id is the stage moved to, not the one just finished.
    EXPECT_EQ(events[0], (game::json{{"name", "director-next-finish"}, {"id", 4}}));

    EXPECT_TRUE(t->director.get(1).is_null());
    EXPECT_EQ(testsupport::assertionMessage([&] { t->director.get(nullptr); }), "Fatal error : not found id");
}

TEST(Director, CampaignFiresOnceAnHourHasPassedSinceFeverTime) {
    TestApp t;
    t->runtime.setEpoch(1'700'000'000);
    std::vector<game::json> events;
    t->director.addEventListener(game::makeListener([&](game::json& e) { events.push_back(e); }));
    // The campaign compares this stored time with the runtime's clock, so the epoch is fixed
    // first. 9000 ms bring the gap to 3599 s, still too short; another 1100 make it 3600.1 and the
    // event fires.
    t->playerInfoData["feverTime"] = 1'700'000'000 - 3590;  // 10 s short of an hour
    t->director.createCampaign();
    t->runtime.advance(9000);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(t->director.campaignRunning());
    t->runtime.advance(1100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (game::json{{"name", "director-createCampaign-finish"}, {"value", "fever"}}));
    EXPECT_FALSE(t->director.campaignRunning());
    // A further second shows that the campaign has stopped and does not tell its event again.
    t->runtime.advance(1000);
    EXPECT_EQ(events.size(), 1u);
}
