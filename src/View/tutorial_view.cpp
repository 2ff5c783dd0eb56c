/*
 * Draws each overlay in a group of its own, held in tutorialGroup, which also serves as the flag
 * that blocks a second overlay until hideTutorial clears it. Picture steps and tap filters build
 * their zones the same way, and a tap only dispatches a value: the overlay stays until its caller
 * hides it. The finger has a separate group and tag, so it comes and goes independently of an
 * overlay.
 */
#include "View/tutorial_view.h"

#include "App.h"
#include "Module/display/DisplayHelpers.h"
#include "platform/transition.h"

namespace game {

TutorialView::TutorialView(App& app) : app_(app) {}

// Whatever is still shown goes with the view; cancelling the moves by their
// tags leaves no completion to call back into it.
TutorialView::~TutorialView() {
    hideTutorial();
    hideFinger();
}

double TutorialView::contentWidth() const { return app_.screen.screen.contentWidth; }
double TutorialView::contentHeight() const { return app_.screen.screen.contentHeight; }

pf::ObjectPtr TutorialView::zone(double left, double top, double width, double height, const char* value,
                                 bool tappable) {
    auto z = app_.display.createRect(tutorialGroup, left, top, width, height);
    z->isVisible = false;
    z->isHitTestable = tappable;
    z->fields["value"] = value;
    z->addTap([this](pf::TouchEvent& e) {
        // The value is read back from the tapped object; without a target or a stored value the
        // event carries null.
        const json value = e.target ? e.target->fields.value("value", json()) : json();
        dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
        return true;
    });
    return z;
}

void TutorialView::showStep(const Step& step) {
    if (tutorialGroup) return;
    const double cw = contentWidth(), ch = contentHeight();
    tutorialGroup = app_.screen.newGroup(nullptr);
    auto dim = app_.display.createRect(tutorialGroup, 0, 0, cw, ch - kBottomStrip);
    dim->setFillColor(0, 0, 0);
    dim->alpha = step.dimAlpha;
    app_.display.swallowTaps(dim);

    auto pictureGroup = app_.screen.newGroup(tutorialGroup.get());
    app_.display.createCentredImage(pictureGroup, app_.settings.ImgDir + step.picture, cw / 2 + step.dx,
                                    ch - step.lift);
    pf::TweenOptions grow = DisplayHelpers::popIn(pictureGroup, kPopInFrom, kPopInMs);
    // Without the tag, hideTutorial could not cancel a picture that is still growing when its
    // group is removed.
    grow.tag = kTag;
    app_.transitions.to(pictureGroup, grow);

    // Made last, so it lies above the dim. It also covers the bottom strip that the dim leaves
    // free, so in a tappable step a tap there reports the value too.
    zone(0, 0, cw, ch, step.value, step.tappable);
}

void TutorialView::showTutorialCharge() { showStep({kDimAlpha, "tutorial/1.png", 100, 300, "tutorial1", true}); }
void TutorialView::showTutorialChargePage1() { showStep({0, "tutorial/2.png", -100, 170, "tutorial2", false}); }
void TutorialView::showTutorialChargePage2() { showStep({kDimAlpha, "tutorial/3.png", -50, 300, "tutorial3", true}); }
void TutorialView::showTutorialGrowth() { showStep({kDimAlpha, "tutorial/4.png", -50, 300, "tutorial4", true}); }

void TutorialView::showTutorialOfDango() {
    if (tutorialGroup) return;
    const double cw = contentWidth(), ch = contentHeight();
    tutorialGroup = app_.screen.newGroup(nullptr);
    zone(0, 0, cw, kDangoTop, "factory_filter", true);
    // A content height of 1136 puts the band at 464, ending at the bottom edge; 960 gives 960 -
    // 672 + 100 = 388, so it ends 100 below the edge.
    const double top = ch < kDangoShortBelow ? ch - kDangoBand + kDangoShortLift : ch - kDangoBand;
    zone(0, top, cw, kDangoBand, "factory_filter", true);
}

void TutorialView::showTutorialOdfSugoroku() {
    if (tutorialGroup) return;
    tutorialGroup = app_.screen.newGroup(nullptr);
    zone(0, 0, contentWidth(), kSugorokuTop, "sugoroku_filter", true);
}

void TutorialView::hideTutorial() {
    if (!tutorialGroup) return;
    app_.transitions.cancelTag(kTag);
    app_.display.removeDisplayObject(tutorialGroup);
    tutorialGroup = nullptr;
}

// Each completion starts the opposite move, so the chain runs until its tag is cancelled. Targets
// come from the fixed baseY, not the current y, so no drift builds up: from 500 it goes to 450,
// then back to 500.
void TutorialView::bob(const pf::ObjectPtr& finger, double baseY, bool up) {
    pf::TweenOptions t;
    t.time = kFingerMs;
    t.y = up ? baseY - kFingerRise : baseY;
    t.tag = kFingerTag;
    t.onComplete = [this, baseY, up](const pf::ObjectPtr& o) { bob(o, baseY, !up); };
    app_.transitions.to(finger, t);
}

void TutorialView::showFinger(double x, double y) {
    if (fingerGroup) return;
    fingerGroup = app_.display.createImage(nullptr, app_.settings.ImgDir + "tutorial/finger.png", x, y);
    bob(fingerGroup, fingerGroup->y, true);
}

void TutorialView::hideFinger() {
    if (!fingerGroup) return;
    app_.transitions.cancelTag(kFingerTag);
    app_.display.removeDisplayObject(fingerGroup);
    fingerGroup = nullptr;
}

void TutorialView::init() { dispatchEvent(json{{"name", kInitFinish}}); }

}  // namespace game
