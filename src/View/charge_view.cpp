/*
 * Runs the screen of a dice game in which the player guesses whether their two dice total more or
 * less than the house's two. create() builds everything once under one group, and later steps
 * mostly show, hide or enable parts of it. Most taps change nothing here: they go out as kTapEvent
 * with the value of the zone touched. A turn runs from initDice(), which throws for the house and
 * starts the player's repeating throw, to showResult(), which compares the totals and leads to a
 * win, a loss or a rescue offer. restart() returns to the bet cover. Timers and tweens belong to
 * scopes that destroy() ends, and destroy() clears the handles so that create() can run again.
 */
#include "View/charge_view.h"

#include "App.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/shop_model.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/ads/ads.h"
#include "Plugin/anim/anim.h"
#include "platform/system_ui.h"
#include "platform/transition.h"
#include "Model/charge_model.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"

namespace game {

// The fever display has a scope of its own, so removeFever() can stop its endless tweens without
// ending the screen's listeners and the dice timer.
ChargeView::ChargeView(App& app, ChargeModel& charge_model)
    : app_(app), charge_model_(charge_model), scope_(app), feverScope_(app), banner_(app) {}

// A hidden tap zone centred on (cx, cy): it takes taps only while enabled
// (hit-testable), and starts disabled.
pf::ObjectPtr ChargeView::zone(double cx, double cy, double w, double h, const char* value, bool tapSound) {
    pf::ObjectPtr z;
    // With tapSound the shared helper makes the zone; without it a plain rectangle is used, which
    // needs its alpha set here.
    if (tapSound) {
        z = app_.display.createTapZone(group, cx - w / 2, cy - h / 2, w, h);
    } else {
        z = app_.display.createRect(group, cx - w / 2, cy - h / 2, w, h);
        z->alpha = app_.switches.HitTestAlha;
    }
    // The zone stays invisible even while enabled; only isHitTestable decides whether it gets
    // taps.
    z->isVisible = false;
    z->isHitTestable = false;
    z->fields["value"] = value;
    z->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    return z;
}

// Stacks the six faces on one spot, all hidden, and places the group at the die's centre. The
// loading order matters: showFace() takes the child at index 0 for face 1, so nothing else may be
// added to this group.
pf::ObjectPtr ChargeView::diceGroup(double cx, double cy) {
    auto g = app_.screen.newGroup(group.get());
    for (int face = 1; face <= 6; face++) {
        auto picture = app_.display.createCentredImage(
            g, app_.settings.ImgDir + kDir + "dice/" + std::to_string(face) + ".png", 0, 0);
        picture->isVisible = false;
    }
    g->x = cx;
    g->y = cy;
    return g;
}

// Shows face (1 to 6) on die `which` (0, 1 the house's; 2, 3 the player's);
// 0 hides the die's faces.
void ChargeView::showFace(int which, int face) {
    const auto& g = dice[static_cast<std::size_t>(which)];
    // destroy() empties the dice array, so a call after it ends here.
    if (!g) return;
    const auto& faces = g->children();
    for (std::size_t i = 0; i < faces.size(); i++) faces[i]->isVisible = static_cast<int>(i) + 1 == face;
}

void ChargeView::pulse(const pf::ObjectPtr& picture) {
    app_.anim.new_(picture);
    app_.anim.punipuni(picture, {.delay = 300});  // ends when the screen's group goes
}

// The high/low sign: HIGH with its top-left at the group's origin, "or"
// and LOW centred below it at heights 230 and 400.
pf::ObjectPtr ChargeView::showHighLow() {
    const std::string dir = app_.settings.ImgDir + kDir;
    auto g = app_.screen.newGroup(group.get());
    auto highPicture = app_.display.createImage(g, dir + "high.png", 0, 0);
    const double cx = highPicture->width() / 2;
    app_.display.createCentredImage(g, dir + "or.png", cx, 230);
    auto lowPicture = app_.display.createCentredImage(g, dir + "low.png", cx, 400);
    pulse(highPicture);
    pulse(lowPicture);
    // From here x and y place the middle of the whole sign, not the top left corner of HIGH.
    g->setReferencePoint(pf::ReferencePoint::Center);
    g->x = 500;
    g->y = app_.H / 2;
    g->isVisible = false;
    return g;
}

// One continue/end group: "continue" at the origin, "end" centred below it
// at height 300.
pf::ObjectPtr ChargeView::showEnd() {
    // Holds pictures only. The taps are taken by the separate zones continue_, retry and finish,
    // which create() adds later. It is called twice, giving a win and a loss a group each.
    const std::string dir = app_.settings.ImgDir + kDir;
    auto g = app_.screen.newGroup(group.get());
    auto more = app_.display.createImage(g, dir + "continue.png", 0, 0);
    auto end = app_.display.createCentredImage(g, dir + "end.png", more->width() / 2, 300);
    pulse(more);
    pulse(end);
    g->setReferencePoint(pf::ReferencePoint::Center);
    g->x = 480;
    g->y = app_.H / 2;
    g->isVisible = false;
    return g;
}

pf::ObjectPtr ChargeView::create() {
    // A second call while the screen is open builds nothing and returns null. Below, the order of
    // creation is also the stacking order, so moving a block changes what covers what and which
    // object gets a tap first.
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir, dir = img + kDir, tapSound = app_.settings.AudioDir + "put.mp3";
    auto tap = [this](pf::TouchEvent& e) { return tapEventListener(e); };
    group = app_.screen.newGroup(nullptr);

    bg = app_.display.createRect(group, 0, 0, W, H);
    bg->setFillColor(0, 0, 0);
    app_.display.swallowTaps(bg);
    image = app_.display.createImage(group, dir + "bg.jpg", 0, 0);

    money = app_.number.newImage(group, convert::memberNumber(app_.playerInfoData, "money", 0), img + "number",
                                 W / 2 + 200, H - 144);
    money->xScale = money->yScale = 0.7;
    prize_disp = app_.number.newImage(group, 0, img + "number", W / 2 + 70, 170);
    prize_disp->xScale = prize_disp->yScale = 0.7;

    ticket = app_.display.createImage(group, dir + "ticket.png", W - 142, 4);
    ticket->fields["value"] = "ticket";
    // A player without tickets can therefore still tap this spot and send the value "ticket".
    ticket->isHitTestable = true;  // also while the picture is hidden
    app_.display.setTapSound(ticket, tapSound);
    ticket->addTap(tap);
    const double item = convert::memberNumber(app_.userInfoData, "item", 0);
    ticket_num = app_.number.newImage(group, item, img + "number", 420, 46);
    ticket_num->xScale = ticket_num->yScale = 0.5;

    contents = app_.screen.newGroup(group.get());

    share_btn = app_.display.createImage(group, img + "share.png", 0, 0);
    share_btn->x = W - 100 - share_btn->width() / 2;
    share_btn->y = 225;
    share_btn->isVisible = false;
    // The button is placed by its top left corner, so its centre lies half its height below 225.
    // Each zone sits a quarter of the width from that centre: for a picture 120 wide, "twitter" is
    // centred at W - 70 and "line" at W - 130.
    const double shareX = W - 100, shareY = 225 + share_btn->height() / 2, quarter = share_btn->width() / 4;
    twitter = zone(shareX + quarter, shareY, kShareZone, kShareZone, "twitter", false);
    line = zone(shareX - quarter, shareY, kShareZone, kShareZone, "line", false);
    // These two zones take taps from the start, although the share picture itself begins hidden.
    enable(twitter, true);
    enable(line, true);

    shop = app_.display.createImage(group, dir + "shop.png", 0, 0);
    shop->x = 70 - shop->width() / 2;
    shop->y = 225;
    shop->isVisible = false;
    shop->fields["value"] = "shop";

    // Dice 0 and 1 are the house's in the upper part, 2 and 3 the player's in the lower;
    // showFace() and the throws depend on these indexes.
    dice[0] = diceGroup(280, 310);
    dice[1] = diceGroup(130, 420);
    dice[2] = diceGroup(280, 890);
    dice[3] = diceGroup(130, 790);

    hilow = showHighLow();
    high = zone(520, H / 2 - 150, kGuessW, kGuessH, "high", true);
    low = zone(520, H / 2 + 140, kGuessW, kGuessH, "low", true);
    win = showEnd();
    lose_group = showEnd();

    reward = banner_.create(group, tap);

    finish = zone(490, H / 2 + 140, kChoiceW, kChoiceH, "finish", true);
    // continue_ and retry cover the same place, so only one may be enabled at a time: showWin()
    // enables the first, lose() the second, and initDice() and restart() disable both.
    continue_ = zone(490, H / 2 - 140, kChoiceW, kChoiceH, "continue", true);
    retry = zone(490, H / 2 - 140, kChoiceW, kChoiceH, "retry", true);

    // The bet cover starts visible and lies over the table and its zones, so the game waits behind
    // it until initDice() hides it.
    bet = app_.screen.newGroup(group.get());
    auto dim = app_.display.createRect(bet, 0, 0, W, H);
    dim->setFillColor(0, 0, 0, 220);
    app_.display.swallowTaps(dim);
    betPicture = app_.display.createCentredImage(bet, dir + "bet.png", W / 2, H - 320);
    betPicture->fields["value"] = "bet";
    app_.display.setTapSound(betPicture, tapSound);
    betPicture->addTap(tap);

    // Created after the bet cover, so the way back also works while the cover is up.
    back = app_.display.createRect(group, 0, 0, kBackW, kBackH);
    back->alpha = app_.switches.HitTestAlha;
    back->isVisible = false;
    back->isHitTestable = true;
    back->addTap([this](pf::TouchEvent&) { return tapBack(); });

    prize = 0;
    prize_cnt = 0;
    fever_flg = 0;
    // These dice only dress the table for the opening; initDice() draws the house's throw again.
    current_cp1 = app_.runtime.randomInt(1, 6);
    current_cp2 = app_.runtime.randomInt(1, 6);
    showFace(0, current_cp1);
    showFace(1, current_cp2);
    showFace(2, 0);
    showFace(3, 0);

    changeStatus();
    dispatchEvent(json{{"name", "charge_view-created"}});
    auto handler = makeListener([this](json& e) { modelHandler(e); });
    // One handler serves both models; modelHandler() picks out its events by name. The scope drops
    // both subscriptions in destroy().
    scope_.listen(charge_model_, handler);
    scope_.listen(app_.shop_model, handler);
    if (item <= 0) ticket->isVisible = false;
    // The tutorial and the native ad exclude each other: the ad is asked for here only when the
    // player's tutorial value is not 0.
    if (convert::memberNumber(app_.playerInfoData, "tutorial", 0) == 0) {
        showTutorial();
    } else {
        app_.ads.show("game_nativead", {{"x", 20}, {"y", 125}, {"width", 600}, {"height", 500}, {"service", "nend"}});
    }
    return group;
}

void ChargeView::destroy() {
    // The listeners, the re-throw, the banner's cycle, the judge's moves and
    // the alert of a pending rescue offer end with the screen.
    scope_.end();
    banner_.destroy();
    // The fever group is a child of the screen's group, so it goes first, while its parent still
    // stands.
    removeFever();
    // The tutorial has a top-level group of its own, and removing the screen's group would leave
    // it standing.
    if (tutorial) app_.display.removeDisplayObject(tutorial);
    if (group) app_.display.removeDisplayObject(group);
    // A null group lets create() build again and makes the turn methods return early if something
    // still calls them.
    group = nullptr;
    tutorial = judgePicture = nullptr;
    bg = image = ticket = contents = share_btn = twitter = line = shop = nullptr;
    money = prize_disp = ticket_num = nullptr;
    dice = {};
    hilow = high = low = win = lose_group = reward = finish = continue_ = retry = bet = betPicture = back = nullptr;
    diceTimer = 0;
}

void ChargeView::changeStatus() {
    const json& record = app_.playerInfoData;
    // Each flag is true only for the value 1; a missing entry reads as 0 and gives false.
    dispatchEvent(json{{"name", "charge_view-changeStatus-finish"},
                       {"twitter", convert::memberNumber(record, "twitter", 0) == 1},
                       {"review", convert::memberNumber(record, "review", 0) == 1}});
}

bool ChargeView::tapEventListener(pf::TouchEvent& event) {
    // Without a target the event still goes out, with a null value, so listeners must accept null.
    json value = event.target ? event.target->fields.value("value", json()) : json();
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
    return true;
}

bool ChargeView::tapBack() {
    // The enabled continue zone serves as the sign of a won round awaiting its choice. In any
    // other state, also in the middle of a turn, the type is "lose".
    const bool won = enabled(continue_);
    const std::string type = won ? "win" : "lose";
    auto answer = scope_.guard([this, type](const pf::AlertEvent& e) {
        // In both alerts the second button is the one that leaves; the first button, or an alert
        // closed without a click, changes nothing. The type is the one found at the tap, not at
        // the answer.
        if (e.action == "clicked" && e.index == 2)
            dispatchEvent(json{{"name", kTapEvent}, {"value", "back"}, {"type", type}});
    });
    if (won) {
        app_.systemUI.showAlert("もどる", "ゲームをやめるの？", {"続ける", "やーめた"}, answer);
    } else {
        app_.systemUI.showAlert("もどる", "前のページに戻るとお小遣いはもらえないけどいいの？", {"ゲームを続ける", "もどる"},
                                answer);
    }
    return true;
}

// --- the turn -----------------------------------------------------------------

void ChargeView::initDice() {
    if (!group) return;
    // Clears the choices of the previous turn before the guess zones open, since both sets lie
    // over the same part of the screen.
    enable(continue_, false);
    enable(retry, false);
    enable(finish, false);
    win->isVisible = false;
    lose_group->isVisible = false;

    showFace(0, 0);
    showFace(1, 0);
    // The house must be drawn before roleDice() runs, because the player's throw is checked
    // against this total.
    current_cp1 = app_.runtime.randomInt(1, 6);
    current_cp2 = app_.runtime.randomInt(1, 6);
    showFace(0, current_cp1);
    showFace(1, current_cp2);

    bet->isVisible = false;
    hilow->isVisible = true;
    enable(high, true);
    enable(low, true);

    prize_disp->text(prize);
    money->text(convert::memberNumber(app_.playerInfoData, "money", 0));

    roleDice();
    removeJudge();
    // Counterpart of the reveal() in restart(): the ad is put away for the turn and comes back
    // with the bet cover.
    app_.ads.unreveal("game_nativead");
}

void ChargeView::roleDice() {
    if (!group) return;
    showFace(2, 0);
    showFace(3, 0);
    const int house = current_cp1 + current_cp2;
    // Draws again until the totals differ, so a turn can't end in a tie. With a house of 3 and 4,
    // a throw of 2 and 5 is rejected because both make 7. showResult() relies on this.
    do {
        current_player1 = app_.runtime.randomInt(1, 6);
        current_player2 = app_.runtime.randomInt(1, 6);
    } while (current_player1 + current_player2 == house);
    showFace(2, current_player1);
    showFace(3, current_player2);
    // Each throw schedules the next, so the dice keep changing until this timer is cancelled or
    // the scope ends. The dice values in force when showResult() is called decide the turn.
    diceTimer = scope_.performWithDelay(kRethrowMs, [this](const pf::TimerEvent&) { roleDice(); });
}

void ChargeView::showWin() {
    if (!group) return;
    // Unlike lose(), this leaves prize and prize_cnt alone, so the winnings carry into the next
    // turn.
    win->isVisible = true;
    enable(continue_, true);
    enable(finish, true);
}

void ChargeView::lose() {
    if (!group) return;
    lose_group->isVisible = true;
    enable(retry, true);
    enable(finish, true);
    // Only the counters are cleared here; the prize shown on screen follows at the next initDice()
    // or restart().
    prize = 0;
    prize_cnt = 0;
}

void ChargeView::showResult(const std::string& guess) {
    // The outcome describes the player's total: 9 for the house against 5 is "low", 5 against 9 is
    // "high". A tie would count as "high", but roleDice() rules it out.
    const std::string outcome = current_cp1 + current_cp2 > current_player1 + current_player2 ? "low" : "high";
    if (guess == outcome) {
        showWin();
        judge("win");
        return;
    }
    // A rescue is offered at most once until restart() sets first_reward again, and not during
    // fever. From a prize_cnt of 6 it is certain; below that, say at 2, it comes one time in
    // three. With an offer made, lose() waits for the answer, so the prize is still intact.
    if (prize_cnt >= 6 && first_reward && fever_flg == 0) {
        first_reward = false;
        offerRescue();
    } else if (app_.runtime.randomInt(1, 3) == 1 && first_reward && fever_flg == 0) {
        first_reward = false;
        offerRescue();
    } else {
        lose();
    }
    judge("lose");
    // Cleared only now, since the conditions above need to know whether this turn was played in
    // fever.
    fever_flg = 0;
    removeFever();
}

void ChargeView::offerRescue() {
    app_.systemUI.showAlert("ミロウチャ〜ンス！",
                            "いま動画を最後までみるなら、ミロウ今の負けをなかったコトにしてあげるよ？",
                            {"見る！", "負けを認める"}, scope_.guard([this](const pf::AlertEvent& e) {
                                // An alert closed without a click neither starts the video nor
                                // counts as accepting the loss.
                                if (e.action != "clicked") return;
                                if (e.index == 1)
                                    dispatchEvent(json{{"name", kTapEvent}, {"value", "reward-game"}});
                                else if (e.index == 2)
                                    lose();
                            }));
}

void ChargeView::restart() {
    // The counters are reset even when no screen is open; everything after the check needs the
    // group.
    prize = 0;
    prize_cnt = 0;
    if (!group) return;
    prize_disp->text(prize);
    money->text(convert::memberNumber(app_.playerInfoData, "money", 0));
    enable(continue_, false);
    enable(retry, false);
    enable(finish, false);
    win->isVisible = false;
    lose_group->isVisible = false;
    bet->isVisible = true;
    removeJudge();
    // Allows one rescue offer again for the new game.
    first_reward = true;
    app_.ads.reveal("game_nativead");
}

// --- the judge picture and the fever display ------------------------------------

void ChargeView::judge(const std::string& kind) {
    if (!group) return;
    // A picture still in place from an earlier verdict is replaced, not covered by a second one.
    if (judgePicture) app_.display.removeDisplayObject(judgePicture);
    judgePicture = app_.display.createCentredImage(group, app_.settings.ImgDir + kDir + kind + "_image.png", 60,
                                                   app_.H / 2 + 90);
    // Makes the picture swing about its foot instead of its middle.
    judgePicture->setReferencePoint(pf::ReferencePoint::BottomCenter);
    pf::TweenOptions turn;
    turn.time = 700;
    turn.rotation = 7;
    turn.easing = pf::Easing::OutElastic;
    scope_.to(judgePicture, turn);
    app_.sound.play(kind == "win" ? app_.sound.answer : app_.sound.bad);
}

void ChargeView::removeJudge() {
    if (!judgePicture) return;
    // The member is cleared before the slide starts. A judge() within these 400 ms then adds its
    // own picture and leaves this one to slide out, and a second removeJudge() finds nothing to
    // do.
    pf::ObjectPtr leaving = judgePicture;
    judgePicture = nullptr;
    pf::TweenOptions away;
    away.time = 400;
    away.rotation = 0;
    away.x = -200;
    away.easing = pf::Easing::InQuad;
    away.onComplete = [this](const pf::ObjectPtr& o) { app_.display.removeDisplayObject(o); };
    scope_.to(leaving, away);
}

void ChargeView::grow(const pf::ObjectPtr& text, bool up) {
    pf::TweenOptions t;
    t.time = 500;
    t.xScale = t.yScale = up ? 1.1 : 1.0;
    // Each finished half starts the opposite one, so the text swells to 1.1 and shrinks back once
    // a second until feverScope_ ends.
    t.onComplete = [this, up](const pf::ObjectPtr& o) { grow(o, !up); };
    feverScope_.to(text, t);
}

// Half of a 1400 ms blink: out to alpha 0, or back in to full.
void ChargeView::blink(const pf::ObjectPtr& effect, bool out) {
    pf::TweenOptions t;
    t.time = 700;
    t.alpha = out ? 0 : 1;
    t.onComplete = [this, out](const pf::ObjectPtr& o) { blink(o, !out); };
    feverScope_.to(effect, t);
}

void ChargeView::fever() {
    // A repeated call starts afresh, so there are never two sets of effects or tweens running.
    removeFever();
    if (!group) return;
    const std::string dir = app_.settings.ImgDir + kDir;
    feverGroup = app_.screen.newGroup(group.get());
    auto text = app_.display.createCentredImage(feverGroup, dir + "fever_text.png", 500, 120);
    grow(text, true);
    const std::array<pf::Point, 3> at = {pf::Point{280, 100}, pf::Point{120, 200}, pf::Point{530, 230}};
    for (std::size_t i = 0; i < at.size(); i++) {
        auto effect = app_.display.createCentredImage(feverGroup, dir + "fever_effect.png", at[i].x, at[i].y);
        // The three effects start blinking at 0, 500 and 1000 ms, which keeps them out of step in
        // their 1400 ms cycle. The later ones stand still until their turn.
        if (i == 0) blink(effect, true);
        else feverScope_.performWithDelay(500.0 * static_cast<double>(i), [this, effect](const pf::TimerEvent&) { blink(effect, true); });
    }
}

void ChargeView::removeFever() {
    // The tweens and timers stop before their objects are removed, so no callback starts a new
    // half on a picture that is gone. The scope is used again by the next fever().
    feverScope_.end();
    if (feverGroup) app_.display.removeDisplayObject(feverGroup);
    feverGroup = nullptr;
}

// --- the counter and the tutorial -----------------------------------------------

void ChargeView::modelHandler(json& event) {
    const std::string name = event.value("name", "");
    if (name != "shop_model-consumeUnmanaged" && name != "shop_model-share") return;
    const json answer = event.value("data", json::object());
    if (answer.is_object() && answer.value("result", json()) == "failure") {
        // Assigning by key throws on a JSON value such as an array or a number, so a record that
        // isn't an object is replaced first.
        if (!app_.userInfoData.is_object()) app_.userInfoData = json::object();
        app_.userInfoData["item"] = 0;
    }
    const double item = convert::memberNumber(app_.userInfoData, "item", 0);
    // The number and the picture have different sources. After a consume the digits show the
    // answer's my_item, or 0 without one, while the ticket's visibility follows the item count in
    // the user record. After a share both use the record.
    double shown = item;
    if (name == "shop_model-consumeUnmanaged")
        shown = answer.is_object() ? convert::memberNumber(answer, "my_item", 0) : 0;
    if (!group) return;
    ticket_num->text(shown);
    ticket->isVisible = item > 0;
}

void ChargeView::showTutorial() {
    const std::string dir = app_.settings.ImgDir + kDir;
    tutorial = app_.screen.newGroup(nullptr);
    auto first = app_.display.createImage(tutorial, dir + "tutorial1.png", 0, 0);
    auto second = app_.display.createImage(tutorial, dir + "tutorial2.png", 0, 0);
    // The second page lies above the first from the start and stays hidden until the first is
    // tapped.
    second->isVisible = false;
    // The handler is kept by the first page itself, so a strong pointer to that page would keep it
    // alive for good.
    std::weak_ptr<pf::DisplayObject> firstRef = first, secondRef = second;
    first->addTap([firstRef, secondRef](pf::TouchEvent&) {
        if (auto f = firstRef.lock()) f->isVisible = false;
        if (auto s = secondRef.lock()) s->isVisible = true;
        return true;
    });
    second->addTap([this](pf::TouchEvent&) {
        app_.display.removeDisplayObject(tutorial);
        // Cleared so that destroy() doesn't remove the same group again.
        tutorial = nullptr;
        // Set only at the tap on the second page; leaving the screen earlier does not mark the
        // tutorial as seen.
        app_.playerInfo.set("tutorial", 1);
        return true;
    });
}

}  // namespace game
