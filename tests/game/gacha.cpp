// The gacha scene: the draw (rarity first, then uniform within the rarity),
// money and ownership saved before the machine moves, the one tap per
// visit, the animation by rarity, and the card pop-up over the home screen.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/charge.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "View/gacha_view.h"
#include "platform/audio_backend.h"
#include "card_screens.h"
#include "game_app.h"
#include "scene_rig.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/gacha_model.h"
#include "Module/lib/Lib.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Plugin/ads/ads.h"
#include "View/card_view.h"
#include "Controller/home.h"
#include "Controller/scenes.h"

using cardtest::StubScene;
using game::GachaScene;
using game::json;
using testsupport::TestApp;

namespace {

// Colours of the drawn art (art/gacha/): the middle of each rarity's capsule
// (its coloured upper shell), the machine's red body, the pink floor.
const pf::Color kCapsule[5] = {{}, {90, 159, 221}, {84, 184, 100}, {237, 168, 46}, {198, 64, 138}};
// Chosen far enough apart to be told from one another in a screenshot; the last one fills the stub
// put in place of the home scene.
const pf::Color kMachine{233, 75, 90}, kGachaBg{251, 220, 230}, kHomeStub{40, 160, 80};

// Headless audio that also runs onPlay with the file of every sound it
// starts, at the moment it starts it.
class WatchedAudio : public pf::RecordingAudioBackend {
public:
    // Set before the backend is handed to the app, which then owns it. Left empty, it is skipped.
    std::function<void(const std::string&)> onPlay;
    // Only load sees the path, as play is given just the handle, so the pair is remembered here. A
    // failed load returns null and is not recorded.
    void* load(const std::string& path) override {
        void* native = RecordingAudioBackend::load(path);
        if (native) files_[native] = path;
        return native;
    }
    bool play(void* native, int channel, int loops) override {
        // Called before the sound is passed on, so the callback sees the app's state as it was
        // when play was requested. The count check keeps operator[] from adding an empty entry for
        // an unknown handle.
        if (onPlay && files_.count(native)) onPlay(files_[native]);
        return RecordingAudioBackend::play(native, channel, loops);
    }

private:
    std::map<void*, std::string> files_;
};

bool endsWith(const std::string& s, const std::string& tail) {
    // The length is checked first because the subtraction is unsigned: a 5-character path minus a
    // 7-character tail would wrap to a huge position, and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An app already standing in the gacha scene, with a given amount of money and with stubs for the
// two scenes it can lead to.
struct Rig : scenetest::SceneRig {
    explicit Rig(double money = 7000, testsupport::TestAppOptions options = testsupport::TestAppOptions::screens())
        : SceneRig(std::move(options)) {
        home = stub(game::HomeScene::kPath, kHomeStub);
        charge = stub(game::ChargeScene::kPath, pf::Color{0, 0, 200, 255});
        // The money is set and saved before the scene is entered, so memory and the file agree
        // when the first tap comes.
        app().playerInfoData["money"] = money;
        app().playerInfo.save();
        enter(GachaScene::kPath);
        gacha = &scene<GachaScene>();
    }
    // Parses the file afresh on each call. Comparing it with playerInfoData tells saved changes
    // from those made only in memory.
    json record() { return json::parse(testsupport::readFile(t.documents("playerInfo.txt"))); }
    void tapMachine() { app().screen.tapAt(320, 540); }
    // The flags are stored by position from 0 while card ids start at 1, so a flag at index 50
    // means card 51.
    std::vector<int> owned() {
        std::vector<int> ids;
        const json cards = app().playerInfoData["gacha_data"];
        for (std::size_t i = 0; i < cards.size(); i++)
            if (cards[i] == 1) ids.push_back(static_cast<int>(i + 1));
        return ids;
    }
    // Compares only the end of the path, because the recorded paths include the folder the sound
    // was loaded from.
    int played(const std::string& file) {
        const auto& p = app().audio.played();
        return static_cast<int>(std::count_if(p.begin(), p.end(), [&](const auto& x) {
            return endsWith(x.path, file);
        }));
    }

    GachaScene* gacha = nullptr;
    std::shared_ptr<StubScene> home, charge;
};

}  // namespace

// The catalogue of 40, 30, 20 and 10 cards in rarities 1 to 4: each rarity
// comes a quarter of the time whatever its size, each card of a rarity
// equally often.
TEST(Gacha, TheDrawPicksTheRarityFirstThenACardWithinIt) {
    TestApp t;
    json cards = json::array();
    const int sizes[] = {40, 30, 20, 10};
    // Cards are added rarity by rarity, so ids 1 to 40 have rarity 1, 41 to 70 rarity 2, 71 to 90
    // rarity 3 and 91 to 100 rarity 4.
    for (int r = 1; r <= 4; r++)
        for (int i = 0; i < sizes[r - 1]; i++)
            cards.push_back(json::array({0, "c", "t", "Images/gacha/card/x.png", r}));
    testsupport::writeFile(t.path("Model/gacha.json", pf::BaseDir::Resource), cards.dump());
    GachaScene scene(*t);
    const int n = 80000;
    std::map<int, int> perCard;
    for (int i = 0; i < n; i++) perCard[scene.pickCard()]++;
    // The map is ordered by id, so its first and last entries are the lowest and highest cards
    // drawn: the range must be 1 to 100, with neither 0 nor 101.
    ASSERT_EQ(perCard.begin()->first, 1);
    ASSERT_EQ(perCard.rbegin()->first, 100);
    EXPECT_EQ(perCard.size(), 100u) << "every card can come out";
    std::map<int, int> perRarity;
    for (const auto& [id, count] : perCard) perRarity[t->gacha_model.getRare(id)] += count;
    // About 20000 draws are expected per rarity. The margin of 0.01 is 800 draws, over six
    // standard deviations (about 122), so chance alone practically never fails it.
    for (int r = 1; r <= 4; r++) EXPECT_NEAR(perRarity[r] / double(n), 0.25, 0.01) << "rarity " << r;
    for (const auto& [id, count] : perCard) {
        // A rarity's 20000 draws are shared among its cards: 500 each for rarity 1 and 2000 each
        // for rarity 4. The margin of six square roots is then about 134 and 268.
        const double expected = n / 4.0 / sizes[t->gacha_model.getRare(id) - 1];
        EXPECT_NEAR(count, expected, 6 * std::sqrt(expected)) << "card " << id;  // a rarity-4 card: 1/40
    }
}

// The record on disk is read when the lever's sound starts, with the
// lever's turn, the first thing the animation does.
TEST(Gacha, ATapPaysOwnsAndSavesBeforeAnythingMoves) {
    // 1000 is the exact price and must be enough; 1500 shows that the price is subtracted and the
    // rest kept.
    for (double money : {1000.0, 1500.0, 7000.0}) {
        SCOPED_TRACE(money);
        std::string atLever;  // the record file as the lever started
        testsupport::TestAppOptions options = testsupport::TestAppOptions::screens();
        // The backend has to be in place before the app is built. The string it fills is declared
        // before the rig and so outlives it, and the file path is captured by value because the
        // options are gone by the time a sound plays.
        options.adjust = [&atLever](game::AppOptions& a) {
            auto audio = std::make_unique<WatchedAudio>();
            audio->onPlay = [&atLever, file = a.folders.documents + "/playerInfo.txt"](const std::string& cue) {
                if (endsWith(cue, "gacha_play.mp3")) atLever = testsupport::readFile(file);
            };
            a.audioBackend = std::move(audio);
        };
        Rig r(money, std::move(options));
        r.tapMachine();
        const auto ids = r.owned();
        ASSERT_EQ(ids.size(), 1u);
        const json saved = r.record();
        EXPECT_EQ(saved["money"], money - 1000) << "1000 leaves 0, 1500 leaves 500";
        EXPECT_EQ(saved["gacha_data"][ids[0] - 1], 1) << "an app closed now finds the card owned";
        ASSERT_EQ(r.played("gacha_play.mp3"), 1);
        // Parsing with exceptions off turns unreadable text into a discarded value, which fails
        // the comparison instead of throwing out of the test.
        EXPECT_EQ(json::parse(atLever, nullptr, false), saved) << "saved before the lever moves";
        // No time has been advanced since the tap, so the lever has had no frame in which to turn.
        EXPECT_DOUBLE_EQ(r.gacha->view.lever->rotation, 0);
    }
}

TEST(Gacha, AnOwnedCardDrawnAgainKeepsItsFlagAndStillCosts) {
    Rig r;
    // With every card owned, whichever one is drawn is a repeat, so the test does not depend on
    // the random draw.
    r.app().playerInfoData["gacha_data"] = json(std::vector<int>(100, 1));
    r.tapMachine();
    EXPECT_EQ(r.owned().size(), 100u);
    EXPECT_EQ(r.record()["money"], 6000);
    // The flag stays at 1 and does not count copies. The flags were set only in memory, so finding
    // them on disk also shows that the draw saved the whole record.
    EXPECT_EQ(r.record()["gacha_data"], json(std::vector<int>(100, 1)));
}

TEST(Gacha, BelowOneThousandYenTheMachineOffersTheDiceGame) {
    // One below the price, the highest amount that must still be refused.
    Rig r(999);
    const std::string before = testsupport::readFile(r.t.documents("playerInfo.txt"));
    r.tapMachine();
    const auto alerts = r.app().systemUI.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "お小遣い");
    EXPECT_EQ(alerts[0].message, "お小遣いが足りません。ゲームをしてお小遣いを増やしますか？");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"はい", "いいえ"}));
    EXPECT_EQ(testsupport::readFile(r.t.documents("playerInfo.txt")), before) << "a refused draw changes nothing";
    EXPECT_TRUE(r.owned().empty());
    // Longer than the whole animation, which has reached the home screen by 2530 ms, so a draw
    // started by mistake would have changed the scene by now.
    r.app().runtime.advance(3000);
    EXPECT_EQ(r.app().sceneNavigator.currentSceneName(), GachaScene::kPath) << "nothing moves";

    // Buttons count from 1, so this is はい, the answer that leads to the charge scene.
    r.app().systemUI.clickAlert(alerts[0].id, 1);
    EXPECT_EQ(r.app().sceneNavigator.currentSceneName(), game::ChargeScene::kPath);
}

TEST(Gacha, TheMachineTakesOneTapPerVisit) {
    Rig r;
    r.tapMachine();
    // The animation is still running at this point, so the second tap falls on the same visit and
    // the same machine.
    r.app().runtime.advance(1000);
    r.tapMachine();
    EXPECT_EQ(r.owned().size(), 1u);
    EXPECT_EQ(r.app().playerInfoData["money"], 6000);
    EXPECT_EQ(r.played("gacha_play.mp3"), 1);
}

TEST(Gacha, TheAnimationRunsOnItsTimelineThenTheCardLiesOverHome) {
    Rig r;
    auto& app = r.app();
    auto& view = r.gacha->view;
    r.tapMachine();
    const int id = r.owned().at(0);
    // Just past 400 ms, when the lever's turn has ended. The later steps advance by differences,
    // so the numbers before each minus sign read as milliseconds since the tap.
    app.runtime.advance(401);
    EXPECT_DOUBLE_EQ(view.lever->rotation, 150);
    EXPECT_FALSE(view.objs.window);
    app.runtime.advance(1185 - 401);
    ASSERT_TRUE(view.objs.window) << "the fall starts when the rocking ends at 1180 ms";
    EXPECT_EQ(r.played("shake.mp3"), 1);
    EXPECT_EQ(r.played("get.mp3"), 1);
    // At 1600 ms the opening capsule and the white cover both exist, but the cover is still fully
    // transparent.
    app.runtime.advance(1600 - 1185);
    ASSERT_TRUE(view.objs.opening);
    ASSERT_TRUE(view.objs.white);
    EXPECT_DOUBLE_EQ(view.objs.white->alpha, 0) << "white from 1780 ms";
    app.runtime.advance(2190 - 1600);
    EXPECT_DOUBLE_EQ(view.objs.white->alpha, 1);
    EXPECT_FALSE(view.objs.window) << "the exit window goes once the screen is white";
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), GachaScene::kPath);
    EXPECT_FALSE(app.card_view.last());

    // By 2530 ms the scene has changed and the pop-up shows the very card that was marked as owned
    // at the tap.
    app.runtime.advance(2530 - 2190);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    auto popup = app.card_view.last();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->fields["card"], id);
    ASSERT_TRUE(r.home && r.home->group);
    // Later children of the stage are drawn over earlier ones, so the order in this list tells
    // which of the two lies on top.
    const auto& stage = app.screen.stage().children();
    auto homeAt = std::find(stage.begin(), stage.end(), r.home->group);
    auto popupAt = std::find(stage.begin(), stage.end(), popup);
    EXPECT_LT(homeAt, popupAt) << "the pop-up is built after the home screen, on top of it";
    EXPECT_FALSE(view.group) << "the gacha screen is gone";
    app.runtime.advance(500);
    EXPECT_FALSE(popup->removed()) << "the pop-up stays until a tap";
}

// The rocking from 400 to 1180 ms after the tap: to 0 in 60 ms, then six
// swings out to 2 degrees and back, 60 ms each way, signs + - + + - +.
// Sampled every millisecond: each swing reaches its full angle, though the
// next step's timer comes before the swing's last frame.
TEST(Gacha, TheMachineRocksSixTimesToTwoDegreesWithItsSigns) {
    Rig r;
    auto& app = r.app();
    auto& body = r.gacha->view.body;
    r.tapMachine();
    const double tap = app.runtime.now();
    std::vector<double> widest(6, 0.0);
    double largest = 0;
    for (int ms = 1; ms <= 1180; ms++) {
        app.runtime.advance(1);
        const double rotation = body->rotation;
        largest = std::max(largest, std::abs(rotation));
        // The rocking starts at 400 ms and first spends 60 ms going to 0, so 460 is where the
        // first swing begins.
        const double since = app.runtime.now() - tap - 460;  // the first swing starts at 460 ms
        // Six swings of 120 ms make 720; samples outside that span belong to no swing and would
        // index past the six entries.
        if (since < 0 || since >= 720) continue;
        // The swing is the whole number of 120 ms spans passed: at 250 ms, 250 / 120 gives index
        // 2, the third swing.
        double& w = widest[static_cast<std::size_t>(since / 120)];
        // Compared by size but stored with the sign, so a swing to the left is kept as -2 and the
        // order of signs can be checked.
        if (std::abs(rotation) > std::abs(w)) w = rotation;
    }
    EXPECT_EQ(widest, (std::vector<double>{2, -2, 2, 2, -2, 2}));
    EXPECT_EQ(largest, 2);
    EXPECT_EQ(body->rotation, 0) << "back at 0 when the capsule falls";
    EXPECT_TRUE(r.gacha->view.objs.window);
}

TEST(Gacha, TheCapsuleAndTheJingleFollowTheRarity) {
    struct Case {
        int id;  // a card of the project's catalogue
        int rare;
        const char* capsule;
        const char* jingle;
    };
    const std::vector<Case> cases = {{1, 1, "gacha/item1.png", "open1.mp3"},
                                     {51, 2, "gacha/item5.png", "open2.mp3"},
                                     {79, 3, "gacha/item6.png", "open3.mp3"},
                                     {100, 4, "gacha/item7.png", "open4.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Rig r;
        auto& app = r.app();
        ASSERT_EQ(app.gacha_model.getRare(c.id), c.rare);
        auto& view = r.gacha->view;
        bool done = false;
        // Started directly on the view, without a tap, so the card can be chosen instead of drawn.
        // The callback takes the place of what the scene does at the end.
        view.gachaAnimation(c.id, [&] { done = true; });
        // Just after the fall begins at 1180 ms, when the capsule exists but has not opened, so
        // the jingle must not have been heard yet.
        app.runtime.advance(1200);
        ASSERT_TRUE(view.objs.capsule);
        EXPECT_NE(view.objs.capsule->imagePath.find(c.capsule), std::string::npos) << view.objs.capsule->imagePath;
        EXPECT_NEAR(view.objs.capsule->height() * view.objs.capsule->yScale, 149, 1e-9) << "as high as the window";
        EXPECT_EQ(r.played(c.jingle), 0);
        app.runtime.advance(400);
        EXPECT_EQ(r.played(c.jingle), 1);
        EXPECT_NE(view.objs.opening->imagePath.find(c.capsule), std::string::npos);
        // Brings the total to 2600 ms, past the end of the animation, so the callback has run and
        // the capsule has grown to its full size.
        app.runtime.advance(1000);
        EXPECT_TRUE(done);
        EXPECT_NEAR(view.objs.opening->xScale, 3.5, 1e-9);
    }
}

TEST(Gacha, LeavingStopsTheAnimationAndItsMusic) {
    Rig r;
    auto& app = r.app();
    EXPECT_TRUE(app.sound.loopPlayer) << "the gacha music";
    r.tapMachine();
    // In the middle of the rocking, with timers and transitions still waiting to start the fall,
    // the opening and the pop-up.
    app.runtime.advance(900);
    app.sceneNavigator.changeScene(game::ChargeScene::kPath);
    // Runs past the moment when the pop-up would have come, so a timer that survived the change of
    // scene would show itself.
    app.runtime.advance(3000);
    EXPECT_FALSE(app.card_view.last()) << "the animation's end never comes";
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::ChargeScene::kPath);
    EXPECT_EQ(app.transitions.active(), 0u);
}

// The screen mid-animation, checked at a few pixels: the machine, its exit
// with the capsule of the drawn card's rarity, the background.
TEST(Gacha, ScreenshotMidAnimation) {
    Rig r;
    auto& app = r.app();
    r.tapMachine();
    // The draw is random, so the rarity is read back from the owned card after the tap and picks
    // the expected capsule colour below.
    const int rare = app.gacha_model.getRare(r.owned().at(0));
    // Between the start of the fall at 1180 ms and the white cover at 1780 ms, so the machine and
    // the capsule are both in view.
    app.runtime.advance(1500);  // the capsule bounces into the exit
    cardtest::Shot shot(app.screen, cardtest::screenshot("gacha_mid_animation"));
    ASSERT_TRUE(shot.ok && shot.surface);
    EXPECT_TRUE(cardtest::near(shot.at(470, 800), kMachine)) << "the machine";
    EXPECT_TRUE(cardtest::near(shot.at(320, 756), kCapsule[rare])) << "the capsule of rarity " << rare;
    EXPECT_TRUE(cardtest::near(shot.at(620, 1000), kGachaBg)) << "the background";
}

TEST(Gacha, EveryVisitIsOneDraw) {
    Rig r;
    auto& app = r.app();
    for (int visit = 1; visit <= 3; visit++) {
        SCOPED_TRACE(visit);
        r.tapMachine();
        app.runtime.advance(2600);
        ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
        EXPECT_EQ(app.playerInfoData["money"], 7000 - 1000 * visit);
        // The pop-up stays open until tapped, so it has to be closed before the next visit can be
        // checked for a new one.
        app.screen.tapAt(320, 600);  // the pop-up closes
        EXPECT_FALSE(app.card_view.last());
        app.sceneNavigator.changeScene(GachaScene::kPath);
        app.runtime.advance(300);
        // The count must be the same on each visit; pieces left from the visit before would raise
        // it. The rig's pointer was taken on the first visit and is used again here, so it relies
        // on the scene object living on between visits.
        EXPECT_EQ(r.gacha->view.item.size(), 17u) << "a fresh machine";
    }
}
