/*
 * Builds each button as a group whose children stack in the order they are made, so the order of
 * the create calls matters. Both methods start the group on the stage, fill it, hook touch and tap
 * listeners to a single hit target, and move the group into the caller's parent near the end. A
 * press changes colours at once and starts a timer that puts them back, whatever touch events
 * follow. Listeners and timers reach the button's objects through weak pointers, so they never
 * keep a button alive. The touch listeners also capture this, so the factory must outlive its
 * buttons.
 */
#include "Module/display/btn.h"

#include <algorithm>
#include <cmath>

#include "App.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

namespace {

// A channel missing from the list keeps the fallback's value: {10, 20} over {145, 208, 95, 255}
// gives {10, 20, 95, 255}. Entries after the fourth are ignored.
pf::Color toColor(const ColorList& c, pf::Color fallback = {}) {
    pf::Color out = fallback;
    if (c.size() > 0) out.r = c[0];
    if (c.size() > 1) out.g = c[1];
    if (c.size() > 2) out.b = c[2];
    if (c.size() > 3) out.a = c[3];
    return out;
}

constexpr double kRestoreMs = 230;

}  // namespace

Btn::Btn(App& app) : app_(app) {}

// ------------------------------------------------------------ image button

pf::ObjectPtr Btn::newPushImage(const PushImageOptions& o) {
    pf::ObjectPtr button = app_.screen.newGroup(nullptr);
    pf::ObjectPtr picture = app_.display.createImage(button, o.image, o.dir, o.x, o.y);
    picture->alpha = 1;

    if (o.imageScale) {
        picture->xScale = (*o.imageScale)[0];
        picture->yScale = (*o.imageScale)[1];
    }
    // Runs after imageScale and replaces the horizontal scale: {0.5, 0.5} with horizontal 1 ends
    // as -1 across and 0.5 down.
    if (o.horizontal && *o.horizontal == 1) picture->xScale = -1;
    // The picture must reach its final place here, because the label and the hit zone below are
    // positioned from its x and y.
    if (o.focusX) picture->x = *o.focusX;
    if (o.focusY) picture->y = *o.focusY;

    if (o.str) {
        pf::Display::TextOptions t;
        t.text = *o.str;
        t.font = o.font;
        t.fontSize = o.fontSize;
        auto label = app_.screen.newText(button.get(), t);
        label->x = o.strX.value_or(picture->x);
        label->y = o.strY.value_or(picture->y);
        if (o.fontColor) label->fill = toColor(*o.fontColor);
    }

    double w = picture->width() + 20, h = picture->height() + 20;
    if (const auto& zone = o.fillter ? o.fillter : o.filter) {
        w = (*zone)[2];
        h = (*zone)[3];
    }
    // With a picture of 100 by 40 centred on (200, 100) and no zone given, w is 120 and h is 60,
    // so the rectangle starts at (140, 70).
    pf::ObjectPtr hit = app_.display.createRect(button, picture->x - w / 2, picture->y - h / 2, w, h);
    hit->setFillColor(255, 0, 0);
    hit->alpha = app_.switches.HitTestAlha;
    hit->isHitTestable = true;

    // The group owns the hit zone and the zone owns its listeners, so a strong pointer to the
    // button in them would form a cycle that is never freed.
    std::weak_ptr<pf::DisplayObject> weakButton = button;
    std::weak_ptr<pf::DisplayObject> weakPicture = picture;
    hit->addTouch([this, weakButton, weakPicture](pf::TouchEvent& e) {
        if (e.phase != "began") return false;
        if (auto pic = weakPicture.lock()) pic->tint = {180, 180, 180, 255};
        app_.runtime.performWithDelay(kRestoreMs, [weakButton, weakPicture](const pf::TimerEvent&) {
            auto b = weakButton.lock();
            auto pic = weakPicture.lock();
            // A removed button can still be held by a caller, so a successful lock alone does not
            // show that it is on screen.
            if (!b || b->removed() || !pic) return;
            pic->tint = {255, 255, 255, 255};
        });
        return false;
    });
    // Copied because o is the caller's object and may be gone by the time of a tap.
    auto action = o.action;
    hit->addTap([weakPicture, action](pf::TouchEvent&) {
        // The tint is cleared before the action runs, since the action may remove the button.
        if (auto pic = weakPicture.lock()) pic->tint = {255, 255, 255, 255};
        if (action) action();
        return false;
    });

    if (o.group) o.group->insert(button);
    // Set once the children are in, because the centre depends on the group's full extent.
    button->setReferencePoint(pf::ReferencePoint::Center);
    return button;
}

// ------------------------------------------------------------ text button

pf::ObjectPtr Btn::newRect(const RectButtonOptions& o) {
    const pf::Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const pf::Color fontColor = o.fontColor ? toColor(*o.fontColor) : black;
    const pf::Color faceColor = o.color ? toColor(*o.color) : white;

    pf::ObjectPtr button = app_.screen.newGroup(nullptr);

    // The label first, to size the face by it; it goes above the face below.
    pf::Display::TextOptions t;
    t.text = o.str;
    t.font = o.font;
    t.fontSize = o.fontSize;
    // Two entries only position the label; four also box it. {60, 20, 100, 40} centres it on (60,
    // 20), wraps at 100 and makes the box 40 tall.
    const bool boxed = o.strLine && o.strLine->size() >= 4;
    if (boxed) t.width = (*o.strLine)[2];
    pf::ObjectPtr label = app_.screen.newText(nullptr, t);
    label->fill = fontColor;
    // The box is as tall as strLine says, whatever the text measures; the
    // text keeps its lines from the top of the box.
    if (boxed) label->boxHeight = std::max(0.0, (*o.strLine)[3]);

    // A label measuring 80 by 20 gives a face of 100 by 40 when no size is set.
    const double faceW = o.width.value_or(label->width() + 20);
    const double faceH = o.height.value_or(label->height() + 20);

    // Starts at the face's own corner, so only the extra 3 units show below it. It has to be
    // called before the face is made, or the layer would cover it. With both an edge and a shadow,
    // the shadow lies over the edge layer.
    auto behind = [&](const ColorList& colour) {
        auto layer = app_.display.createRoundedRect(button, 0, 0, faceW, faceH + 3, o.rounded);
        layer->fill = toColor(colour);
    };
    if (o.edgeColor && o.edge) behind(*o.edgeColor);
    if (o.shadowColor) behind(*o.shadowColor);

    pf::ObjectPtr face = app_.display.createRoundedRect(button, 0, 0, faceW, faceH, o.rounded);
    face->fill = faceColor;
    // colorStroke wins the outline; edgeColor then still supplies the bottom layer.
    if (o.colorStroke) {
        face->stroke = toColor(*o.colorStroke, {145, 208, 95, 255});
        face->strokeWidth = 1.5;
    } else if (o.edgeColor) {
        face->stroke = toColor(*o.edgeColor);
        face->strokeWidth = 1.5;
    }

    button->insert(label);
    label->x = faceW / 2;
    label->y = faceH / 2;
    if (o.strLine && o.strLine->size() >= 2) {
        label->x = (*o.strLine)[0];
        label->y = (*o.strLine)[1];
    }
    // Overrides only the x from strLine; its y stays.
    if (o.strPoint && *o.strPoint == "center") label->x = faceW / 2;

    pf::ObjectPtr target = face;
    if (o.filter) {
        const auto& f = *o.filter;
        // Short lists and empty entries both fall back: {10, empty, 50} gives left 10, top 0,
        // width 50 and the face's height.
        auto at = [&](std::size_t i, double fallback) {
            return i < f.size() && f[i] ? *f[i] : fallback;
        };
        target = app_.display.createRect(button, at(0, 0), at(1, 0), at(2, faceW), at(3, faceH));
        app_.display.setInvisible(target);
    }

    // The pressed colour: 0.8 of each given channel (rounded down; a missing
    // alpha stays 255), or grey 204 at alpha 204 without a colour.
    pf::Color pressed{204, 204, 204, 204};
    if (o.color) {
        const ColorList& c = *o.color;
        // A colour of {255, 100, 50} gives {204, 80, 40, 255}.
        pressed = {std::floor(c.size() > 0 ? c[0] * 0.8 : 0), std::floor(c.size() > 1 ? c[1] * 0.8 : 0),
                   std::floor(c.size() > 2 ? c[2] * 0.8 : 0), c.size() > 3 ? std::floor(c[3] * 0.8) : 255};
    }
    const std::optional<pf::Color> pushedColor =
        o.pushedColor ? std::optional<pf::Color>(toColor(*o.pushedColor)) : std::nullopt;
    const pf::Color pushedFont = o.pushedFontColor ? toColor(*o.pushedFontColor) : white;
    const bool hasColor = o.color.has_value();

    std::weak_ptr<pf::DisplayObject> weakButton = button, weakFace = face, weakLabel = label;
    auto restore = [weakFace, weakLabel, pushedColor, faceColor, fontColor] {
        auto f = weakFace.lock();
        auto l = weakLabel.lock();
        if (f) f->fill = faceColor;
        // The label changes colour only when pushedColor is given, so only then is there anything
        // to put back.
        if (pushedColor && l) l->fill = fontColor;
    };
    target->addTouch([this, weakButton, weakFace, weakLabel, restore, pressed, pushedColor,
                      pushedFont, hasColor](pf::TouchEvent& e) {
        auto f = weakFace.lock();
        auto l = weakLabel.lock();
        if (!f || !l) return false;
        if (e.phase == "began") {
            if (pushedColor) {
                f->fill = *pushedColor;
                l->fill = pushedFont;
            } else {
                f->fill = pressed;
            }
            // May run after a later phase has already restored the colours; setting the same
            // values again changes nothing.
            app_.runtime.performWithDelay(kRestoreMs, [weakButton, restore](const pf::TimerEvent&) {
                auto b = weakButton.lock();
                if (!b || b->removed()) return;
                restore();
            });
        } else if (pushedColor || hasColor) {
            // Reached by every phase other than began. With neither colour given this is skipped,
            // and the grey lasts until the timer.
            restore();
        }
        return false;
    });
    // The action is itself the listener, so its return value decides whether the tap is claimed.
    if (o.action) target->addTap(o.action);

    // Set before the reference point moves to the centre, so x and y still place the top-left
    // corner.
    button->x = o.x;
    button->y = o.y;
    if (o.group) o.group->insert(button);
    button->setReferencePoint(pf::ReferencePoint::Center);
    return button;
}

}  // namespace game
