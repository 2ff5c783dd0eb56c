// The dice game's screen, charge_view: the table with the house's two dice
// (top) and the player's two (bottom), the money, prize and ticket
// counters, the high/low sign, the win and lose choices (continue / end),
// the bet layer, the judge picture, the fever display, the reward banner
// and, at the first visit, a two-picture tutorial.
//
// One view for the run. It also carries the turn (prize, count, fever,
// dice, the 100 ms re-throw) and the turn operations the scene calls:
// initDice starts a turn, roleDice throws the player's dice again and
// again (never the house's sum), showResult judges a guess, restart goes
// back to betting. Taps go out as
//     {name "charge_view-tapEventListener", value[, type]}.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/display/number.h"
#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "View/reward_banner.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;
class ChargeModel;

class ChargeView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "charge_view-tapEventListener";
    // Zone sizes (width, height) and the pictures' folder.
    static constexpr double kGuessW = 280, kGuessH = 200;
    static constexpr double kChoiceW = 240, kChoiceH = 200;
    static constexpr double kBackW = 190, kBackH = 130;
    static constexpr double kShareZone = 100;
    static constexpr double kRethrowMs = 100;
    static constexpr const char* kDir = "charge/";

    ChargeView(App& app, ChargeModel& charge_model);

    // Builds the screen when it is not built and returns its group;
    // otherwise nothing (null).
    pf::ObjectPtr create();
    // Removes the screen, the tutorial, the fever display and the judge
    // picture, and ends every timer (the re-throw and the banner's cycle
    // included) and every move.
    void destroy();

    // The turn operations (see above).
    void initDice();
    void roleDice();
    void showResult(const std::string& guess);
    void restart();
    // The rescue offer's losing side (and a wrong guess without an offer):
    // the lose group, "retry" and "finish", prize and count 0.
    void lose();
    // The win group with "continue" and "finish" (a right guess, a rescue).
    void showWin();

    void judge(const std::string& kind);
    void removeJudge();
    void fever();
    void removeFever();
    void showReward() { banner_.showReward(); }
    void hideReward() { banner_.hideReward(); }
    void showTutorial();
    void changeStatus();
    // The ticket counter refresh on "shop_model-consumeUnmanaged" and
    // "shop_model-share"; every other event changes nothing.
    void modelHandler(json& event);
    // A tap on a part that reports its value.
    bool tapEventListener(pf::TouchEvent& event);
    // The leaving confirmation.
    bool tapBack();

    // Enabling and disabling a hidden zone switches its hit-testability.
    static void enable(const pf::ObjectPtr& zone, bool on) {
        if (zone) zone->isHitTestable = on;
    }
    static bool enabled(const pf::ObjectPtr& zone) { return zone && zone->isHitTestable; }

    // --- the turn (the scene reads and writes these too) ---
    double prize = 0;
    int prize_cnt = 0;
    int fever_flg = 0;
    // True while a rescue offer may be made: at start, and again after a
    // retry; building the screen leaves it as it is.
    bool first_reward = true;
    int current_cp1 = 1, current_cp2 = 1;
    int current_player1 = 0, current_player2 = 0;  // 0: not thrown yet
    pf::TimerId diceTimer = 0;

    // --- display parts ---
    pf::ObjectPtr group;  // null while the screen is not built
    pf::ObjectPtr bg, image, ticket, contents, share_btn, twitter, line, shop;
    std::shared_ptr<NumberImage> money, prize_disp, ticket_num;
    std::array<pf::ObjectPtr, 4> dice;  // house 1, house 2, player 1, player 2
    pf::ObjectPtr hilow, high, low, win, lose_group, reward, finish, continue_, retry, bet, betPicture, back;
    pf::ObjectPtr judgePicture, feverGroup, tutorial;
    RewardBanner& banner() { return banner_; }

private:
    pf::ObjectPtr zone(double cx, double cy, double w, double h, const char* value, bool tapSound);
    pf::ObjectPtr diceGroup(double cx, double cy);
    void showFace(int which, int face);
    pf::ObjectPtr showHighLow();
    pf::ObjectPtr showEnd();
    void pulse(const pf::ObjectPtr& picture);
    void blink(const pf::ObjectPtr& effect, bool out);
    void grow(const pf::ObjectPtr& text, bool up);
    void offerRescue();

    App& app_;
    ChargeModel& charge_model_;
    Scope scope_;       // the screen's timers, moves, listeners and alerts (the banner has its own)
    Scope feverScope_;  // the fever display's loops ("the blinks")
    RewardBanner banner_;
};

}  // namespace game
