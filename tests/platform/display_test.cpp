/*
 * Exercises the display tree from geometry to input and drawing. Objects are built under a
 * Display, then changed, and the tests read back their bounds, the order in which listeners were
 * called, or the digest of what would be drawn. The digest tests work in pairs: a change that
 * can't reach the pixels must leave the digest equal, and a visible one must alter it. Several
 * tests change the same objects step by step, so their later numbers depend on the earlier steps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"

using namespace pf;

namespace {
// Logs listener calls as "tag:name", with "/phase" added when the event has one, for example
// "r:touch/began". The listeners keep a pointer to this object, so it must stay alive and in place
// while they can still be called. The claim flag is what the listener returns, and true ends the
// dispatch.
struct Recorder {
    std::vector<std::string> calls;
    TouchListener make(const std::string& tag, bool claim = false) {
        return makeTouchListener([this, tag, claim](TouchEvent& e) {
            calls.push_back(tag + ":" + e.name + (e.phase.empty() ? "" : "/" + e.phase));
            return claim;
        });
    }
};
}  // namespace

TEST(Display, ConstructorsTakeTopLeftAndXYPlaceTheCentre) {
    Display d;
    auto r = d.newRect(nullptr, 10, 20, 100, 50);
    // The arguments give the top left corner, but the default reference point is the centre: 10 +
    // 100/2 = 60 and 20 + 50/2 = 45.
    EXPECT_DOUBLE_EQ(r->x, 60);
    EXPECT_DOUBLE_EQ(r->y, 45);
    Bounds b = r->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, 10);
    EXPECT_DOUBLE_EQ(b.yMax, 70);
    // Moving the reference point keeps the picture where it is.
    r->setReferencePoint(ReferencePoint::TopLeft);
    EXPECT_DOUBLE_EQ(r->x, 10);
    EXPECT_DOUBLE_EQ(r->y, 20);
    EXPECT_DOUBLE_EQ(r->contentBounds().xMin, 10);
    r->setReferencePoint(ReferencePoint::BottomCenter);
    EXPECT_DOUBLE_EQ(r->x, 60);
    EXPECT_DOUBLE_EQ(r->y, 70);
    // Scaling happens about the reference point.
    r->xScale = 2;
    // The reference point is still the bottom centre at x = 60. Doubling the half width of 50
    // gives 100 to each side, so the box runs from -40 to 160.
    EXPECT_DOUBLE_EQ(r->contentBounds().xMin, -40);
    EXPECT_DOUBLE_EQ(r->contentBounds().xMax, 160);
}

TEST(Display, GroupsPlaceChildrenAndReportBounds) {
    Display d;
    auto g = d.newGroup();
    auto a = d.newRect(g.get(), 0, 0, 10, 10);
    auto b = d.newRect(g.get(), 30, 40, 10, 10);
    g->x = 100;
    // The group's size is the union of its children: x runs from 0 to 40 and y from 0 to 50.
    EXPECT_DOUBLE_EQ(g->width(), 40);
    EXPECT_DOUBLE_EQ(g->height(), 50);
    EXPECT_DOUBLE_EQ(b->contentBounds().xMin, 130);
    g->setReferencePoint(ReferencePoint::Center);
    // The centre of the union lies at 100 + 40/2 = 120 and 0 + 50/2 = 25; the children's offsets
    // must shift to match, or the picture would jump.
    EXPECT_DOUBLE_EQ(g->x, 120);
    EXPECT_DOUBLE_EQ(g->y, 25);
    EXPECT_DOUBLE_EQ(a->contentBounds().xMin, 100);  // nothing moved
    g->rotation = 180;
    // Turning half way round x = 120 maps the span 100 to 110 onto 130 to 140. The tolerance is
    // there because the sine and cosine of 180 degrees are not exact in floating point.
    EXPECT_NEAR(a->contentBounds().xMax, 140, 1e-9);
    EXPECT_EQ(g->numChildren(), 2u);
    EXPECT_EQ(g->child(1), b);
    EXPECT_EQ(g->child(5), nullptr);
    // Children are indexed from back to front, so moving the first to the front makes it the last
    // of two.
    a->toFront();
    EXPECT_EQ(g->child(1), a);
}

TEST(Display, RemovedObjectsHaveNoParentAndTakeNoChildren) {
    Display d;
    auto g = d.newGroup();
    auto inner = d.newGroup(g.get());
    auto r = d.newRect(inner.get(), 0, 0, 5, 5);
    int finalized = 0;
    // Removal of the outermost group must reach this grandchild, and its finalizer must run
    // exactly once even when the removal is repeated.
    r->onFinalize([&] { finalized++; });
    Display::remove(nullptr);  // accepts nothing
    g->removeSelf();
    EXPECT_TRUE(g->removed());
    EXPECT_TRUE(r->removed());
    EXPECT_EQ(r->parent(), nullptr);
    EXPECT_EQ(finalized, 1);
    EXPECT_FALSE(g->insert(d.newRect(nullptr, 0, 0, 1, 1)));
    EXPECT_FALSE(r->onStage());
    g->removeSelf();  // twice is harmless
    EXPECT_EQ(finalized, 1);
}

TEST(Display, TapsGoTopmostFirstAndStopAtAClaim) {
    Display d;
    Recorder rec;
    auto bg = d.newRect(nullptr, 0, 0, 640, 1136);
    auto group = d.newGroup();
    auto btn = d.newRect(group.get(), 100, 100, 50, 50);
    auto plain = d.newRect(nullptr, 100, 100, 20, 20);  // no listener: stops nothing
    bg->addEventListener("tap", rec.make("bg"));
    group->addEventListener("tap", rec.make("group"));
    btn->addEventListener("tap", rec.make("btn1"));
    btn->addEventListener("tap", rec.make("btn2"));
    d.dispatchTap(110, 110);
    // Both listeners of the button run in the order they were added, then the event goes up to its
    // group, and only then to the background beneath.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"btn1:tap", "btn2:tap", "group:tap", "bg:tap"}));
    rec.calls.clear();
    group->addEventListener("tap", rec.make("claim", true));
    d.dispatchTap(110, 110);
    // The group's first listener does not claim, so its second still runs; that one claims, and
    // the background hears nothing.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"btn1:tap", "btn2:tap", "group:tap", "claim:tap"}));
    (void)plain;
}

TEST(Display, HitRulesForVisibilityAlphaAndHitTestable) {
    struct Case {
        const char* what;
        bool visible, hitTestable;
        double alpha;
        bool groupVisible;
        bool hit;
    };
    // Hit-testable overrides the object's own invisibility or zero alpha, but not that of an
    // invisible group around it.
    const Case cases[] = {
        {"visible", true, false, 1, true, true},
        {"invisible", false, false, 1, true, false},
        {"invisible tap zone", false, true, 1, true, true},
        {"alpha 0", true, false, 0, true, false},
        {"alpha 0 hit-testable", true, true, 0, true, true},
        {"inside an invisible group", true, true, 1, false, false},
    };
    for (const auto& c : cases) {
        Display d;
        auto g = d.newGroup();
        auto r = d.newRect(g.get(), 0, 0, 10, 10);
        r->isVisible = c.visible;
        r->isHitTestable = c.hitTestable;
        r->alpha = c.alpha;
        g->isVisible = c.groupVisible;
        bool got = false;
        r->addTap([&](TouchEvent& e) {
            got = true;
            EXPECT_EQ(e.target, r);
            return true;
        });
        d.dispatchTap(5, 5);
        EXPECT_EQ(got, c.hit) << c.what;
    }
}

TEST(Display, TouchPhasesFollowTheFingerOrTheFocus) {
    Display d;
    Recorder rec;
    auto r = d.newRect(nullptr, 0, 0, 100, 100);
    r->addEventListener("touch", rec.make("r"));
    d.dispatchTouch("began", 10, 10);
    d.dispatchTouch("moved", 500, 500);  // off the object: nothing without focus
    // Focus sends later phases to the object wherever the finger is, which is why the same point
    // that was ignored above is now reported.
    d.setFocus(r);
    d.dispatchTouch("moved", 500, 500);
    d.dispatchTouch("ended", 500, 500);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"r:touch/began", "r:touch/moved", "r:touch/ended"}));
}

TEST(Display, ATapListenerCanRemoveItselfToAnswerOnce) {
    Display d;
    auto r = d.newRect(nullptr, 0, 0, 100, 100);
    int taps = 0;
    // Declared before the listener is created, because the lambda captures it by reference and
    // needs the finished handle to remove itself. It is assigned by the time a tap arrives.
    TouchListener self;
    self = r->addTap([&](TouchEvent& e) {
        taps++;
        e.target->removeEventListener("tap", self);
        return true;
    });
    d.tapAt(5, 5);
    d.tapAt(5, 5);
    EXPECT_EQ(taps, 1);
}

TEST(Display, ContainerClipsHitsToItsBox) {
    Display d;
    auto c = d.newContainer(nullptr, 100, 100);
    c->x = 200;
    c->y = 200;
    // The container's origin is its centre, so this rectangle covers -100 to 500 on both axes,
    // while the window covers only 150 to 250.
    auto big = d.newRect(c.get(), -300, -300, 600, 600);
    int hits = 0;
    big->addTap([&](TouchEvent&) { return ++hits, true; });
    d.dispatchTap(200, 200);
    d.dispatchTap(400, 400);  // inside the rect, outside the window
    EXPECT_EQ(hits, 1);
}

TEST(DrawDigest, ChangesWithWhatIsDrawnAndOnlyWithIt) {
    Display d;
    auto group = d.newGroup();
    auto rect = d.newRect(group.get(), 10, 10, 100, 50);
    Display::TextOptions o;
    o.text = "label";
    auto text = d.newText(group.get(), o);
    auto hidden = d.newGroup();
    auto inside = d.newRect(hidden.get(), 0, 0, 5, 5);
    hidden->isVisible = false;

    const auto start = d.drawDigest();
    EXPECT_EQ(d.drawDigest(), start);
    // What is not drawn: game fields, listeners, hit-testing, a hidden subtree's content.
    rect->fields["value"] = 3;
    rect->addTap([](TouchEvent&) { return true; });
    rect->isHitTestable = true;
    // Moves the child while its group is hidden, so the digest must not take in its position.
    inside->x = 300;
    EXPECT_EQ(d.drawDigest(), start);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes pile up, so their order matters: the hidden group has to be shown before hiding
    // its child can make a difference, and the text has to be edited before it is removed.
    // Bringing the rectangle to the front counts because the text was drawn after it.
    const std::vector<Case> cases = {
        {"x", [&] { rect->x += 1; }},
        {"y", [&] { group->y -= 0.5; }},
        {"scale", [&] { rect->xScale = 2; }},
        {"rotation", [&] { rect->rotation = 15; }},
        {"alpha", [&] { group->alpha = 0.5; }},
        {"shown", [&] { hidden->isVisible = true; }},
        {"fill", [&] { rect->setFillColor(1, 2, 3); }},
        {"stroke", [&] { rect->strokeWidth = 2; }},
        {"size", [&] { rect->setWidth(120); }},
        {"text", [&] { text->setText("other"); }},
        {"font size", [&] { text->setFontSize(40); }},
        {"hidden", [&] { inside->isVisible = false; }},
        {"order", [&] { rect->toFront(); }},
        {"new object", [&] { d.newCircle(nullptr, 5, 5, 5); }},
        {"removal", [&] { Display::remove(text); }},
        {"overlay panel", [&] { d.newRect(&d.overlay(), 0, 0, 10, 10); }},
        {"screen", [&] { d.screen.actualHeight += 100; }},
    };
    for (const auto& c : cases) {
        // Taken afresh for each case, so that each change is measured against the state just
        // before it and not against the start.
        const auto before = d.drawDigest();
        c.change();
        EXPECT_NE(d.drawDigest(), before) << c.what;
    }
}

// A banner waiting below the screen or a picture scrolled out of its
// container may animate without end: nothing of it reaches the pixels.
TEST(DrawDigest, ChangesOutsideTheScreenOrAClipAreNotDrawn) {
    Display d;  // 640 x 1136 content in as many pixels
    auto banner = d.newGroup();
    banner->y = 1200;  // below the screen
    auto bubble = d.newRect(banner.get(), 0, 0, 100, 40);
    auto box = d.newContainer(nullptr, 200, 200);
    box->x = 320;
    box->y = 400;
    // The clip spans x from 220 to 420, and this rectangle starts at 320 + 300 = 620, within the
    // 640 wide screen. Only the clip keeps it from being drawn.
    auto scrolled = d.newRect(box.get(), 300, 0, 50, 50);  // right of the clip, still on screen

    const auto start = d.drawDigest();
    bubble->y += 20;           // bobs, still below
    banner->x += 30;           // the banner slides, still below
    scrolled->y += 10;         // moves, still clipped away
    bubble->setFillColor(1, 0, 0);
    EXPECT_EQ(d.drawDigest(), start);

    // Each change exposes one thing only. With the banner at 1100 the bubble starts at 1120, above
    // the screen's lower edge at 1136; at x = 60 the picture spans 35 to 85 of a clip reaching
    // 100; and a box width of 700 moves that edge to 350.
    const std::vector<std::pair<const char*, std::function<void()>>> intoView = {
        {"banner rises into view", [&] { banner->y = 1100; }},
        {"picture scrolls into its clip", [&] { scrolled->x = 60; }},
        {"container grows over the picture", [&] { box->boxWidth = 700; }},
    };
    for (const auto& [what, change] : intoView) {
        // Reset both, then check the one change alone.
        banner->y = 1200;
        scrolled->x = 300;
        box->boxWidth = 200;
        const auto before = d.drawDigest();
        change();
        EXPECT_NE(d.drawDigest(), before) << what;
    }
    // A taller window shows more below the content: the banner appears.
    banner->y = 1200;
    scrolled->x = 300;
    box->boxWidth = 200;
    const auto beforeTaller = d.drawDigest();
    // The bubble now spans 1225 to 1265: off a screen of height 1136, but inside the taller window
    // set next.
    bubble->y += 5;
    d.screen.pixelHeight = 1500;
    d.screen.actualHeight = 1500;
    const auto taller = d.drawDigest();
    EXPECT_NE(taller, beforeTaller);
    bubble->y += 5;
    EXPECT_NE(d.drawDigest(), taller) << "on screen now, its moves are drawn";
}

// A full-screen pop-up over a scene that keeps animating beneath it: only
// the pop-up shows, as long as it is opaque and holds the moving part whole.
TEST(DrawDigest, WhatALaterOpaqueBoxHoldsWholeIsNotDrawn) {
    // Stands in for real image files: every picture fills the whole content area, and the file
    // ending alone decides whether it is opaque.
    struct Pictures : MediaInfo {
        std::optional<Size> imageSize(const std::string&) override { return Size{640, 1136}; }
        bool imageOpaque(const std::string& path) override { return path.ends_with(".jpg"); }
        Size measureText(const std::string& t, const Font&, double size, double) override {
            return {size * static_cast<double>(t.size()) / 2, size};
        }
    } pictures;
    Display d(&pictures);
    auto scene = d.newGroup();
    // Spans 100 to 150 on both axes at first. The covers below are placed in relation to this
    // square, and it moves 7 to the right per case, which keeps it under the card at 50 to 450
    // throughout.
    auto moving = d.newRect(scene.get(), 100, 100, 50, 50);
    auto popup = d.newGroup();

    struct Cover {
        const char* what;
        std::function<ObjectPtr()> make;
        bool hides;
    };
    // A cover hides the square only if it is fully opaque and contains it whole. A cover starting
    // at y = 120 leaves the strip from 100 to 120 in sight, and so does the container, whose clip
    // starts at 620 - 1000/2 = 120 although the rectangle inside it reaches up to 0.
    const std::vector<Cover> covers = {
        {"opaque rectangle", [&] { return d.newRect(popup.get(), 0, 0, 640, 1136); }, true},
        {"opaque picture", [&] { return d.newImage(popup.get(), "bg.jpg", BaseDir::Resource); }, true},
        {"picture with alpha", [&] { return d.newImage(popup.get(), "bg.png", BaseDir::Resource); }, false},
        {"translucent rectangle",
         [&] {
             auto r = d.newRect(popup.get(), 0, 0, 640, 1136);
             r->fill.a = 200;
             return r;
         },
         false},
        {"faded pop-up",
         [&] {
             popup->alpha = 0.99;
             return d.newRect(popup.get(), 0, 0, 640, 1136);
         },
         false},
        {"a card over that part of the scene", [&] { return d.newRect(popup.get(), 50, 50, 400, 400); }, true},
        {"a cover that leaves the part's edge out", [&] { return d.newRect(popup.get(), 0, 120, 640, 1016); }, false},
        {"rounded corners", [&] { return d.newRoundedRect(popup.get(), 0, 0, 640, 1136, 20); }, false},
        {"clipped by its container short of the part",
         [&] {
             auto box = d.newContainer(popup.get(), 640, 1000);
             box->x = 320;
             box->y = 620;
             d.newRect(box.get(), -320, -620, 640, 1136);
             return box;
         },
         false},
    };
    for (const auto& c : covers) {
        // The faded case leaves the group at 0.99, which would make the later covers translucent
        // too.
        popup->alpha = 1;
        auto cover = c.make();
        ASSERT_TRUE(cover) << c.what;
        const auto before = d.drawDigest();
        moving->x += 7;
        // Compares equality with the expectation, so one line checks both kinds: hidden moves must
        // keep the digest and visible ones must change it.
        EXPECT_EQ(d.drawDigest() == before, c.hides) << c.what;
        // The pop-up itself is drawn whatever lies beneath.
        const auto withCover = d.drawDigest();
        cover->y += 3;
        EXPECT_NE(d.drawDigest(), withCover) << c.what;
        // Covers must not pile up, or an earlier opaque one would hide the square in a case that
        // expects it to show.
        Display::remove(cover);
    }
}
