// The dice game's rules, turn by turn on the virtual clock: bets, guesses,
// continues and payouts, fever and its tickets, the rescue offer, retry,
// the two leaving confirmations, and a visit that leaves nothing behind.
// The game runs whole on the headless driver against a scripted server;
// each turn's dice are set before the guess, so a guess is right or wrong
// by construction.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/charge.h"
#include "Controller/home.h"
#include "Module/convert/convert.h"
#include "game_road.h"
#include "road_support.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/lib/Lib.h"
#include "Controller/playerInfo.h"

using game::ChargeScene;
using game::ChargeView;
using json = nlohmann::json;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using Alerts = std::vector<std::pair<std::string, std::string>>;

namespace {

// The same profile goes into the phone's userInfo.txt and into the server's register and init
// answers, so both sides agree on the account. Its two tickets match the start of Deal::tickets;
// change one and the other must follow, or the counts after a spend no longer agree.
const json kProfile = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};

// What a test changes in the server's behaviour while the game runs. The fields are atomic so that
// the test and the server's script may use them from different threads.
struct Deal {
    std::atomic<int> tickets{2};
    // The hold flags become an Answer's third field: the request is received and acted on, but its
    // answer stays back until server.release(). failSpend turns each spend into a 500 answer.
    std::atomic<bool> holdDeal{false}, holdSpend{false}, failSpend{false};
};

// The script keeps a reference to the Deal, so the Deal must outlive the server that runs it.
ScriptedServer::Script script(Deal& deal) {
    return [&deal](const Received& r, int) {
        if (r.path == "user/register.php" || r.path == "user/init.php")
            return Answer{200, json{{"result", "success"}, {"type", "register"}, {"profile", kProfile}}.dump()};
        if (r.path == "item/get_item.php")
            return Answer{200, json{{"result", "success"}, {"consume_count", 0}, {"deal_token", "deal-1"}}.dump(),
                          deal.holdDeal.load()};
        if (r.path == "item/consume_unmanaged.php") {
            // The failure returns before the count goes down, so a failed spend costs the server
            // no ticket however often it is repeated.
            if (deal.failSpend) return Answer{500, "{}"};
            // The next token is made from what is left: the first spend takes the count from 2 to
            // 1 and gives deal-9, the second gives deal-8. The token therefore tells which spend
            // was answered.
            const int left = --deal.tickets;
            return Answer{200,
                          json{{"result", "success"}, {"my_item", left}, {"next_deal_token", "deal-" + std::to_string(10 - left)}}
                              .dump(),
                          deal.holdSpend.load()};
        }
        // Paths without a case above, such as the ticket video's incentive/share.php, get a
        // default Answer.
        return Answer{};
    };
}

// A phone with an account, a player record and the dice game on screen.
struct Dice {
    // The order of these members matters: the server's script refers to deal, so deal is built
    // before the server and destroyed after it.
    Deal deal;
    ScriptedServer server{script(deal)};
    gameroad::Phone phone;
    game::HeadlessDriver* d = nullptr;

    // The account and the record are on disk before the launch, so the app starts as a known
    // player with this money. With enter false it stops at home, for a test that must change the
    // server's answers before the dice game sends its first request.
    explicit Dice(json record = {{"money", 1000}, {"tutorial", 1}}, bool enter = true) {
        testsupport::writeFile(phone.document("userInfo.txt"), kProfile.dump());
        phone.writePlayerRecord(record);
        d = &phone.launch(server.host(), nullptr, testsupport::contentPhone());
        app().sceneNavigator.registerScene("Controller.gacha", [](pf::SceneManager& m) { return m.newScene(); });
        d->wait(16);
        // The parameter hides the method of the same name, so the call needs this->.
        if (enter) this->enter();
    }
    game::App& app() { return d->app(); }
    // The cast is dereferenced unchecked, so the scene must already exist under its path. Tests
    // also call this after going home, to look at what the visit left behind.
    ChargeScene& scene() { return *std::dynamic_pointer_cast<ChargeScene>(app().scenes.scene(ChargeScene::kPath)); }
    ChargeView& view() { return scene().view; }
    std::string current() { return app().sceneNavigator.currentSceneName(); }
    double H() { return app().H; }
    double money() { return game::convert::memberNumber(app().playerInfoData, "money", 0); }
    // Reads the saved file, not the record in memory that money() reads. Comparing the two shows
    // that a change was written at once and not just kept in the app.
    double storedMoney() {
        return json::parse(testsupport::readFile(phone.document("playerInfo.txt")))["money"].get<double>();
    }
    Alerts alerts() { return roadtest::alerts(app()); }
    // Counts the requests the server has received on exactly this path, repeated attempts
    // included.
    int posted(const std::string& path) {
        int n = 0;
        for (const auto& r : server.received()) n += r.path == path;
        return n;
    }

    // From home through the dice-game zone.
    void enter() {
        // An ASSERT that fails here returns from enter() alone; the test that called it runs on
        // with the failure recorded. The zone tapped below exists on home, so the player must be
        // there first.
        ASSERT_EQ(current(), game::HomeScene::kPath);
        d->tap(470, H() / 2 + 370);
        d->wait(300);
        ASSERT_EQ(current(), ChargeScene::kPath);
    }
    void leave() {  // back, confirmed
        d->tap(40, 40);
        ASSERT_FALSE(app().systemUI.alerts().empty());
        // Alert buttons count from 1, and the second one leaves in both confirmations: やーめた from
        // Won, もどる from the other states.
        d->alert(2);
        d->wait(300);
    }
    void bet() { d->tap(app().W / 2, H() - 320); }
    // A guess that is right or wrong: the house shows 3 and 4, the player
    // 1 and 1 (so "low" is right), then the zone is tapped.
    void guess(bool right) {
        // The dice are thrown again by a timer, so they are set right before the tap, with no
        // clock step between. The house has 3 + 4 = 7 and the player 1 + 1 = 2: 2 is below 7, so
        // low wins and high loses.
        ChargeView& v = view();
        v.current_cp1 = 3;
        v.current_cp2 = 4;
        v.current_player1 = v.current_player2 = 1;
        if (right) d->tap(520, H() / 2 + 140);  // low
        else d->tap(520, H() / 2 - 150);        // high
    }
    void tapContinue() { d->tap(490, H() / 2 - 140); }
    void tapFinish() { d->tap(490, H() / 2 + 140); }
    // Retry and continue lie at the same point, so the group on show decides what the tap does:
    // continue after a right guess, retry after a loss. Finish likewise serves both groups.
    void tapRetry() { d->tap(490, H() / 2 - 140); }
    void tapTicket() { d->tap(app().W - 80, 40); }
    // A tap and an alert button that wait for no answer (one is held back).
    void tapNow(double x, double y) { app().screen.tapAt(x, y); }
    // While an answer is held back, tests use this with clickTopAlert() and runtime.advance()
    // instead of the driver's own calls, until server.release().
    void ticketNow() { tapNow(app().W - 80, 40); }
    // Right guesses with a continue after each, n continues in all.
    std::vector<double> streak(int n) {
        // Must start in a rolling turn and ends in one, since each continue throws again. The
        // prize is read after the continue because the right guess alone does not raise it.
        std::vector<double> prizes;
        for (int k = 0; k < n; k++) {
            guess(true);
            tapContinue();
            prizes.push_back(view().prize);
        }
        return prizes;
    }
    // A turn is being played only when the high and low zones are both shown and open to taps. The
    // first check covers a view whose zones are not built.
    bool rolling() { return view().hilow && view().hilow->isVisible && ChargeView::enabled(view().high); }
};

}  // namespace

// A bet takes 100 or the whole remainder, so 150 leaves 50 and 50 leaves 0. A player with 0 still
// gets a turn: having no money does not lock the game.
TEST(Charge, ABetCostsAHundredOrWhatIsLeftAndStartsATurn) {
    struct Case {
        double money, left;
    };
    for (const Case& c : {Case{150, 50}, Case{50, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.money);
        Dice g({{"money", c.money}, {"tutorial", 1}});
        ASSERT_TRUE(g.view().bet->isVisible);
        g.bet();
        EXPECT_EQ(g.money(), c.left);
        EXPECT_EQ(g.storedMoney(), c.left) << "saved at the bet";
        EXPECT_FALSE(g.view().bet->isVisible);
        EXPECT_TRUE(g.rolling()) << "the turn is played";
    }
}

TEST(Charge, ATableOfTurns) {
    // Each row: what the player does, then the prize and count after it.
    struct Step {
        const char* act;
        double prize;
        int count;
    };
    // The prize moves on the continue, not on the right guess: "right" repeats the numbers of the
    // row before, and "continue" takes 0 to 100 and then 100 to 200. A wrong guess puts prize and
    // count back to 0 at once, before the retry.
    const std::vector<Step> turns = {
        {"bet", 0, 0},      {"right", 0, 0},   {"continue", 100, 1}, {"right", 100, 1}, {"continue", 200, 1 + 1},
        {"wrong", 0, 0},    {"retry", 0, 0},   {"bet", 0, 0},        {"right", 0, 0},   {"continue", 100, 1},
        {"right", 100, 1},  {"finish", 100, 1},
    };
    Dice g({{"money", 1000}, {"tutorial", 1}});
    // With the offer allowed, the wrong guess could bring it up by chance, and the retry row would
    // then meet an alert instead of the lose group. The retry allows it again, which is harmless
    // here because no wrong guess follows.
    g.view().first_reward = false;  // no rescue offer in this table
    for (std::size_t i = 0; i < turns.size(); i++) {
        const Step& s = turns[i];
        SCOPED_TRACE(std::to_string(i) + " " + s.act);
        const std::string act = s.act;
        if (act == "bet") g.bet();
        else if (act == "right") g.guess(true);
        else if (act == "wrong") g.guess(false);
        else if (act == "continue") g.tapContinue();
        else if (act == "retry") g.tapRetry();
        else if (act == "finish") g.tapFinish();
        // Finish leaves the dice game, so its row is judged by the money and the alert below
        // instead.
        if (act != "finish") {
            EXPECT_EQ(g.view().prize, s.prize);
            EXPECT_EQ(g.view().prize_cnt, s.count);
        }
        g.d->wait(50);
    }
    // two bets of 100, then 100 paid
    EXPECT_EQ(g.money(), 900);
    EXPECT_EQ(g.storedMoney(), 900);
    EXPECT_EQ(g.alerts(), (Alerts{{"お小遣い", "はい、100円！大事に使うのよ"}}));
    EXPECT_EQ(g.app().systemUI.alerts()[0].buttons, std::vector<std::string>{"ミロウありがとう！"});
    g.d->wait(300);
    EXPECT_EQ(g.current(), game::HomeScene::kPath) << "the alert stays up over home";
    EXPECT_EQ(g.alerts().size(), 1u);
}

// The prize is still 0 after the first right guess, as only a continue raises it. Finishing there
// loses the bet, 1000 - 100 = 900, and a payout of 0 brings no alert.
TEST(Charge, ARightGuessFollowedAtOnceByFinishPaysNothing) {
    Dice g;
    g.bet();
    g.guess(true);
    ASSERT_TRUE(g.view().win->isVisible);
    g.tapFinish();
    g.d->wait(300);
    EXPECT_EQ(g.current(), game::HomeScene::kPath);
    EXPECT_TRUE(g.alerts().empty());
    EXPECT_EQ(g.money(), 900);
}

TEST(Charge, ContinuesDoubleAndInFeverQuadruple) {
    {
        Dice g;
        g.bet();
        // The first continue gives 100 and each later one doubles the prize.
        EXPECT_EQ(g.streak(6), (std::vector<double>{100, 200, 400, 800, 1600, 3200}));
    }
    {
        Dice g;
        g.bet();
        g.tapTicket();
        ASSERT_EQ(g.alerts(), (Alerts{{"フィーバー", "フィーバーチケット使ったら、お小遣いの上がり方が倍になるよ！使う？"}}));
        g.d->alert(1);
        ASSERT_EQ(g.view().fever_flg, 1);
        ASSERT_TRUE(g.view().feverGroup);
        // In fever the first continue gives 200, and each later one multiplies by four: 200, 800,
        // 3200.
        EXPECT_EQ(g.streak(3), (std::vector<double>{200, 800, 3200}));
    }
    {
        // A ticket used in Won with a prize of 100: the next continue gives 400.
        Dice g;
        g.bet();
        g.streak(1);
        g.guess(true);
        ASSERT_EQ(g.view().prize, 100);
        g.tapTicket();
        g.d->alert(1);
        // The factor is chosen at the continue, not at the guess: the guess was won before the
        // ticket was used, yet 100 becomes 400 and not 200.
        g.tapContinue();
        EXPECT_EQ(g.view().prize, 400);
    }
}

TEST(Charge, AWrongGuessEndsFeverWithoutAnOfferAndTheNextContinueDoubles) {
    Dice g;
    g.bet();
    g.tapTicket();
    g.d->alert(1);
    g.streak(2);  // 200, 800
    g.guess(false);
    EXPECT_EQ(g.view().fever_flg, 0);
    EXPECT_FALSE(g.view().feverGroup) << "the fever display goes";
    EXPECT_TRUE(g.alerts().empty()) << "no rescue offer in fever";
    EXPECT_TRUE(g.view().lose_group->isVisible);
    EXPECT_EQ(g.view().prize, 0);
    g.tapRetry();
    g.bet();
    g.view().first_reward = false;
    g.streak(1);
    g.guess(true);
    g.tapContinue();
    // The streak's continue gave 100 and this one gives 200. Had fever outlived the loss, the two
    // would have been 200 and 800.
    EXPECT_EQ(g.view().prize, 200) << "doubling again";
}

TEST(Charge, TheRescueOfferComesAfterSixContinuesOnceUntilARetryAcrossVisits) {
    Dice g({{"money", 5000}, {"tutorial", 1}});
    g.bet();
    // Six continues make the offer certain. With a shorter streak it comes by chance, and the test
    // could not rely on it.
    g.streak(6);
    ASSERT_EQ(g.view().prize_cnt, 6);
    g.guess(false);
    ASSERT_EQ(g.alerts(), (Alerts{{"ミロウチャ〜ンス！", "いま動画を最後までみるなら、ミロウ今の負けをなかったコトにしてあげるよ？"}}));
    EXPECT_EQ(g.app().systemUI.alerts()[0].buttons, (std::vector<std::string>{"見る！", "負けを認める"}));
    // Showing the offer uses it up, whichever button is chosen later.
    EXPECT_FALSE(g.view().first_reward);
    EXPECT_FALSE(g.view().win->isVisible);
    EXPECT_FALSE(g.view().lose_group->isVisible) << "neither group while the offer decides";
    // "見る！": the video, and its reward undoes the loss with the streak kept
    g.d->alert(1);
    EXPECT_EQ(g.scene().video.pending, "rescue");
    EXPECT_TRUE(g.app().lib.loadingModalGroup());
    // The test plays the ad's part: this event is what a video watched to its end sends.
    g.app().ads.dispatchEvent(json{{"name", "reward"}});
    EXPECT_EQ(g.alerts(), (Alerts{{"視聴完了", "ゲームを続行します。"}}));
    g.d->alert(1);
    EXPECT_TRUE(g.view().win->isVisible);
    EXPECT_TRUE(g.view().judgePicture->imagePath.find("lose_image.png") != std::string::npos)
        << "the lose picture stays";
    // Six continues made 3200, and the rescue returns to Won with that prize untouched, so the
    // continue below gives 6400.
    EXPECT_EQ(g.view().prize, 3200);
    g.tapContinue();
    EXPECT_EQ(g.view().prize, 6400);

    // No second offer until a retry: a wrong guess loses at once, also at
    // the next visits, even after a streak that would bring the offer.
    g.guess(false);
    EXPECT_TRUE(g.alerts().empty());
    EXPECT_TRUE(g.view().lose_group->isVisible);
    g.tapFinish();  // pays nothing
    g.d->wait(300);
    EXPECT_TRUE(g.alerts().empty());
    for (int visit = 0; visit < 4; visit++) {
        SCOPED_TRACE(visit);
        g.enter();
        g.bet();
        // The count is set by hand to the length that makes an offer certain. No offer can then
        // only mean that it is used up, and not that chance withheld it.
        g.view().prize_cnt = 6;
        g.guess(false);
        ASSERT_TRUE(g.alerts().empty());
        g.tapFinish();
        g.d->wait(300);
    }
    g.enter();
    // A retry allows an offer again.
    g.view().first_reward = false;
    g.bet();
    g.guess(false);
    g.tapRetry();
    // The retry is what allows the next offer; finishing and coming back did not.
    EXPECT_TRUE(g.view().first_reward);
    g.bet();
    g.streak(6);
    g.guess(false);
    EXPECT_EQ(g.alerts().size(), 1u);
    // "負けを認める": lost, prize and count 0
    g.d->alert(2);
    EXPECT_TRUE(g.view().lose_group->isVisible);
    EXPECT_TRUE(ChargeView::enabled(g.view().retry));
    EXPECT_EQ(g.view().prize, 0);
    EXPECT_EQ(g.view().prize_cnt, 0);
}

// Without continues the offer hangs on chance alone. At one in three, 300 losses bring about 100
// offers with a standard deviation near 8, so the margin of 40 is almost five deviations and a
// chance failure is very rare.
TEST(Charge, AnOfferComesAboutOnceInThreeWrongGuessesBeforeAStreak) {
    Dice g({{"money", 100000}, {"tutorial", 1}});
    int offers = 0;
    const int n = 300;
    for (int k = 0; k < n; k++) {
        g.bet();
        g.guess(false);
        if (!g.alerts().empty()) {
            offers++;
            // The offer has to be refused before the retry, because the lose group with its retry
            // zone is shown only after that. The retry then allows an offer for the next round.
            g.d->alert(2);
        }
        g.tapRetry();
    }
    EXPECT_GT(offers, n / 3 - 40);
    EXPECT_LT(offers, n / 3 + 40);
}

// After a failed video the game sits between Won and Lost: neither group is shown and continue is
// closed. The back button still works and is the player's way out.
TEST(Charge, ARescueVideoThatFailsStallsAndBackAsksForALoss) {
    Dice g;
    g.bet();
    g.streak(6);
    g.guess(false);
    g.d->alert(1);
    g.app().ads.dispatchEvent(json{{"name", "failed"}});
    EXPECT_FALSE(g.view().win->isVisible);
    EXPECT_FALSE(g.view().lose_group->isVisible);
    EXPECT_FALSE(ChargeView::enabled(g.view().continue_));
    g.d->tap(40, 40);
    // The prize is still unpaid and this is not Won, so back asks the question for leaving with
    // nothing.
    EXPECT_EQ(g.alerts(), (Alerts{{"もどる", "前のページに戻るとお小遣いはもらえないけどいいの？"}}));
    // a late reward of the rescue still brings the game back
    g.d->alert(1);  // ゲームを続ける
    // The failure did not cancel the pending rescue, so a reward that comes later still counts.
    // The win group returns once its alert is closed.
    g.app().ads.dispatchEvent(json{{"name", "reward"}});
    g.d->alert(1);
    EXPECT_TRUE(g.view().win->isVisible);
}

TEST(Charge, BackAsksFirstAndPaysOnlyFromWon) {
    {
        // In Won: "ゲームをやめるの？"; "続ける" stays, "やーめた" pays and goes home.
        Dice g;
        g.bet();
        g.streak(1);
        g.guess(true);
        g.d->tap(40, 40);
        EXPECT_EQ(g.alerts(), (Alerts{{"もどる", "ゲームをやめるの？"}}));
        EXPECT_EQ(g.app().systemUI.alerts()[0].buttons, (std::vector<std::string>{"続ける", "やーめた"}));
        g.d->alert(1);
        EXPECT_EQ(g.current(), ChargeScene::kPath);
        g.d->tap(40, 40);
        // Dismissing the alert is a third outcome besides its two buttons, and must neither leave
        // nor pay.
        g.app().systemUI.cancelAlert(g.app().systemUI.alerts()[0].id);  // dismissed: nothing
        EXPECT_EQ(g.current(), ChargeScene::kPath);
        g.d->tap(40, 40);
        g.d->alert(2);
        g.d->wait(300);
        EXPECT_EQ(g.current(), game::HomeScene::kPath);
        // 1000 less the bet of 100, plus the prize of 100 from one continue.
        EXPECT_EQ(g.money(), 1000);
        EXPECT_EQ(g.alerts(), (Alerts{{"お小遣い", "はい、100円！大事に使うのよ"}}));
    }
    for (const char* state : {"Betting", "Rolling", "Lost"}) {
        SCOPED_TRACE(state);
        Dice g;
        // Keeps the Lost case from landing in the rescue offer, where neither group is shown.
        g.view().first_reward = false;
        if (std::string(state) != "Betting") g.bet();
        if (std::string(state) == "Lost") g.guess(false);
        g.d->tap(40, 40);
        EXPECT_EQ(g.alerts(), (Alerts{{"もどる", "前のページに戻るとお小遣いはもらえないけどいいの？"}}));
        EXPECT_EQ(g.app().systemUI.alerts()[0].buttons, (std::vector<std::string>{"ゲームを続ける", "もどる"}));
        g.d->alert(2);
        g.d->wait(300);
        EXPECT_EQ(g.current(), game::HomeScene::kPath);
        EXPECT_TRUE(g.alerts().empty()) << "nothing paid";
    }
}

// The house is fixed at 7 and just the player's dice are thrown again, so a throw that makes 7
// must never be left standing. A tie would make neither high nor low right.
TEST(Charge, ThePlayersSumNeverEqualsTheHouses) {
    Dice g;
    g.bet();
    ChargeView& v = g.view();
    v.current_cp1 = 3;
    v.current_cp2 = 4;
    // Indexed by the sum itself; two dice reach 12 at most, hence 13 places.
    std::vector<int> seen(13, 0);
    for (int k = 0; k < 3000; k++) {
        g.app().runtime.advance(ChargeView::kRethrowMs);
        ASSERT_NE(v.current_player1 + v.current_player2, 7);
        seen[static_cast<std::size_t>(v.current_player1 + v.current_player2)]++;
    }
    // The lowest and highest sums and both neighbours of 7 must turn up, so leaving out the tie
    // has not cut away other throws.
    for (int sum : {2, 6, 8, 12}) EXPECT_GT(seen[static_cast<std::size_t>(sum)], 0) << sum;
    // the faces on screen are the throw
    EXPECT_TRUE(v.dice[2]->children()[static_cast<std::size_t>(v.current_player1 - 1)]->isVisible);
}

// Entering changes review from 0 to 1 at stage 3. Stage 2 leaves it at 0, and a review that is
// already 2 is not overwritten.
TEST(Charge, EnteringWithReviewZeroAtStageThreeSetsReview) {
    struct Case {
        int review, stage, after;
    };
    for (const Case& c : {Case{0, 3, 1}, Case{0, 2, 0}, Case{2, 3, 2}}) {
        SCOPED_TRACE(std::to_string(c.review) + "/" + std::to_string(c.stage));
        Dice g({{"money", 1000}, {"tutorial", 1}, {"review", c.review}, {"play_stage", c.stage}});
        EXPECT_EQ(g.app().playerInfoData["review"], c.after);
    }
}

TEST(Charge, ATicketWithoutTicketsAlertsAndSpendsNothing) {
    Dice g;
    // Set after the launch, because the profile brings two tickets. The server still counts two,
    // so it is the game's own count that refuses the spend, before any request.
    g.app().userInfoData["item"] = 0;
    g.bet();
    g.tapTicket();
    EXPECT_EQ(g.alerts(), (Alerts{{"☆チケット☆", "チケットがありません。まずは動画を見てチケットを集めましょう！！"}}));
    EXPECT_EQ(g.app().systemUI.alerts()[0].buttons, std::vector<std::string>{"閉じる"});
    g.d->alert(1);
    EXPECT_EQ(g.view().fever_flg, 0);
    EXPECT_EQ(g.posted("item/consume_unmanaged.php"), 0);
}

TEST(Charge, PrizeAndMoneySaturateAtTheLargestExactWholeNumberAndShowWhole) {
    EXPECT_EQ(ChargeScene::raise(0, false), 100);
    EXPECT_EQ(ChargeScene::raise(0, true), 200);
    // Doubling 6e15 gives 1.2e16, above 9007199254740991, the largest whole number up to which a
    // double holds every whole number exactly. The result stops there; 3e15 times four in fever
    // does the same.
    EXPECT_EQ(ChargeScene::raise(6e15, false), ChargeScene::kMaxExact);
    EXPECT_EQ(ChargeScene::raise(3e15, true), ChargeScene::kMaxExact);
    EXPECT_EQ(ChargeScene::paid(9e15, 9e15), ChargeScene::kMaxExact);
    // paid() also takes the bet, as a negative amount, and stops at 0: 50 - 100 gives 0.
    EXPECT_EQ(ChargeScene::paid(50, -100), 0);

    Dice g({{"money", 9007199254740000.0}, {"tutorial", 1}});
    g.bet();
    // The 47th continue reaches about 7.04e15 and the 48th would pass the limit, so the remaining
    // ones show that the prize stays put once it is there.
    for (int k = 0; k < 60; k++) {
        g.guess(true);
        g.tapContinue();
    }
    EXPECT_EQ(g.view().prize, ChargeScene::kMaxExact) << "never wraps or rounds past it";
    EXPECT_EQ(g.view().prize_disp->inner->children().size(), 16u) << "the prize counter shows all 16 digits";
    g.guess(true);
    g.tapFinish();
    EXPECT_EQ(g.alerts(), (Alerts{{"お小遣い", "はい、9007199254740991円！大事に使うのよ"}}));
    EXPECT_EQ(g.money(), ChargeScene::kMaxExact);
    // The file must hold all the digits; an exponent or a rounded number would lose money at the
    // next start.
    EXPECT_EQ(testsupport::readFile(g.phone.document("playerInfo.txt")).find("9007199254740991") != std::string::npos, true);
    g.d->wait(300);
    // home's money counter shows the amount whole
    auto& home = *std::dynamic_pointer_cast<game::HomeScene>(g.app().scenes.scene(game::HomeScene::kPath));
    ASSERT_TRUE(home.view.money);
    const auto& digits = home.view.money->inner->children();
    ASSERT_EQ(digits.size(), 16u);
    EXPECT_NE(digits.back()->imagePath.find("number/1.png"), std::string::npos);
}

// One spend at a time, and none before the deal is known.
TEST(Charge, ASecondSpendWhileOneIsOnItsWaySpendsNothingAndSaysWhy) {
    Dice g;
    g.deal.holdSpend = true;
    g.bet();
    g.ticketNow();
    g.app().systemUI.clickTopAlert(1);
    g.app().runtime.advance(20);
    ASSERT_TRUE(g.scene().spending);
    // The ticket leaves the count in memory as soon as the spend is sent, without waiting for the
    // answer.
    ASSERT_EQ(g.app().userInfoData["item"], 1);
    g.ticketNow();
    g.app().systemUI.clickTopAlert(1);
    EXPECT_EQ(g.alerts(), (Alerts{{"フィーバー", "いまチケットを使っているところだよ。終わるまで待ってね。"}}));
    EXPECT_EQ(g.app().userInfoData["item"], 1) << "nothing taken in memory";
    g.server.release();
    g.d->wait(50);
    EXPECT_FALSE(g.scene().spending);
    EXPECT_EQ(g.posted("item/consume_unmanaged.php"), 1) << "nothing posted for the second";
    // One spend leaves the server with one ticket, hence 10 - 1. A second spend that got through
    // would have given deal-8.
    EXPECT_EQ(g.scene().deal_token, "deal-9");
    EXPECT_EQ(g.view().ticket_num->inner->children().size(), 1u);
    EXPECT_NE(g.view().ticket_num->inner->children()[0]->imagePath.find("number/1.png"), std::string::npos);
}

TEST(Charge, ASpendBeforeTheDealAnswerSpendsNothingAndSaysWhy) {
    Dice g({{"money", 1000}, {"tutorial", 1}}, false);
    // Must be set before the dice game is entered, since entering is what asks for the deal.
    g.deal.holdDeal = true;
    g.tapNow(470, g.H() / 2 + 370);
    g.app().runtime.advance(300);  // the deal answer is held
    ASSERT_EQ(g.current(), ChargeScene::kPath);
    g.tapNow(g.app().W / 2, g.H() - 320);  // bet
    g.ticketNow();
    g.app().systemUI.clickTopAlert(1);
    EXPECT_EQ(g.alerts(), (Alerts{{"フィーバー", "チケットの準備がまだできていないよ。少し待ってからもう一度使ってね。"}}));
    EXPECT_EQ(g.view().fever_flg, 0);
    EXPECT_EQ(g.app().userInfoData["item"], 2);
    g.server.release();
    g.d->wait(50);
    // The refused spend is not kept for later: the deal is known by now, and still nothing is
    // posted.
    EXPECT_EQ(g.posted("item/consume_unmanaged.php"), 0);
    EXPECT_EQ(g.scene().deal_token, "deal-1");
}

TEST(Charge, ASpendWhoseDealFileCannotBeWrittenIsNotPosted) {
    // The game is entered first, so the deal is already known and the missing file is the one
    // thing that stops the spend.
    Dice g;
    // The deal folder is a file: no deal file can be written in it.
    std::filesystem::remove_all(g.phone.document("deal"));
    testsupport::writeFile(g.phone.document("deal"), "not a folder");
    g.bet();
    g.tapTicket();
    g.d->alert(1);
    EXPECT_EQ(g.alerts(), (Alerts{{"フィーバー", "チケットを使えなかったよ。端末の空き容量を確かめてから、もう一度使ってね。"}}));
    // The deal file has to be written before the ticket is taken and the request sent. A failed
    // write therefore leaves tickets, fever and server as they were.
    EXPECT_EQ(g.app().userInfoData["item"], 2) << "the ticket is not taken";
    EXPECT_EQ(g.view().fever_flg, 0);
    // Gives a request time to arrive; without the wait the count of 0 would prove little.
    g.d->wait(50);
    EXPECT_EQ(g.posted("item/consume_unmanaged.php"), 0);
}

TEST(Charge, TheTutorialShowsTwoPicturesOnceAndThenTheNativeAd) {
    Dice g({{"money", 1000}, {"tutorial", 0}});
    ChargeView& v = g.view();
    ASSERT_TRUE(v.tutorial);
    const auto pictures = v.tutorial->children();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_TRUE(pictures[0]->isVisible);
    EXPECT_FALSE(pictures[1]->isVisible);
    EXPECT_TRUE(gameroad::adAsked(g.app(), "game_nativead").is_null()) << "not during the tutorial";
    g.d->tap(320, 600);
    EXPECT_FALSE(pictures[0]->isVisible);
    EXPECT_TRUE(pictures[1]->isVisible);
    // The tutorial has to swallow its taps, or one could reach the game beneath and cost a bet.
    EXPECT_EQ(g.money(), 1000) << "the taps went no further";
    g.d->tap(320, 600);
    EXPECT_FALSE(v.tutorial);
    EXPECT_EQ(g.app().playerInfoData["tutorial"], 1);
    // The ad is checked on a second visit, which finds tutorial at 1 and so starts without the
    // pictures.
    g.leave();
    g.enter();
    EXPECT_FALSE(g.view().tutorial);
    EXPECT_EQ(gameroad::adAsked(g.app(), "game_nativead"),
              (json{{"x", 20}, {"y", 125}, {"width", 600}, {"height", 500}, {"service", "nend"}}));
}

// Leaving in the middle of everything leaves nothing of the dice game on
// screen or running; the next visit runs one banner cycle.
TEST(Charge, LeavingLeavesNothingAndReenteringRunsOneBannerCycle) {
    Dice g({{"money", 1000}, {"tutorial", 0}});
    ChargeView& v = g.view();
    g.d->tap(320, 600);  // the tutorial's first picture; the second stays
    ASSERT_TRUE(v.tutorial);
    v.tutorial->children()[1]->isVisible = false;  // let the game beneath take taps
    g.bet();
    g.tapTicket();
    g.d->alert(1);
    // Lets the spend's answer come in, so that leaving is not mixed with a request under way.
    g.d->wait(50);
    g.guess(true);  // judge picture and fever
    g.tapContinue();
    ASSERT_TRUE(v.feverGroup);
    ASSERT_TRUE(v.diceTimer);
    const pf::TimerId rethrow = v.diceTimer;
    // These pointers keep the objects alive after the view drops its own, so each can still be
    // asked whether it is on stage.
    pf::ObjectPtr tutorial = v.tutorial, fever = v.feverGroup;
    // Called directly, so that a judge picture is surely up at the moment of leaving.
    g.view().judge("win");
    pf::ObjectPtr judge = v.judgePicture;
    g.leave();
    EXPECT_EQ(g.current(), game::HomeScene::kPath);
    EXPECT_FALSE(v.group);
    EXPECT_FALSE(tutorial->onStage()) << "the tutorial lies outside the screen's group and goes too";
    EXPECT_FALSE(fever->onStage());
    EXPECT_FALSE(judge->onStage());
    EXPECT_FALSE(g.app().runtime.isActive(rethrow));
    const auto p2 = v.current_player1;
    g.d->wait(1000);
    EXPECT_EQ(v.current_player1, p2) << "no re-throw after leaving";

    // Re-entering: one banner cycle, in 140 s steps (20 s in, 120 s away).
    g.enter();
    ChargeView& again = g.view();
    std::vector<double> slideIns;
    double last = again.reward->x;
    for (int ms = 0; ms < 700000; ms += 100) {
        g.app().runtime.advance(100);
        // A banner parked off screen sits at W + 200. The first step to the left from exactly
        // there marks the start of a slide-in, and later steps of the same slide do not count
        // again.
        if (again.reward->x < last && last == g.app().W + 200) slideIns.push_back(ms);
        last = again.reward->x;
    }
    ASSERT_GE(slideIns.size(), 4u);
    // Two cycles running side by side would add slide-ins between these and break the spacing. The
    // clock is sampled every 100 ms, which the tolerance of 200 allows for.
    for (std::size_t i = 1; i < slideIns.size(); i++) EXPECT_NEAR(slideIns[i] - slideIns[i - 1], 140000, 200) << i;
}

TEST(Charge, TheBannersTicketVideoGrantsATicket) {
    Dice g;
    g.bet();
    ChargeView& v = g.view();
    // Steps the clock until the banner rests at 360. The limit of 121 s is just over its 120 s
    // away, so a banner that never comes fails the next check instead of looping on.
    for (int ms = 0; ms < 121000 && v.reward->x != 360; ms += 100) g.app().runtime.advance(100);
    ASSERT_EQ(v.reward->x, 360);
    g.d->tap(v.reward->x + 100, v.reward->y + 110);
    EXPECT_EQ(g.scene().video.pending, "ticket");
    EXPECT_TRUE(g.rolling()) << "the dice go on";
    g.app().ads.dispatchEvent(json{{"name", "reward"}});
    g.d->wait(50);
    EXPECT_EQ(g.alerts(), (Alerts{{"", "チケットを手に入れました。"}}));
    EXPECT_EQ(g.posted("incentive/share.php"), 1);
    g.leave();
}

TEST(ChargeModel, RefillsOnePerEightSecondsUpToTheLimit) {
    testsupport::TestApp t;
    game::App& app = *t;
    app.playerInfo.init();
    game::ChargeModel model(app);
    std::vector<std::string> heard;
    // Records each event as name:objNum, so one comparison at the end covers order, number and
    // amounts. The lambda refers to the local list, and the listener is removed before that list
    // goes.
    auto l = game::makeListener([&](json& e) { heard.push_back(e["name"].get<std::string>() + ":" + e["objNum"].dump()); });
    model.addEventListener(l);
    app.playerInfoData["obj"] = 1;
    app.playerInfoData["objLimit"] = 4;
    app.runtime.setEpoch(1000);
    app.playerInfoData["recoveryTime"] = 1000 - 17;
    model.init();
    EXPECT_EQ(model.objLimit, 4);
    EXPECT_EQ(model.objNum, 3) << "17 s: two full 8 s steps";
    // The 17 s hold two steps of 8 s, and the odd second is dropped as recoveryTime moves to now.
    // The next refill therefore needs a full 8 s: still 3 after 7 s, then 4 after 8 s.
    EXPECT_EQ(app.playerInfoData["recoveryTime"], 1000);
    EXPECT_FALSE(model.running);
    model.startTimer();
    const pf::TimerId tick = model.tick;
    model.startTimer();
    EXPECT_EQ(model.tick, tick) << "one tick only";
    app.runtime.advance(7000);
    EXPECT_EQ(model.objNum, 3);
    app.runtime.advance(1000);
    EXPECT_EQ(model.objNum, 4);
    app.runtime.advance(1000);
    EXPECT_EQ(model.tick, 0u) << "stopped at the limit";
    // Already at the limit of 4, so the amount stays, but the finish event is still sent.
    model.fullCharge();
    EXPECT_EQ(heard, (std::vector<std::string>{"charge_model-init-finish:3", "charge_model-startTimerListener-finish:4",
                                               "charge_model-fullCharge-finish:4"}));
    EXPECT_EQ(app.playerInfoData["obj"], 4);
    model.removeEventListener(l);
}

// What a delivery in the shop does to the dice game: the overlay closes and
// the game starts afresh in Betting, with prize, count and fever reset and
// the rescue offer and the deal kept. From another scene it does nothing.
TEST(Charge, AReloadFromTheShopClosesItAndStartsTheGameAfresh) {
    Dice g;
    g.app().sceneNavigator.registerScene("Controller.shop", [](pf::SceneManager& m) { return m.newScene(); });
    g.bet();
    g.streak(2);
    g.tapTicket();
    g.d->alert(1);
    g.d->wait(50);
    // Set to false because a retry would make it true; only a value that was really carried over
    // passes the check after the reload.
    g.view().first_reward = false;
    ASSERT_EQ(g.view().fever_flg, 1);
    // Holding the old group keeps its address taken, so a different pointer after the reload is
    // surely a new object.
    const pf::ObjectPtr before = g.view().group;
    g.view().dispatchEvent(json{{"name", ChargeView::kTapEvent}, {"value", "shop"}});
    g.d->wait(300);
    ASSERT_TRUE(g.app().scenes.getOverlayName() == "Controller.shop");
    const json token = g.scene().deal_token;

    ASSERT_TRUE(g.app().reloadDiceGame) << "the shop's way to the reload";
    g.app().reloadDiceGame();
    g.d->wait(50);
    EXPECT_EQ(g.current(), ChargeScene::kPath);
    EXPECT_TRUE(g.app().scenes.getOverlayName().empty()) << "the shop closed";
    ChargeView& v = g.view();
    ASSERT_TRUE(v.group);
    EXPECT_NE(v.group, before) << "built afresh";
    EXPECT_TRUE(v.bet->isVisible);
    EXPECT_EQ(v.prize, 0);
    EXPECT_EQ(v.prize_cnt, 0);
    EXPECT_EQ(v.fever_flg, 0);
    EXPECT_FALSE(v.feverGroup);
    EXPECT_FALSE(v.first_reward) << "the rescue offer carries over";
    EXPECT_TRUE(g.scene().deal_token.is_string());

    g.leave();
    EXPECT_FALSE(g.scene().reload()) << "home is current: nothing";
    EXPECT_EQ(g.current(), game::HomeScene::kPath);
}

// A spend whose call is given up (the request layer's final alert) is over:
// another may follow once a new deal is known, never on the deal whose fate
// is unknown.
TEST(Charge, ASpendGivenUpEndsAndItsDealIsNotReused) {
    Dice g;
    g.deal.failSpend = true;
    g.bet();
    g.tapTicket();
    g.d->alert(1);
    ASSERT_TRUE(g.scene().spending);
    // On the virtual clock, the request layer gets up to 70 s to repeat the failing call and give
    // up; the loop ends as soon as its alert appears.
    for (int s = 0; s < 70 && g.app().systemUI.alerts().empty(); s++) g.d->wait(1000);
    ASSERT_EQ(g.app().systemUI.alerts().size(), 1u) << "the request layer's final alert";
    g.d->alert(1);
    EXPECT_FALSE(g.scene().spending);
    // The server may or may not have acted on the spend, so its deal is dropped. Using it again
    // could clash with a spend already made.
    EXPECT_TRUE(g.scene().deal_token.is_null());
    // Repeated attempts are counted too, so the later check looks for one more than this and not
    // for a fixed number.
    const int posts = g.posted("item/consume_unmanaged.php");
    g.tapTicket();
    g.d->alert(1);
    EXPECT_EQ(g.alerts(), (Alerts{{"フィーバー", "チケットの準備がまだできていないよ。少し待ってからもう一度使ってね。"}}));
    g.d->alert(1);
    g.leave();
    g.deal.failSpend = false;
    g.enter();  // a new deal
    // The script names every new deal deal-1, so the text alone does not show a new one; the null
    // seen before leaving does.
    EXPECT_EQ(g.scene().deal_token, "deal-1");
    g.bet();
    g.tapTicket();
    g.d->alert(1);
    g.d->wait(50);
    EXPECT_EQ(g.posted("item/consume_unmanaged.php"), posts + 1);
    EXPECT_FALSE(g.scene().spending);
}
