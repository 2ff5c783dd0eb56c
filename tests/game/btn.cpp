/*
 * Builds picture buttons and text buttons on a TestApp, sends touches and taps through its screen,
 * and checks the sizes, colours and positions of the display objects that result. The tests reach
 * a button's parts through its children, by index or by kind, so a change in the drawing order
 * breaks them even if the button looks the same. A press starts a colour change that a later touch
 * phase, a tap or a 230 ms delay undoes; tests step the clock with runtime.advance to hit that
 * delay exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/display/btn.h"

using pf::BaseDir;
using testsupport::TestApp;

namespace {

// The picture's tint while pressed and at rest. Text buttons change the fill of their face
// instead, to a lighter grey by default.
constexpr pf::Color kGrey{180, 180, 180, 255}, kUntinted{255, 255, 255, 255};

// Common start of the picture button tests: a 60 x 40 picture with its top-left at (100, 200), so
// its centre is (130, 220). The action captures this fixture, so the fixture must outlive any use
// of a button made from options().
struct PushFixture {
    TestApp t;
    int actions = 0;
    PushFixture() { t.picture("Images/close.png", 60, 40); }
    game::PushImageOptions options() {
        game::PushImageOptions o;
        o.image = "Images/close.png";
        o.x = 100;
        o.y = 200;
        o.action = [this] { ++actions; };
        return o;
    }
    // The picture is the first child and the hit zone the last.
    static pf::ObjectPtr picture(const pf::ObjectPtr& b) { return b->child(0); }
    // Counted from the end because a label, when the options give a text, takes index 1 between
    // picture and zone.
    static pf::ObjectPtr zone(const pf::ObjectPtr& b) { return b->child(b->numChildren() - 1); }
};

}  // namespace

TEST(PushImage, HitZoneIs20LargerInvisibleAndHitTestable) {
    PushFixture f;
    auto b = f.t->btn.newPushImage(f.options());
    auto zone = PushFixture::zone(b);
    EXPECT_EQ(zone->kind(), pf::Kind::Rect);
    EXPECT_DOUBLE_EQ(zone->boxWidth, 80);
    EXPECT_DOUBLE_EQ(zone->boxHeight, 60);
    EXPECT_DOUBLE_EQ(zone->alpha, 0);
    EXPECT_TRUE(zone->isHitTestable);
    // The red is unseen at alpha 0; it shows when HitTestAlha raises the zone's alpha.
    EXPECT_EQ(zone->fill, (pf::Color{255, 0, 0, 255}));
    // Centred on the picture: 100..160 x 200..240 widened by 10 each side.
    const auto z = zone->contentBounds();
    EXPECT_DOUBLE_EQ(z.xMin, 90);
    EXPECT_DOUBLE_EQ(z.xMax, 170);
    EXPECT_DOUBLE_EQ(z.yMin, 190);
    EXPECT_DOUBLE_EQ(z.yMax, 250);
    EXPECT_DOUBLE_EQ(PushFixture::picture(b)->alpha, 1);

    // A tap just outside the picture but inside the zone counts.
    f.t->screen.tapAt(92, 192);
    EXPECT_EQ(f.actions, 1);
    // x = 80 is left of the zone's edge at 90, so the count must stay at 1.
    f.t->screen.tapAt(80, 192);
    EXPECT_EQ(f.actions, 1);
}

TEST(PushImage, ZoneTakesTheTestModeAlpha) {
    PushFixture f;
    // Set before the button is built; a change of the switch afterwards is not covered here.
    f.t->switches.HitTestAlha = 0.3;
    auto b = f.t->btn.newPushImage(f.options());
    EXPECT_DOUBLE_EQ(PushFixture::zone(b)->alpha, 0.3);
}

TEST(PushImage, FillterBeforeFilterOnlySizeCounts) {
    PushFixture f;
    auto o = f.options();
    o.filter = std::array<double, 4>{0, 0, 10, 10};
    auto b1 = f.t->btn.newPushImage(o);
    // A given size replaces the usual widening by 20, so the zone may even be smaller than the
    // picture.
    EXPECT_DOUBLE_EQ(PushFixture::zone(b1)->boxWidth, 10);
    // filter is still set in o, so both are present now and fillter must win. Its 500, 500 would
    // shift the zone if they were read, but the centre stays at 100 + 60 / 2 = 130 and 200 + 40 /
    // 2 = 220.
    o.fillter = std::array<double, 4>{500, 500, 120, 90};
    auto b2 = f.t->btn.newPushImage(o);
    auto z = PushFixture::zone(b2)->contentBounds();
    EXPECT_DOUBLE_EQ(z.width(), 120);
    EXPECT_DOUBLE_EQ(z.height(), 90);
    EXPECT_DOUBLE_EQ((z.xMin + z.xMax) / 2, 130);  // still centred on the picture
    EXPECT_DOUBLE_EQ((z.yMin + z.yMax) / 2, 220);
}

TEST(PushImage, TouchTintsFor230ms) {
    PushFixture f;
    auto b = f.t->btn.newPushImage(f.options());
    auto pic = PushFixture::picture(b);
    // Only a touch is sent, no tap, which is why the action count is still 0 at the end.
    f.t->screen.dispatchTouch("began", 130, 220);
    EXPECT_EQ(pic->tint, kGrey);
    f.t->runtime.advance(229);
    EXPECT_EQ(pic->tint, kGrey);
    f.t->runtime.advance(1);
    EXPECT_EQ(pic->tint, kUntinted);
    EXPECT_EQ(f.actions, 0);
}

TEST(PushImage, TapUntintsAtOnceAndCallsTheActionWithoutClaimingIt) {
    PushFixture f;
    int beneath = 0;
    // Made before the button, so it lies under it. Its handler claims the tap, and beneath can
    // reach 1 only if the button let the tap through.
    auto below = f.t->display.createRect(nullptr, 0, 0, 640, 1136);
    below->addTap([&](pf::TouchEvent&) {
        ++beneath;
        return true;
    });
    auto b = f.t->btn.newPushImage(f.options());
    f.t->screen.dispatchTouch("began", 130, 220);
    // The clock stands still between touch and tap, so the tint is restored by the tap and not by
    // the 230 ms delay.
    f.t->screen.dispatchTap(130, 220);
    EXPECT_EQ(PushFixture::picture(b)->tint, kUntinted);
    EXPECT_EQ(f.actions, 1);
    EXPECT_EQ(beneath, 1);
}

TEST(PushImage, RestoreDoesNothingOnceTheButtonIsGone) {
    PushFixture f;
    auto b = f.t->btn.newPushImage(f.options());
    auto pic = PushFixture::picture(b);
    f.t->screen.dispatchTouch("began", 130, 220);
    f.t->display.removeDisplayObject(b);
    // Well past the 230 ms delay. The tint is still grey, so the late restore left the removed
    // picture alone; pic keeps the object alive for the check.
    f.t->runtime.advance(300);
    EXPECT_EQ(pic->tint, kGrey);
}

TEST(PushImage, ScaleMirrorFocusLabelAndParent) {
    PushFixture f;
    auto parent = f.t->screen.newGroup(nullptr);
    auto o = f.options();
    o.imageScale = std::array<double, 2>{2, 3};
    // Mirroring sets xScale to -1 and drops the horizontal scale of 2; the vertical scale of 3
    // stays.
    o.horizontal = 1;
    // The focus overrides x and y for picture and label alike, so both end at (50, 60) instead of
    // (100, 200).
    o.focusX = 50;
    o.focusY = 60;
    o.str = "とじる";
    o.fontColor = game::ColorList{10, 20, 30};
    o.group = parent;
    auto b = f.t->btn.newPushImage(o);
    auto pic = PushFixture::picture(b);
    EXPECT_DOUBLE_EQ(pic->xScale, -1);
    EXPECT_DOUBLE_EQ(pic->yScale, 3);
    EXPECT_DOUBLE_EQ(pic->x, 50);
    EXPECT_DOUBLE_EQ(pic->y, 60);
    auto label = b->child(1);
    EXPECT_EQ(label->text(), "とじる");
    EXPECT_DOUBLE_EQ(label->x, 50);
    EXPECT_DOUBLE_EQ(label->y, 60);
    EXPECT_DOUBLE_EQ(label->fontSize(), 25);
    EXPECT_EQ(label->fill, (pf::Color{10, 20, 30, 255}));
    EXPECT_EQ(b->parent(), parent.get());
}

TEST(PushImage, ReferencePointAtTheCentre) {
    PushFixture f;
    auto b = f.t->btn.newPushImage(f.options());
    const auto before = b->contentBounds();
    // The options place the picture by its top-left, but the finished button moves by its centre.
    b->x = 320;
    b->y = 568;
    const auto after = b->contentBounds();
    EXPECT_NEAR((after.xMin + after.xMax) / 2, 320, 1e-9);
    EXPECT_NEAR((after.yMin + after.yMax) / 2, 568, 1e-9);
    EXPECT_DOUBLE_EQ(after.width(), before.width());
}

// ------------------------------------------------------------ text button

namespace {

pf::ObjectPtr faceOf(const pf::ObjectPtr& b) {
    // The face is the last rounded rectangle before the label.
    pf::ObjectPtr face;
    for (const auto& c : b->children())
        if (c->kind() == pf::Kind::RoundedRect) face = c;
    // Later matches overwrite earlier ones, so layers under the face are passed over. The result
    // is null if there is no rounded rectangle.
    return face;
}
// Also finds a label in buttons built without a text, since newRect adds one there too.
pf::ObjectPtr labelOf(const pf::ObjectPtr& b) {
    for (const auto& c : b->children())
        if (c->kind() == pf::Kind::Text) return c;
    return nullptr;
}
// A button with a label and its top-left at (10, 20).
game::RectButtonOptions labelledAt10x20(const char* str) {
    game::RectButtonOptions o;
    o.x = 10;
    o.y = 20;
    o.str = str;
    return o;
}

}  // namespace

TEST(RectButton, DefaultsWhiteFaceBlackLabelGreyWhilePressed) {
    TestApp t;
    auto b = t->btn.newRect(labelledAt10x20("OK"));
    auto face = faceOf(b);
    auto label = labelOf(b);
    EXPECT_DOUBLE_EQ(face->boxWidth, label->width() + 20);
    EXPECT_DOUBLE_EQ(face->boxHeight, label->height() + 20);
    EXPECT_EQ(face->fill, (pf::Color{255, 255, 255, 255}));
    EXPECT_EQ(label->fill, (pf::Color{0, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(label->fontSize(), 18);
    EXPECT_DOUBLE_EQ(face->contentBounds().xMin, 10);  // top-left at x, y
    EXPECT_DOUBLE_EQ(face->contentBounds().yMin, 20);

    // The press point is worked out from the face because its size follows the measured label.
    const double cx = 10 + face->boxWidth / 2, cy = 20 + face->boxHeight / 2;
    t->screen.dispatchTouch("began", cx, cy);
    // 255 * 0.8 = 204. With no colour given the alpha is scaled as well.
    EXPECT_EQ(face->fill, (pf::Color{204, 204, 204, 204}));
    t->screen.dispatchTouch("moved", cx, cy);  // no colour given: stays grey
    EXPECT_EQ(face->fill, (pf::Color{204, 204, 204, 204}));
    t->runtime.advance(230);
    EXPECT_EQ(face->fill, (pf::Color{255, 255, 255, 255}));
}

// A label box given by strLine is its size whatever the text measures, and
// the face is sized by the box.
TEST(RectButton, StrLineBoxSizesTheLabelAndTheFace) {
    TestApp t;
    game::RectButtonOptions o = labelledAt10x20("AB");
    o.strLine = std::vector<double>{50, 40, 100, 80};
    auto b = t->btn.newRect(o);
    auto label = labelOf(b);
    EXPECT_DOUBLE_EQ(label->width(), 100);
    EXPECT_DOUBLE_EQ(label->height(), 80);
    // The box gives 100 x 80, and 10 of padding on each side makes the face 120 x 100.
    EXPECT_DOUBLE_EQ(faceOf(b)->boxWidth, 120);
    EXPECT_DOUBLE_EQ(faceOf(b)->boxHeight, 100);
    const pf::Bounds lb = label->contentBounds();  // centred on strLine's x, y
    EXPECT_DOUBLE_EQ((lb.xMin + lb.xMax) / 2, 10 + 50);
    EXPECT_DOUBLE_EQ((lb.yMin + lb.yMax) / 2, 20 + 40);
}

TEST(RectButton, PressedColourIs08OfTheColour) {
    TestApp t;
    game::RectButtonOptions o;
    o.width = 100;
    o.height = 40;
    o.color = game::ColorList{100, 200, 50};
    auto b = t->btn.newRect(o);
    auto face = faceOf(b);
    EXPECT_EQ(face->fill, (pf::Color{100, 200, 50, 255}));
    t->screen.dispatchTouch("began", 50, 20);
    // Three values were given, so the alpha stays 255 while the others are scaled: 100 to 80, 200
    // to 160, 50 to 40.
    EXPECT_EQ(face->fill, (pf::Color{80, 160, 40, 255}));
    t->screen.dispatchTouch("moved", 51, 20);  // restores at once
    EXPECT_EQ(face->fill, (pf::Color{100, 200, 50, 255}));

    // With a fourth value the alpha is scaled too, 100 to 80. Fractions are cut off, not rounded:
    // 80.8 gives 80, 79.2 gives 79 and 0.8 gives 0.
    o.color = game::ColorList{101, 99, 1, 100};
    auto b2 = t->btn.newRect(o);
    // Moves the second button off the first, which was built at the same place.
    b2->x = 320;
    t->screen.dispatchTouch("began", 320, 20);
    EXPECT_EQ(faceOf(b2)->fill, (pf::Color{80, 79, 0, 80}));
}

TEST(RectButton, PushedColoursFaceAndLabel) {
    TestApp t;
    game::RectButtonOptions o;
    o.width = 100;
    o.height = 40;
    o.pushedColor = game::ColorList{0, 0, 255};
    o.fontColor = game::ColorList{1, 2, 3};
    auto b = t->btn.newRect(o);
    auto face = faceOf(b);
    auto label = labelOf(b);
    t->screen.dispatchTouch("began", 50, 20);
    // pushedColor is used as given, without the 0.8, and the label turns white for as long as the
    // press lasts.
    EXPECT_EQ(face->fill, (pf::Color{0, 0, 255, 255}));
    EXPECT_EQ(label->fill, (pf::Color{255, 255, 255, 255}));
    t->screen.dispatchTouch("ended", 50, 20);
    EXPECT_EQ(face->fill, (pf::Color{255, 255, 255, 255}));
    EXPECT_EQ(label->fill, (pf::Color{1, 2, 3, 255}));
}

TEST(RectButton, LayersOutlineAndFilterZone) {
    TestApp t;
    int taps = 0;
    game::RectButtonOptions o;
    o.width = 100;
    o.height = 40;
    o.rounded = 8;
    o.edgeColor = game::ColorList{9, 9, 9};
    o.shadowColor = game::ColorList{7, 7, 7};
    // Only the third entry, the width, is set; the height falls back to the face's 40.
    o.filter = std::vector<std::optional<double>>{std::nullopt, std::nullopt, 300, std::nullopt};
    o.action = [&](pf::TouchEvent&) {
        ++taps;
        return true;
    };
    auto b = t->btn.newRect(o);
    // edge, shadow, face, label, zone
    ASSERT_EQ(b->numChildren(), 5u);
    EXPECT_EQ(b->child(0)->fill, (pf::Color{9, 9, 9, 255}));
    // The edge layer is 3 taller than the face, 40 + 3.
    EXPECT_DOUBLE_EQ(b->child(0)->boxHeight, 43);
    EXPECT_EQ(b->child(1)->fill, (pf::Color{7, 7, 7, 255}));
    auto face = b->child(2);
    EXPECT_DOUBLE_EQ(face->cornerRadius, 8);
    EXPECT_EQ(face->stroke, (pf::Color{9, 9, 9, 255}));
    EXPECT_DOUBLE_EQ(face->strokeWidth, 1.5);
    auto zone = b->child(4);
    EXPECT_FALSE(zone->isVisible);
    EXPECT_TRUE(zone->isHitTestable);
    EXPECT_DOUBLE_EQ(zone->boxWidth, 300);
    EXPECT_DOUBLE_EQ(zone->boxHeight, 40);
    // The face ends at x = 100. A 300 wide zone centred on it would end at 200, so this tap also
    // shows that the zone starts at the face's left edge.
    t->screen.tapAt(250, 20);  // beyond the face, inside the zone
    EXPECT_EQ(taps, 1);
    t->screen.dispatchTouch("began", 250, 20);
    EXPECT_EQ(face->fill, (pf::Color{204, 204, 204, 204}));
}

TEST(RectButton, StrokeDefaultsAndNoEdge) {
    TestApp t;
    game::RectButtonOptions o;
    o.colorStroke = game::ColorList{1};
    auto b = t->btn.newRect(o);
    // Missing stroke values are filled in one by one: the given 1 stays, then 208, 95 and alpha
    // 255 follow.
    EXPECT_EQ(faceOf(b)->stroke, (pf::Color{1, 208, 95, 255}));

    game::RectButtonOptions e;
    e.edgeColor = game::ColorList{5, 5, 5};
    // Switches the edge layer off although an edge colour is given.
    e.edge = false;
    auto b2 = t->btn.newRect(e);
    EXPECT_EQ(b2->numChildren(), 2u);  // face and label only
}

TEST(RectButton, RestoreDoesNothingOnceGone) {
    TestApp t;
    game::RectButtonOptions o;
    o.width = 100;
    o.height = 40;
    auto b = t->btn.newRect(o);
    auto face = faceOf(b);
    t->screen.dispatchTouch("began", 50, 20);
    t->display.removeDisplayObject(b);
    // As for the picture button, the delayed restore must not touch a face whose button was
    // removed.
    t->runtime.advance(300);
    EXPECT_EQ(face->fill, (pf::Color{204, 204, 204, 204}));
}
