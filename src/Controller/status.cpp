/*
 * Builds the status bar and keeps its number images, label position and progress bar in step with
 * the count. new_ creates the pieces and finishes with reload, which later updates also use;
 * reload redraws the digits, has placeLabel lay them out and then resizes the progress bar.
 */
#include "Controller/status.h"

#include "App.h"
#include "Module/convert/convert.h"

namespace game {

double StatusBar::limit() const {
    if (app_->strength.limit) return *app_->strength.limit;
    return 100;
}

void StatusBar::placeLabel() {
    // Right to left from x = 0, 10 units apart, on the line height + 35.
    const double line = height + 35;
    // With widths of 30, 10, 20 and 40 the centres fall at -15, -45, -70 and -110. right ends at
    // -140, so total is 130: the widths plus three gaps. The background's x is its left edge, so
    // the label goes 65 past the background's middle, which centres the row on it.
    double right = 0;
    for (const pf::ObjectPtr& piece : {pf::ObjectPtr(limitDigits), slash, pf::ObjectPtr(countDigits), last}) {
        const double w = piece->width();
        piece->x = right - w / 2;
        piece->y = line;
        right -= w + 10;
    }
    const double total = -(right + 10);
    label->x = background->x + background->width() / 2 + total / 2;
}

double StatusBar::reload(double count) {
    // The digits change first, since placeLabel measures their new widths.
    limitDigits->text(limit());
    countDigits->text(count);
    placeLabel();
    bar->group->isVisible = count != 0;
    return bar->reloadProgressBar(count, limit());
}

std::shared_ptr<StatusBar> Status::new_(const StatusOptions& o) {
    const std::string dir = app_.settings.ImgDir;
    auto bar = std::make_shared<StatusBar>(app_, app_.screen);
    app_.screen.adopt(o.group ? o.group.get() : nullptr, bar);
    bar->height = o.height;

    bar->background = app_.display.createImage(bar, dir + "status/bg.png");
    bar->background->setReferencePoint(pf::ReferencePoint::CenterLeft);
    bar->background->x = 20;
    bar->background->y = o.height + 67;
    // Hidden, not left out: its width still sizes the bar when no width is given, and placeLabel
    // centres on it.
    if (o.hiddenBg == false) bar->background->isVisible = false;

    ProgressBarOptions p;
    p.width = o.width.value_or(bar->background->width());
    p.height = o.height;
    p.leftImage = o.leftImage.value_or(dir + "status/left.png");
    p.centerImage = o.centerImage.value_or(dir + "status/metor.png");
    p.rightImage = o.rightImage.value_or(dir + "status/right.png");
    p.y = o.height + 67;
    bar->bar = app_.loading.new_();
    auto progress = bar->bar->createProgressBar(p);
    bar->insert(progress);
    progress->setReferencePoint(pf::ReferencePoint::CenterLeft);
    progress->x = 15;

    bar->label = app_.screen.newGroup(bar.get());
    const double stored = convert::memberNumber(app_.playerInfoData, "strength", 100);
    bar->limitDigits = app_.number.newImage(bar->label, bar->limit(), dir + "number");
    bar->slash = app_.display.createImage(bar->label, dir + "number/slash.png");
    bar->countDigits = app_.number.newImage(bar->label, stored, dir + "number");
    bar->last = app_.display.createImage(bar->label, dir + "status/last.png");

    bar->setReferencePoint(pf::ReferencePoint::Center);
    // Needs every piece above to exist, so it comes last.
    bar->reload(stored);
    return bar;
}

}  // namespace game
