/*
 * Builds a badge group from a background and digits laid over it. newImage sets the background and
 * offsets before calling text, which reads both to place the digits.
 */
#include "Controller/badge.h"

#include "App.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/display/number.h"

namespace game {

void BadgeImage::text(double value) {
    app_->display.removeDisplayObject(digits);
    // Works only once a shared_ptr owns the badge, so text cannot be called from the constructor.
    const pf::ObjectPtr self = shared_from_this();
    digits = app_->number.newImage(self, value, app_->settings.ImgDir + "badge");
    digits->x = circle->x + offsetX;
    digits->y = circle->y + offsetY;
}

std::shared_ptr<BadgeImage> Badge::newImage(const BadgeOptions& options, const pf::ObjectPtr& parent) {
    auto group = std::make_shared<BadgeImage>(app_, app_.screen);
    app_.screen.adopt(parent.get(), group);
    if (options.image) {
        group->circle = app_.display.createImage(group, *options.image);
        group->circle->x = 0;
        group->circle->y = 0;
    } else {
        group->circle = app_.screen.newCircle(group.get(), 0, 0, kRadius);
        group->circle->setFillColor(216, 40, 60);
        // Radius 1500 at scale 0.01 shows as 15.
        group->circle->xScale = group->circle->yScale = kCircleScale;
    }
    group->offsetX = options.x;
    group->offsetY = options.y;
    group->text(options.str);
    group->setReferencePoint(pf::ReferencePoint::Center);
    return group;
}

}  // namespace game
