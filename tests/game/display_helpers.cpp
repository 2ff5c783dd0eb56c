/*
 * Exercises the display helpers through a whole app: placing pictures, filling placeholders from
 * HTTP, rectangles and tap zones, tap sounds, and removal. Pictures come from files written into
 * the app's folders or from a small server on the loopback address. A download finishes only while
 * the event loop runs, so those tests create the placeholder, check it empty, then wait on the
 * runtime until a child arrives or no request is pending. Tests with timers advance the clock by
 * hand. Taps are sent through the screen, so hit testing and the order of overlapping objects are
 * part of what is checked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "game_app.h"
#include "loopback_server.h"

using pf::BaseDir;
using testsupport::TestApp;

namespace {

pf::Bounds boundsOf(const pf::ObjectPtr& o) { return o->contentBounds(); }

// Serves a 40 x 30 PNG at any path, counting requests.
struct PictureServer {
    // Atomic because httplib runs its handlers on its own threads while the test thread reads the
    // count.
    std::atomic<int> hits{0};
    // Declared before the server, as is the counter: members are destroyed in reverse order, so
    // both outlive the server whose handlers use them.
    std::string png = testsupport::pngBytes(40, 30, {0, 128, 255, 255});
    testsupport::LoopbackServer server{[this](httplib::Server& s) {
        // Registered before the catch-all route. httplib takes the first pattern that matches, and
        // the second one matches /missing/ paths too, so swapping them would answer with a picture
        // instead of 404.
        s.Get(R"(/missing/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 404;
        });
        s.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(png, "image/png");
        });
    }};
    std::string url(const std::string& path) const { return server.base() + path; }
};

}  // namespace

// The coordinates are local to the parent and name the top-left corner: 100 + 10 = 110 across and
// 200 + 20 = 220 down. With a null parent the picture goes on the stage, at the origin by default.
TEST(CreateImage, PlacesTheTopLeftCornerInTheParent) {
    TestApp t;
    t.picture("Images/a.png", 40, 30);
    auto parent = t->screen.newGroup(nullptr);
    parent->x = 100;
    parent->y = 200;
    auto img = t->display.createImage(parent, "Images/a.png", 10, 20);
    ASSERT_EQ(img->kind(), pf::Kind::Image);
    EXPECT_EQ(img->parent(), parent.get());
    EXPECT_DOUBLE_EQ(boundsOf(img).xMin, 110);
    EXPECT_DOUBLE_EQ(boundsOf(img).yMin, 220);
    EXPECT_DOUBLE_EQ(img->width(), 40);
    EXPECT_TRUE(img->fullResolution);

    auto plain = t->display.createImage(nullptr, "Images/a.png");
    EXPECT_EQ(plain->parent(), &t->screen.stage());
    EXPECT_DOUBLE_EQ(boundsOf(plain).xMin, 0);
    EXPECT_DOUBLE_EQ(boundsOf(plain).yMin, 0);
}

TEST(CreateImage, FullResolutionFlagAndFolder) {
    TestApp t;
    t.picture("b.png", 8, 8, BaseDir::Documents);
    auto off = t->display.createImage(nullptr, "b.png", BaseDir::Documents, 0, 0, false);
    EXPECT_EQ(off->kind(), pf::Kind::Image);
    EXPECT_FALSE(off->fullResolution);
    // Leaving the flag out means full resolution, so a caller has to pass false to turn it off.
    auto on = t->display.createImage(nullptr, "b.png", BaseDir::Documents);
    EXPECT_TRUE(on->fullResolution);
}

TEST(CreateImage, LocalPrefixIsDropped) {
    TestApp t;
    t.picture("Images/a.png", 40, 30);
    auto with = t->display.createImage(nullptr, "local://Images/a.png");
    auto without = t->display.createImage(nullptr, "Images/a.png");
    ASSERT_EQ(with->kind(), pf::Kind::Image);
    // Both spellings must resolve to one path; a prefix left in place would look for a file that
    // does not exist.
    EXPECT_EQ(with->imagePath, without->imagePath);
}

TEST(CreateImage, AMissingLocalPictureGivesAnEmptyGroupInPlace) {
    TestApp t(testsupport::TestAppOptions::debug());
    auto parent = t->screen.newGroup(nullptr);
    auto img = t->display.createImage(parent, "Images/none.png", 10, 20);
    // The caller gets an object even when the file is missing, so code that goes on to move or
    // remove the result needs no null check. The log names the path that failed.
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->isGroup());
    EXPECT_EQ(img->numChildren(), 0u);
    EXPECT_EQ(img->parent(), parent.get());
    EXPECT_DOUBLE_EQ(img->x, 10);
    EXPECT_DOUBLE_EQ(img->y, 20);
    ASSERT_FALSE(t.log.empty());
    EXPECT_NE(t.log.back().find("Images/none.png"), std::string::npos);
}

TEST(CreateImage, RecordFormCallsOnCompleteAfter1ms) {
    TestApp t;
    t.picture("Images/a.png", 40, 30);
    int calls = 0;
    pf::ObjectPtr got;
    game::ImageRecord r;
    r.image = "Images/a.png";
    r.x = 5;
    r.y = 6;
    r.onComplete = [&](const pf::ObjectPtr& o) {
        ++calls;
        got = o;
    };
    auto img = t->display.createImage(r);
    EXPECT_DOUBLE_EQ(boundsOf(img).xMin, 5);
    // The callback must not run inside createImage, because the caller has not yet received the
    // object it is told about. It comes from a timer 1 ms later, and only once.
    EXPECT_EQ(calls, 0);
    t->runtime.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, img);
    t->runtime.advance(100);
    EXPECT_EQ(calls, 1);
}

TEST(CreateImage, ImageSheetFramePassesThrough) {
    TestApp t;
    t.picture("sheet.png", 64, 32);
    pf::ImageSheet sheet{"sheet.png", BaseDir::Resource, {{0, 0, 32, 32}, {32, 0, 32, 32}}, 64, 32};
    // The arguments after the sheet are frame, x and y. Frames count from 1, so frame 2 is the
    // second rectangle, which starts at x = 32 in the sheet.
    auto img = t->display.createImage(nullptr, sheet, 2, 3, 4);
    ASSERT_EQ(img->kind(), pf::Kind::Image);
    ASSERT_TRUE(img->frame);
    EXPECT_DOUBLE_EQ(img->frame->x, 32);
    EXPECT_DOUBLE_EQ(boundsOf(img).xMin, 3);
}

TEST(CreateImage, CachedHttpPictureIsARealImageAtOnce) {
    TestApp t;
    // The cache key is the last part of the address, looked up in the temporary folder, so this
    // file stands for any address ending in banner.png.
    t.picture("banner.png", 40, 30, BaseDir::Temporary);
    auto parent = t->screen.newGroup(nullptr);
    // Nothing listens on this address: the cache alone must serve it.
    auto img = t->display.createImage(parent, "http://127.0.0.1:1/x/banner.png", 10, 20);
    ASSERT_EQ(img->kind(), pf::Kind::Image);
    EXPECT_DOUBLE_EQ(boundsOf(img).xMin, 10);
    EXPECT_DOUBLE_EQ(boundsOf(img).yMin, 20);
    EXPECT_EQ(t->http.pending(), 0u);
}

TEST(CreateImage, UncachedHttpPictureFillsItsPlaceholderAtItsOrigin) {
    PictureServer server;
    TestApp t;
    auto parent = t->screen.newGroup(nullptr);
    // The call returns before the download ends. The group holds the place in the parent, and its
    // own x and y are the requested corner.
    auto holder = t->display.createImage(parent, server.url("/img/reward.png"), 10, 20);
    ASSERT_TRUE(holder->isGroup());
    EXPECT_EQ(holder->numChildren(), 0u);
    EXPECT_EQ(holder->parent(), parent.get());
    EXPECT_DOUBLE_EQ(holder->x, 10);
    EXPECT_DOUBLE_EQ(holder->y, 20);

    // Runs the event loop until the picture has been added; the completion is delivered there and
    // not during createImage.
    ASSERT_TRUE(t->runtime.waitFor([&] { return holder->numChildren() == 1; }));
    auto img = holder->child(0);
    EXPECT_EQ(img->kind(), pf::Kind::Image);
    EXPECT_DOUBLE_EQ(boundsOf(img).xMin, 10);  // top-left on the placeholder's origin
    EXPECT_DOUBLE_EQ(boundsOf(img).yMin, 20);
    EXPECT_TRUE(t->files.exists("reward.png", BaseDir::Temporary));

    // Now cached: the next call makes a real image and no request.
    auto again = t->display.createImage(parent, server.url("/img/reward.png"), 10, 20);
    EXPECT_EQ(again->kind(), pf::Kind::Image);
    // Still one request after two calls, which shows that the second was served from the temporary
    // folder.
    EXPECT_EQ(server.hits.load(), 1);
}

TEST(CreateImage, AMovedPlaceholderCentresThePictureOnTheMovedAxis) {
    struct Case { double dx, dy; double xMin, yMin; };
    // The picture is 40 x 30; the placeholder ends at (50, 60) or stays at (10, 20).
    const std::vector<Case> cases = {
        {40, 0, 50 - 20, 20},
        {0, 40, 10, 60 - 15},
        {40, 40, 50 - 20, 60 - 15},
    };
    // Each case needs p.png uncached: a cached copy would come back as a real image at once, with
    // no placeholder to move.
    for (const auto& k : cases) {
        PictureServer server;
        TestApp t;
        auto holder = t->display.createImage(nullptr, server.url("/p.png"), 10, 20);
        // The move has to come before the loop runs, since the picture is placed by comparing
        // where the placeholder is at arrival with where it was created. An axis that moved gets
        // the picture's centre, one that did not gets its edge. Moving by (40, 0) puts the origin
        // at x = 50, so the left edge is 50 - 20 = 30, while the top stays at 20.
        holder->x += k.dx;
        holder->y += k.dy;
        ASSERT_TRUE(t->runtime.waitFor([&] { return holder->numChildren() == 1; }));
        EXPECT_DOUBLE_EQ(boundsOf(holder->child(0)).xMin, k.xMin) << k.dx << "," << k.dy;
        EXPECT_DOUBLE_EQ(boundsOf(holder->child(0)).yMin, k.yMin) << k.dx << "," << k.dy;
    }
}

TEST(CreateImage, ARemovedPlaceholderGetsNothingButTheFileIsCached) {
    PictureServer server;
    TestApp t;
    auto holder = t->display.createImage(nullptr, server.url("/gone.png"), 0, 0);
    // Removal does not cancel the request. When the answer comes, the file is stored for later
    // calls, but nothing may be added to the removed group.
    t->display.removeDisplayObject(holder);
    ASSERT_TRUE(t->runtime.waitFor([&] { return t->http.pending() == 0; }));
    // One more turn of the loop, so that a completion still waiting gets its chance to run before
    // the group is checked.
    t->runtime.pump();
    EXPECT_EQ(holder->numChildren(), 0u);
    EXPECT_TRUE(t->files.exists("gone.png", BaseDir::Temporary));
}

TEST(CreateImage, AFailedDownloadLeavesThePlaceholderEmpty) {
    PictureServer server;
    TestApp t;
    auto holder = t->display.createImage(nullptr, server.url("/missing/x.png"), 0, 0);
    // Both conditions matter: the hit proves that the request reached the server, and the empty
    // queue that the app has finished with the answer.
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.hits.load() == 1 && t->http.pending() == 0; }));
    t->runtime.pump();
    EXPECT_EQ(holder->numChildren(), 0u);
    // The 404 body must not be stored under the file's name, or the next call would take it for a
    // cached picture.
    EXPECT_FALSE(t->files.exists("x.png", BaseDir::Temporary));
}

TEST(CreateImage, RecordFormPlaceholderCompletes1msAfterThePictureArrives) {
    PictureServer server;
    TestApp t;
    int calls = 0;
    game::ImageRecord r;
    r.image = server.url("/late.png");
    r.onComplete = [&](const pf::ObjectPtr&) { ++calls; };
    auto holder = t->display.createImage(r);
    ASSERT_TRUE(t->runtime.waitFor([&] { return holder->numChildren() == 1; }));
    // The 1 ms counts from the arrival of the picture, not from the call, so the callback has not
    // run yet although the child is already there.
    EXPECT_EQ(calls, 0);
    t->runtime.advance(1);
    EXPECT_EQ(calls, 1);
}

TEST(CreateImage, AnAddressWithoutAFileNameStaysAnEmptyPlaceholder) {
    TestApp t;
    // After the last slash these leave nothing, a single dot or two dots. None of them can name a
    // file in the cache folder, so no request is made and the placeholder stays empty at its
    // place.
    for (const char* url : {"http://127.0.0.1:1/x/", "http://127.0.0.1:1/x/.", "http://127.0.0.1:1/.."}) {
        auto holder = t->display.createImage(nullptr, url, 10, 20);
        ASSERT_TRUE(holder->isGroup()) << url;
        EXPECT_EQ(holder->numChildren(), 0u) << url;
        EXPECT_DOUBLE_EQ(holder->x, 10);
    }
    EXPECT_EQ(t->http.pending(), 0u);
}

TEST(CreateImage, HttpsIsAFileName) {
    TestApp t;
    auto img = t->display.createImage(nullptr, "https://example.invalid/a.png");
    EXPECT_TRUE(img->isGroup());  // no such local file
    EXPECT_EQ(t->http.pending(), 0u);
}

TEST(Rects, PassThroughAndInvisibleTapZones) {
    TestApp t;
    auto r = t->display.createRect(nullptr, 10, 20, 100, 50);
    EXPECT_EQ(r->kind(), pf::Kind::Rect);
    EXPECT_DOUBLE_EQ(boundsOf(r).xMin, 10);
    EXPECT_DOUBLE_EQ(boundsOf(r).yMax, 70);
    auto rr = t->display.createRoundedRect(nullptr, 0, 0, 30, 40, 6);
    EXPECT_EQ(rr->kind(), pf::Kind::RoundedRect);
    EXPECT_DOUBLE_EQ(rr->cornerRadius, 6);

    int taps = 0;
    r->addTap([&](pf::TouchEvent&) {
        ++taps;
        return true;
    });
    // Hiding normally takes an object out of hit testing too; setInvisible keeps it hit-testable,
    // so an unseen rectangle can serve as a button.
    t->display.setInvisible(r);
    EXPECT_FALSE(r->isVisible);
    EXPECT_TRUE(r->isHitTestable);
    t->screen.tapAt(50, 40);
    EXPECT_EQ(taps, 1);
    r->isHitTestable = false;  // how screens disable a choice
    t->screen.tapAt(50, 40);
    EXPECT_EQ(taps, 1);
}

TEST(TapSound, PlaysOnEachTapUnlessDebugAndNeverClaimsTheTap) {
    for (bool debug : {false, true}) {
        TestApp t(debug ? testsupport::TestAppOptions::debug() : testsupport::TestAppOptions{});
        testsupport::writeFile(t.path("Audio/put.mp3", BaseDir::Resource), "sound");
        int beneath = 0, own = 0;
        // Made first, so it lies beneath the button and hears a tap only if no listener on the
        // button claims it.
        auto below = t->display.createRect(nullptr, 0, 0, 200, 200);
        below->addTap([&](pf::TouchEvent&) {
            ++beneath;
            return true;
        });
        auto button = t->display.createRect(nullptr, 0, 0, 100, 100);
        // Attached before the button's own listener. If the sound's listener returned true, the
        // rectangle beneath would count nothing.
        t->display.setTapSound(button, "Audio/put.mp3");
        button->addTap([&](pf::TouchEvent&) {
            ++own;
            return false;
        });
        t->screen.tapAt(50, 50);
        t->screen.tapAt(50, 50);
        EXPECT_EQ(own, 2);
        EXPECT_EQ(beneath, 2);
        // Debug mode silences the sound only; the taps still reach both rectangles, as the two
        // counts above show.
        EXPECT_EQ(t->audio.played().size(), debug ? 0u : 2u) << debug;
        if (!debug) {
            EXPECT_NE(t->audio.played()[0].path.find("Audio/put.mp3"), std::string::npos);
        }
    }
}

TEST(TapSound, WorksOnImagesAndOnPlaceholdersOnceTheirPictureArrives) {
    PictureServer server;
    TestApp t;
    testsupport::writeFile(t.path("Audio/put.mp3", BaseDir::Resource), "sound");
    t.picture("Images/a.png", 40, 30);
    auto img = t->display.createImage(nullptr, "Images/a.png", 300, 300);
    t->display.setTapSound(img, "Audio/put.mp3");
    // The picture covers 300 to 340 across and 300 to 330 down, so this point is on it.
    t->screen.tapAt(310, 310);
    EXPECT_EQ(t->audio.played().size(), 1u);

    // A placeholder for a picture still downloading: an empty group, which
    // nothing can hit until the picture is put into it.
    auto holder = t->display.createImage(nullptr, server.url("/img/later.png"), 100, 500);
    ASSERT_TRUE(holder->isGroup());
    ASSERT_EQ(holder->numChildren(), 0u);
    // The sound is attached to the group and not to the picture, so it can be set before the
    // download ends and needs no second call afterwards.
    t->display.setTapSound(holder, "Audio/put.mp3");
    t->screen.tapAt(110, 510);
    EXPECT_EQ(t->audio.played().size(), 1u);
    ASSERT_TRUE(t->runtime.waitFor([&] { return holder->numChildren() == 1; }));
    t->screen.tapAt(110, 510);  // on the picture, which passes the tap to its placeholder
    ASSERT_EQ(t->audio.played().size(), 2u);
    EXPECT_NE(t->audio.played()[1].path.find("Audio/put.mp3"), std::string::npos);
    t->screen.tapAt(200, 600);  // beside it
    EXPECT_EQ(t->audio.played().size(), 2u);
}

TEST(RemoveDisplayObject, NothingAndNestedGroups) {
    TestApp t;
    t->display.removeDisplayObject(nullptr);
    // Taken before the tree is built, so the last check shows that the stage is back to its former
    // count.
    const std::size_t before = t->screen.stage().numChildren();
    auto top = t->screen.newGroup(nullptr);
    std::vector<pf::ObjectPtr> all;
    for (int i = 0; i < 3; ++i) {
        // Three groups with two rectangles each give nine descendants, all of which must be marked
        // as removed and have no parent, not just the top group.
        auto g = t->screen.newGroup(top.get());
        all.push_back(g);
        all.push_back(t->display.createRect(g, 0, 0, 1, 1));
        all.push_back(t->display.createRect(g, 0, 0, 1, 1));
    }
    t->display.removeDisplayObject(top);
    EXPECT_TRUE(top->removed());
    for (auto& o : all) {
        EXPECT_TRUE(o->removed());
        EXPECT_FALSE(o->parent());
    }
    EXPECT_EQ(t->screen.stage().numChildren(), before);
}

TEST(RemoveDisplayObject, EmptiesAGroupChildByChildWhileTheGroupIsStillInPlace) {
    // What removing through the helper adds to the platform's removal: each
    // child of a group of two or more goes first, in order, while the group
    // is still on screen, and only then the group. A child's finalizer sees
    // its siblings leave one by one.
    struct Seen {
        // What one finalizer saw at the moment it ran: its own name, how many children the group
        // still had, and whether the group still had a parent.
        std::string who;
        std::size_t groupChildren;
        bool groupInPlace;
    };
    struct Case {
        int children;
        std::vector<std::string> order;
        bool childByChild;
    };
    // Three children take the child-by-child path. A single child does not: the group is removed
    // as a whole, so the child's finalizer finds it already empty and off the screen.
    for (const Case& c : {Case{3, {"child 0", "child 1", "child 2", "group"}, true},
                          Case{1, {"child 0", "group"}, false}}) {
        TestApp t;
        auto group = t->screen.newGroup(nullptr);
        std::vector<Seen> seen;
        for (int i = 0; i < c.children; ++i) {
            auto child = t->display.createRect(group, 0, 0, 1, 1);
            const std::string who = "child " + std::to_string(i);
            // The name is captured by value because it ends with the loop pass, while the list and
            // the group are captured by reference and outlive the removal.
            child->onFinalize([&seen, &group, who] {
                seen.push_back({who, group->numChildren(), group->parent() != nullptr});
            });
        }
        group->onFinalize([&seen, &group] { seen.push_back({"group", group->numChildren(), group->parent() != nullptr}); });
        t->display.removeDisplayObject(group);

        std::vector<std::string> order;
        for (const auto& s : seen) order.push_back(s.who);
        EXPECT_EQ(order, c.order);
        for (int i = 0; i < c.children; ++i) {
            // Child by child: the siblings after it are still in the group,
            // and the group still in its parent.
            const std::size_t left = c.childByChild ? static_cast<std::size_t>(c.children - 1 - i) : 0u;
            // With three children the finalizers see 2, 1 and then 0 left, so a child is already
            // out of the group when its own finalizer runs.
            EXPECT_EQ(seen[i].groupChildren, left) << c.children << " " << i;
            EXPECT_EQ(seen[i].groupInPlace, c.childByChild) << c.children << " " << i;
        }
        EXPECT_TRUE(group->removed());
    }
}

TEST(DisplayExtensions, CheckObj) {
    TestApp t;
    auto r = t->display.createRect(nullptr, 0, 0, 1, 1);
    EXPECT_TRUE(game::DisplayHelpers::checkObj(r));
    t->display.removeDisplayObject(r);
    // The test still holds the pointer, so the object exists in memory; checkObj must therefore
    // look at its removed state and not just at null.
    EXPECT_FALSE(game::DisplayHelpers::checkObj(r));
    EXPECT_FALSE(game::DisplayHelpers::checkObj(nullptr));
    t->display.setBtn(r, 1, "anything");  // does nothing
}

TEST(TapZone, AHitTestableRectangleAtTheTestModesAlphaThatSoundsOnTap) {
    for (double alpha : {0.0, 0.3}) {
        SCOPED_TRACE(alpha);
        TestApp t;
        testsupport::writeFile(t.path("Audio/put.mp3", BaseDir::Resource), "sound");
        // Set before the zone is made, because createTapZone takes its alpha from this switch.
        t->switches.HitTestAlha = alpha;
        auto parent = t->screen.newGroup(nullptr);
        parent->x = 100;
        auto zone = t->display.createTapZone(parent, 10, 20, 290, 120);
        EXPECT_EQ(zone->parent(), parent.get());
        EXPECT_TRUE(zone->isHitTestable);
        EXPECT_DOUBLE_EQ(zone->alpha, alpha);
        // The parent sits at x = 100, so the zone runs from 100 + 10 = 110 to 110 + 290 = 400
        // across, and from 20 to 20 + 120 = 140 down.
        EXPECT_DOUBLE_EQ(boundsOf(zone).xMin, 110);
        EXPECT_DOUBLE_EQ(boundsOf(zone).yMin, 20);
        EXPECT_DOUBLE_EQ(boundsOf(zone).xMax, 400);
        EXPECT_DOUBLE_EQ(boundsOf(zone).yMax, 140);
        int taps = 0;
        zone->addTap([&](pf::TouchEvent&) { return ++taps, true; });
        t->screen.tapAt(150, 100);  // unseen at alpha 0, yet hit
        EXPECT_EQ(taps, 1);
        // One tap gives one sound although the test never calls setTapSound: createTapZone
        // attaches it itself.
        ASSERT_EQ(t->audio.played().size(), 1u);
        EXPECT_NE(t->audio.played()[0].path.find("Audio/put.mp3"), std::string::npos);
    }
}

TEST(SwallowTaps, NothingBeneathTheBackgroundHearsATapOrATouch) {
    TestApp t;
    int beneath = 0;
    auto below = t->display.createRect(nullptr, 0, 0, 200, 200);
    below->addTap([&](pf::TouchEvent&) { return ++beneath, true; });
    below->addTouch([&](pf::TouchEvent&) { return ++beneath, true; });
    // Made after the other rectangle and of the same size, so it is hit first at every point they
    // share.
    auto background = t->display.createRect(nullptr, 0, 0, 200, 200);
    background->alpha = 0;  // hit-testable all the same
    t->display.swallowTaps(background);
    EXPECT_TRUE(background->isHitTestable);
    t->screen.tapAt(50, 50);
    // True means that some listener claimed the touch. As the rectangle beneath counts nothing, it
    // was the background's.
    EXPECT_TRUE(t->screen.dispatchTouch("began", 50, 50));
    EXPECT_EQ(beneath, 0);
    t->display.swallowTaps(nullptr);  // harmless
}
