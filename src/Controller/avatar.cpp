/*
 * Shows a speaker's picture in its own display group and animates it by switching which frame is
 * visible. The timers of both animations live in scope_, which chat and smile end before they
 * start, so the two never run together.
 */
#include "Controller/avatar.h"

#include <algorithm>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

std::shared_ptr<Avatar> Avatar::new_(App& app, double x, double y, const json& n) {
    auto sprite = std::make_shared<Avatar>(app, x, y, n);
    sprite->create();
    return sprite;
}

Avatar::Avatar(App& app, double x, double y, const json& n) : app_(app), x_(x), y_(y), n_(n), scope_(app) {}

// The timer callbacks hold a bare this, so they must be cancelled before the object goes.
Avatar::~Avatar() { scope_.end(); }

std::string Avatar::folder(const json& n) {
    if (!n.is_number()) return "avatar/detective/";
    // Clamped at both ends, after the fraction is cut: 0 gives folder 1, 2.9 gives 2, 14 gives 10.
    const int stage = std::clamp(static_cast<int>(n.get<double>()), 1, 10);
    return "avatar/" + std::to_string(stage) + "/";
}

void Avatar::create() {
    if (group) return;
    group = app_.screen.newGroup(nullptr);
    avatar1 = app_.display.createCentredImage(group, app_.settings.ImgDir + folder(n_) + "1.png", x_, y_);
    avatar1->xScale = avatar1->yScale = kScale;
    avatar1->isVisible = true;
    group->setReferencePoint(pf::ReferencePoint::Center);
}

void Avatar::frame(const pf::ObjectPtr& shown) {
    for (const auto& f : {avatar1, avatar2, avatar3})
        if (f) f->isVisible = f == shown;
}

void Avatar::chat() {
    if (!avatar1 || !avatar3) return;
    scope_.end();
    // Shared by pointer, so the state survives between ticks; the first tick makes it true and
    // shows avatar3.
    auto second = std::make_shared<bool>(false);
    scope_.performWithDelay(
        kChatMs,
        [this, second](const pf::TimerEvent&) {
            *second = !*second;
            frame(*second ? avatar3 : avatar1);
        },
        0);
}

void Avatar::smile() {
    if (!avatar1 || !avatar2) return;
    scope_.end();
    smileStep();
}

void Avatar::smileStep() {
    frame(avatar1);
    // A draw of 4 keeps avatar1 up for 1200 ms; each round draws anew.
    const double open = kSmileMs * app_.runtime.randomInt(1, 6);
    scope_.performWithDelay(open, [this](const pf::TimerEvent&) {
        frame(avatar2);
        scope_.performWithDelay(kSmileMs, [this](const pf::TimerEvent&) { smileStep(); });
    });
}

void Avatar::hide() {
    if (group) group->isVisible = false;
}

void Avatar::show() {
    if (group) group->isVisible = true;
}

void Avatar::remove() {
    scope_.end();
    if (group) app_.display.removeDisplayObject(group);
    // With group null, hide and show do nothing and create can build again.
    group = nullptr;
}

void Avatar::stop() {
    scope_.end();
    frame(avatar1);
}

}  // namespace game
