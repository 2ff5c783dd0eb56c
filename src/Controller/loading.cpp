/*
 * Builds a horizontal bar from three images in one group and later redraws it by stretching the
 * middle one. Creation has to come first, since it stores the full width and the pieces that a
 * reload resizes and moves. The left cap stays where creation put it.
 */
#include "Controller/loading.h"

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

pf::ObjectPtr ProgressBar::createProgressBar(const ProgressBarOptions& o) {
    width_ = o.width;
    group = app_.screen.newGroup(nullptr);
    left = app_.display.createImage(group, o.leftImage, pf::BaseDir::Resource, 0, -o.height / 2);
    center = app_.display.createImage(group, o.centerImage, pf::BaseDir::Resource, 0, 0);
    center->setWidth(1);
    center->setHeight(20);
    center->setReferencePoint(pf::ReferencePoint::CenterLeft);
    center->x = left->width();
    center->y = 0;
    right = app_.display.createImage(group, o.rightImage, pf::BaseDir::Resource, 0, 0);
    right->setReferencePoint(pf::ReferencePoint::CenterLeft);
    right->x = center->x + center->width();
    right->y = 0;
    group->x = 120 - o.width / 2;
    group->y = o.y;
    return group;
}

double ProgressBar::reloadProgressBar(const json& count, const json& sum) {
    gameAssert(!count.is_null(), "Error:not found count");
    gameAssert(!sum.is_null(), "Error:not found sum");
    const double c = convert::numberOr(count, 0).get<double>();
    const double s = convert::numberOr(sum, 0).get<double>();
    // With width_ 200, a count of 30 and a sum of 120 give 50, so the right cap lands at 58. A sum
    // that doesn't read as a number becomes 0 and avoids the division in the same way.
    const double w = s == 0 ? 0 : width_ * c / s;
    // Before createProgressBar there are no pieces to stretch.
    if (!center || !right) return 0;
    center->setWidth(w);
    center->x = kStart;
    right->x = kStart + w;
    return w;
}

}  // namespace game
