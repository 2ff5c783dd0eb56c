/*
 * Draws a number as a row of character pictures in an inner group, which text throws away and
 * rebuilds for each new value. newImage puts the group in its parent and sets folder and spacing
 * before the first text call, which reads both.
 */
#include "Module/display/number.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "App.h"
#include "Module/vxutil/vxutil.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

std::string numberText(double value) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // NaN fails the first comparison; infinity passes it and is stopped by the range check.
    if (value == std::floor(value) && std::fabs(value) <= kExact) {
        std::array<char, 32> buf{};
        std::snprintf(buf.data(), buf.size(), "%.0f", value);
        return buf.data();
    }
    return vxutil::tostring(json(value));
}

NumberImage::NumberImage(App& app, pf::Display& display)
    : pf::DisplayObject(display, pf::Kind::Group), app_(&app) {}

void NumberImage::text(double value) {
    // inner is null on the first call, which removeDisplayObject accepts.
    app_->display.removeDisplayObject(inner);
    inner = app_->screen.newGroup(this);
    double left = 0;
    for (char c : numberText(value)) {
        auto picture = app_->display.createImage(inner, dir + "/" + c + ".png",
                                                 pf::BaseDir::Resource, left, 0);
        // For "42" with pictures 30 wide and spacing 2, the left edges are 0 and 32.
        left += picture->width() + spacing;
    }
    inner->setReferencePoint(pf::ReferencePoint::Center);
    inner->x = 0;
    inner->y = 0;
}

Number::Number(App& app) : app_(app) {}

std::shared_ptr<NumberImage> Number::newImage(const pf::ObjectPtr& parent, double value,
                                              const std::string& folder, double x, double y,
                                              double spacing) {
    auto group = std::make_shared<NumberImage>(app_, app_.screen);
    app_.screen.adopt(parent.get(), group);
    group->dir = folder;
    group->x = x;
    group->y = y;
    group->spacing = spacing;
    group->text(value);
    group->setReferencePoint(pf::ReferencePoint::Center);
    return group;
}

}  // namespace game
