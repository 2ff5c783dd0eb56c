/*
 * Keeps two independent things: a black page that blocks input, and a white-out laid over the
 * screen. Each has its own scope, so destroy() ends a waiting fade() without touching a running
 * white-out, which only stopWhiteOut() cuts short.
 */
#include "View/page_view.h"

#include <utility>

#include "App.h"
#include "Controller/sound.h"
#include "Module/display/DisplayHelpers.h"
#include "platform/transition.h"

namespace game {

PageView::PageView(App& app) : app_(app), pageScope_(app), whiteScope_(app) {}

void PageView::create() {
    if (group) return;
    group = app_.screen.newGroup(nullptr);
    bg = app_.display.createRect(group, 0, 0, app_.W, app_.H);
    bg->setFillColor(0, 0, 0);
    app_.display.swallowTaps(bg);
}

void PageView::destroy() {
    pageScope_.end();
    if (group) app_.display.removeDisplayObject(group);
    group = bg = nullptr;
}

void PageView::showWhiteOut(std::function<void()> callback) {
    if (whiteOut_) return;
    whiteOut_ = app_.display.createRect(nullptr, 0, 0, app_.W, app_.H);
    whiteOut_->setFillColor(255, 255, 255);
    whiteOut_->alpha = 0;
    pf::TweenOptions in;
    in.time = kWhiteOutMs;
    in.alpha = 1;
    // whiteOut_ is cleared before the callback runs, so whiteOutRunning() is already false there
    // and the callback may start another white-out.
    in.onComplete = [this, callback = std::move(callback)](const pf::ObjectPtr&) {
        app_.display.removeDisplayObject(whiteOut_);
        whiteOut_ = nullptr;
        if (callback) callback();
    };
    whiteScope_.to(whiteOut_, in);
}

void PageView::stopWhiteOut() {
    // The tween ends before its rectangle is removed, so it can't go on to run the completion
    // handler.
    whiteScope_.end();
    if (whiteOut_) app_.display.removeDisplayObject(whiteOut_);
    whiteOut_ = nullptr;
}

// Calls don't replace one another: two before the time is up give two events.
void PageView::fade() {
    pageScope_.performWithDelay(kFadeMs, [this](const pf::TimerEvent&) { dispatchEvent(json{{"name", kFadeEvent}}); });
}

bool PageView::tapEventListener(pf::TouchEvent& event) {
    app_.sound.play(app_.sound.push);
    const json value = event.target ? event.target->fields.value("value", json()) : json();
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
    return true;
}

}  // namespace game
