/*
 * Shows a picture over the stage with two tap areas and reports which one was tapped. show builds
 * the objects anew for each popup and starts two tweens; remove cancels these, lets go of the
 * objects and fades the group out. A tap closes nothing by itself, so the listener has to call
 * remove. The tween ids are kept because callbacks among them use this object.
 */
#include "Controller/review.h"

#include "App.h"
#include "Controller/sound.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/display/btn.h"
#include "Module/lib/Lib.h"

namespace game {

Review::Review(App& app) : app_(app) {}

Review::~Review() {
    for (auto id : tweens_) app_.transitions.cancel(id);
}

void Review::prepare(std::function<void()> callback) {
    app_.display.removeDisplayObject(app_.display.createImage(nullptr, app_.settings.ImgDir + "review.jpg"));
    // Set before the callback runs, since show passes itself and would otherwise prepare again
    // without end.
    ready_ = true;
    if (callback) callback();
}

void Review::show() {
    if (group_) return;
    if (!ready_) return prepare([this] { show(); });
    if (app_.switches.isRewarded || app_.switches.isDeveloped) return;

    const double W = app_.W;
    const double cx = W / 2, cy = app_.screen.screen.contentHeight / 2;
    group_ = app_.screen.newGroup(nullptr);

    dim_ = app_.display.createRect(group_, 0, app_.screen.screen.visibleTop(), W, app_.H);
    dim_->setFillColor(0, 0, 0, 200);
    // Returning true ends the event here, so objects beneath the dim layer don't react to it.
    dim_->addEventListener("touch", Lib::returnTrueListener());
    dim_->addEventListener("tap", Lib::returnTrueListener());

    // A group of its own lets the picture, button and zone grow together while the dim layer only
    // fades.
    effect_ = app_.screen.newGroup(group_.get());
    auto picture = app_.display.createImage(effect_, app_.settings.ImgDir + "review.jpg");
    picture->x = cx;
    picture->y = cy;
    const double top = cy - picture->height() / 2, bottom = cy + picture->height() / 2;

    PushImageOptions close;
    close.image = app_.settings.ImgDir + "ads/close.png";
    close.focusX = W - 80;
    close.focusY = top - 80;
    close.group = effect_;
    close_ = app_.btn.newPushImage(close);
    close_->addTap([this](pf::TouchEvent&) {
        tapped("close");
        return true;
    });

    // With W 640 and cx 320 the zone starts at x 50 and is 540 wide, leaving 50 on either side.
    zone_ = app_.display.createRect(effect_, cx - (W - 100) / 2, bottom - 80 - 60, W - 100, 120);
    zone_->setFillColor(0, 0, 255);
    zone_->alpha = app_.switches.HitTestAlha;
    // Keeps the zone tappable even when its alpha is 0.
    zone_->isHitTestable = true;
    zone_->addTap([this](pf::TouchEvent&) {
        tapped("review");
        return true;
    });

    dim_->alpha = 0;
    pf::TweenOptions fade;
    fade.time = kPopInMs;
    fade.alpha = 1;
    tweens_.push_back(app_.transitions.to(dim_, fade));

    pf::TweenOptions grow = DisplayHelpers::popIn(effect_, kGrowFrom, kPopInMs);
    grow.onComplete = [this](const pf::ObjectPtr&) { dispatchEvent(json{{"name", "review-show"}}); };
    tweens_.push_back(app_.transitions.to(effect_, grow));
}

void Review::tapped(const char* value) {
    app_.sound.play(app_.sound.push);
    dispatchEvent(json{{"name", "review-tapEventListener"}, {"value", value}});
}

bool Review::remove() {
    if (!group_) return true;
    for (auto id : tweens_) app_.transitions.cancel(id);
    tweens_.clear();
    // This copy holds the group for the fade while the members are cleared, so group() is null at
    // once and a second remove returns early.
    pf::ObjectPtr group = group_;
    group_.reset();
    dim_.reset();
    effect_.reset();
    close_.reset();
    zone_.reset();
    pf::TweenOptions out;
    out.time = kFadeOutMs;
    out.easing = pf::Easing::InBack;
    out.alpha = 0;
    out.onComplete = [this](const pf::ObjectPtr& o) { app_.display.removeDisplayObject(o); };
    tweens_.push_back(app_.transitions.to(group, out));
    // Sent once the fade has been started, without waiting for its end.
    dispatchEvent(json{{"name", "review-remove"}});
    return true;
}

}  // namespace game
