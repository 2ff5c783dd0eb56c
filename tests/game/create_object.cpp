/*
 * Checks how a picture button is built in a group and how it answers touch and tap. A fixture
 * supplies the app, two image files and a live group; the tests send input at screen points and
 * count the group's children to see whether the pushed picture is there. Time moves only through
 * the runtime's advance, so the length of the flash can be checked to the millisecond. The refused
 * cases also check that nothing is left behind on the stage.
 */
#include <string>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"

using pf::BaseDir;
using testsupport::TestApp;

namespace {

// The app is declared before the group, so the group handle is released first when the fixture
// ends. Both images are written before a test asks for them. At 100 by 50, a picture placed at 0,
// 0 has its middle at 50, 25, the point the touches use.
struct ObjectFixture {
    TestApp t;
    pf::ObjectPtr group;
    ObjectFixture() {
        t.picture("Images/pop.png", 100, 50);
        t.picture("Images/pop_on.png", 100, 50);
        group = t->screen.newGroup(nullptr);
    }
};

}  // namespace

TEST(CreateObject, APictureAtItsCornerInTheGroup) {
    ObjectFixture f;
    auto pic = f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::nullopt,
                                     BaseDir::Resource, 20, 30, f.group);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->parent(), f.group.get());
    // The position given is the top left corner: taken as the centre, 20, 30 would put the bounds
    // at -30 and 5.
    EXPECT_DOUBLE_EQ(pic->contentBounds().xMin, 20);
    EXPECT_DOUBLE_EQ(pic->contentBounds().yMin, 30);
}

TEST(CreateObject, ARemovedOrMissingGroupGivesNothing) {
    ObjectFixture f;
    f.t->display.removeDisplayObject(f.group);
    // Counted after the group has gone, so a picture that fell back onto the stage would show as
    // one more child.
    const auto before = f.t->screen.stage().numChildren();
    EXPECT_EQ(f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::nullopt,
                                    BaseDir::Resource, 0, 0, f.group),
              nullptr);
    EXPECT_EQ(f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::nullopt,
                                    BaseDir::Resource, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(f.t->screen.stage().numChildren(), before);

    // A group taken off the screen without being removed counts as gone too.
    auto inner = f.t->screen.newGroup(nullptr);
    // The handle keeps this group alive, and it is never removed itself; only its parent leaves
    // the screen. The check therefore has to look further up than the group's own parent.
    auto detached = f.t->screen.newGroup(inner.get());
    inner->removeSelf();
    EXPECT_EQ(f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::nullopt,
                                    BaseDir::Resource, 0, 0, detached),
              nullptr);
}

TEST(CreateObject, TouchFlashesThePushedPicture) {
    ObjectFixture f;
    auto pic = f.t->lib.createObject("Images/pop.png", BaseDir::Resource,
                                     std::string("Images/pop_on.png"), BaseDir::Resource, 0, 0,
                                     f.group);
    f.t->screen.dispatchTouch("began", 50, 25);
    // The pushed picture is added after the normal one, so it is child 1 and is drawn over it.
    ASSERT_EQ(f.group->numChildren(), 2u);
    auto pushed = f.group->child(1);
    EXPECT_NE(pushed->imagePath.find("pop_on.png"), std::string::npos);
    EXPECT_DOUBLE_EQ(pushed->x, pic->x);  // centred on the picture
    EXPECT_DOUBLE_EQ(pushed->y, pic->y);
    // The flash lasts 300 ms: still there at 299, gone one step later.
    f.t->runtime.advance(299);
    EXPECT_EQ(f.group->numChildren(), 2u);
    f.t->runtime.advance(1);
    EXPECT_EQ(f.group->numChildren(), 1u);

    // This time the clock stands still, so only the end of the touch can take the pushed picture
    // away.
    f.t->screen.dispatchTouch("began", 50, 25);
    EXPECT_EQ(f.group->numChildren(), 2u);
    f.t->screen.dispatchTouch("ended", 50, 25);
    EXPECT_EQ(f.group->numChildren(), 1u);
}

TEST(CreateObject, TapRemovesThePushedPictureCallsTheActionAndGoesOn) {
    ObjectFixture f;
    int beneath = 0, actions = 0;
    auto below = f.t->display.createRect(nullptr, 0, 0, 640, 1136);
    // The rectangle is newer than the group and covers the screen, so without this it would lie
    // over the picture. Behind it, its counter shows that the tap went on past the button.
    below->toBack();
    below->addTap([&](pf::TouchEvent&) {
        ++beneath;
        return true;
    });
    f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::string("Images/pop_on.png"),
                          BaseDir::Resource, 0, 0, f.group, nullptr, [&] { ++actions; });
    // Puts the pushed picture up first. No time passes before the tap, so the single child left at
    // the end is the tap's doing and not the timer's.
    f.t->screen.dispatchTouch("began", 50, 25);
    f.t->screen.dispatchTap(50, 25);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(beneath, 1);
    EXPECT_EQ(f.group->numChildren(), 1u);
}

TEST(CreateObject, AGivenTouchListenerReplacesTheFlash) {
    ObjectFixture f;
    int touches = 0;
    auto listener = pf::makeTouchListener([&](pf::TouchEvent&) {
        ++touches;
        return false;
    });
    f.t->lib.createObject("Images/pop.png", BaseDir::Resource, std::string("Images/pop_on.png"),
                          BaseDir::Resource, 0, 0, f.group, listener);
    // A pushed image was named as well, yet the child count stays at 1: the given listener takes
    // the place of the one that flashes.
    f.t->screen.dispatchTouch("began", 50, 25);
    EXPECT_EQ(touches, 1);
    EXPECT_EQ(f.group->numChildren(), 1u);
}
