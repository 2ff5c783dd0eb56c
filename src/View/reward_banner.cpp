/*
 * Runs the banner as a loop of two steps that schedule each other: showReward() books hideReward()
 * and the other way round, both through next(). The bubble's bob is a separate chain of tweens in
 * the same scope.
 */
#include "View/reward_banner.h"

#include "App.h"

namespace game {

RewardBanner::RewardBanner(App& app) : app_(app), scope_(app) {}

pf::ObjectPtr RewardBanner::create(const pf::ObjectPtr& parent, std::function<bool(pf::TouchEvent&)> tap) {
    destroy();  // one banner at a time
    group = app_.screen.newGroup(parent.get());
    group->fields["value"] = "reward-ticket";
    auto mirou = app_.display.createImage(group, app_.settings.ImgDir + "reward_mirou.png", 0, 0);
    mirou->x = mirou->width() / 2;  // left edge at the group's origin
    mirou->y = 110;
    bubble = app_.display.createImage(group, app_.settings.ImgDir + "reward_tweet.png", 0, 0);
    bubble->x = 190;
    bubble->y = 0;
    group->x = app_.W + 200;
    group->y = app_.H - 400;
    group->addTap(std::move(tap));
    bob(true);
    // The first wait is random, so the banner doesn't turn up at the same moment on each visit.
    next(app_.runtime.randomInt(static_cast<int>(kFirstMinMs), static_cast<int>(kFirstMaxMs)),
         &RewardBanner::showReward);
    return group;
}

void RewardBanner::destroy() {
    scope_.end();
    // The scope has just ended this timer; a stale id would make next() cancel it again after a
    // rebuild.
    cycle_ = 0;
    app_.display.removeDisplayObject(group);
    group = bubble = nullptr;
}

void RewardBanner::showReward() {
    if (!group) return;
    pf::TweenOptions slide;
    slide.time = kSlideMs;
    slide.x = kShownX;
    slide.easing = pf::Easing::OutQuart;
    scope_.to(group, slide);
    // The stay counts from the start of the slide: 20000 ms less the 500 ms slide leaves 19.5 s at
    // rest.
    next(kStayMs, &RewardBanner::hideReward);
}

void RewardBanner::hideReward() {
    if (!group) return;
    pf::TweenOptions slide;
    slide.time = kSlideMs;
    slide.x = app_.W + 200;
    slide.easing = pf::Easing::InBack;
    scope_.to(group, slide);
    next(kAwayMs, &RewardBanner::showReward);
}

// Keeps at most one step pending, so calling showReward() or hideReward() by hand restarts the
// wait instead of adding a second loop.
void RewardBanner::next(double ms, void (RewardBanner::*step)()) {
    if (cycle_) app_.runtime.cancel(cycle_);
    cycle_ = scope_.performWithDelay(ms, [this, step](const pf::TimerEvent&) {
        // Cleared first because the step calls next() itself, which would otherwise cancel the
        // timer now firing.
        cycle_ = 0;
        (this->*step)();
    });
}

// The bubble's centre goes to height 40 and back, 300 ms each way, without end.
void RewardBanner::bob(bool down) {
    pf::TweenOptions t;
    t.time = kBobMs;
    t.y = down ? 40 : 0;
    // Each half starts the opposite one, so the chain runs until the scope ends.
    t.onComplete = [this, down](const pf::ObjectPtr&) { bob(!down); };
    scope_.to(bubble, t);
}

}  // namespace game
