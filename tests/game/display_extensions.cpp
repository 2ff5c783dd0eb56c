/*
 * Checks sentences that appear character by character and avatar pictures, each test in an app of
 * its own. A sentence test fills in the options, lets the display module build the characters,
 * then moves the clock with runtime.advance and reads alpha, position and played sounds between
 * the steps. The avatar tests advance no time: they write a picture, build the avatar and read its
 * place, size and parent straight away.
 */
#include <string>

#include <gtest/gtest.h>

#include "Module/AssertionError.h"
#include "game_app.h"
#include "Module/display/DisplayHelpers.h"

using pf::BaseDir;
using testsupport::TestApp;

namespace {

constexpr double kFrame = 1000.0 / 60.0;


}  // namespace

// The middle character takes three bytes in UTF-8, so splitting by byte would give five objects
// instead of three. No time has passed since the build, so each alpha is still 0.
TEST(Sentence, OneObjectPerUtf8Character) {
    TestApp t;
    game::SentenceOptions o;
    o.text = "aあb";
    auto s = t->display.newSentence(o);
    ASSERT_EQ(s->characters().size(), 3u);
    EXPECT_EQ(s->characters()[0]->text(), "a");
    EXPECT_EQ(s->characters()[1]->text(), "あ");
    EXPECT_EQ(s->characters()[2]->text(), "b");
    for (const auto& c : s->characters()) EXPECT_DOUBLE_EQ(c->alpha, 0);
    // Side by side from the top-left.
    const auto& c = s->characters();
    EXPECT_NEAR(c[0]->contentBounds().xMin, 0, 1e-9);
    EXPECT_NEAR(c[1]->contentBounds().xMin, c[0]->contentBounds().xMax, 1e-9);
    EXPECT_NEAR(c[2]->contentBounds().xMin, c[1]->contentBounds().xMax, 1e-9);
}

TEST(Sentence, FadesInOneAfterAnotherThenCallsTheListener) {
    TestApp t;
    int done = 0;
    game::SentenceOptions o;
    o.text = "abc";
    o.time = 100;
    o.x = 40;
    o.y = 50;
    o.listener = [&] { ++done; };
    auto s = t->display.newSentence(o);
    const auto& c = s->characters();
    EXPECT_NEAR(c[0]->contentBounds().xMin, 40, 1e-9);
    EXPECT_NEAR(c[0]->contentBounds().yMin, 50, 1e-9);
    // With 100 ms per fade, 60 ms leaves the first character part way and the second untouched. At
    // 120 ms the first is done and the third has not begun. The listener must wait for the last
    // fade, hence 0 calls there and 1 after 520 ms.
    t->runtime.advance(60);
    EXPECT_GT(c[0]->alpha, 0);
    EXPECT_DOUBLE_EQ(c[1]->alpha, 0);
    t->runtime.advance(60);
    EXPECT_DOUBLE_EQ(c[0]->alpha, 1);
    EXPECT_DOUBLE_EQ(c[2]->alpha, 0);
    EXPECT_EQ(done, 0);
    t->runtime.advance(400);
    for (const auto& ch : c) EXPECT_DOUBLE_EQ(ch->alpha, 1);
    EXPECT_EQ(done, 1);
}

TEST(Sentence, EmptyTextCallsTheListenerAtOnce) {
    TestApp t;
    int done = 0;
    game::SentenceOptions o;
    o.text = "";
    o.listener = [&] { ++done; };
    auto s = t->display.newSentence(o);
    // With no characters there is no fade to wait for, so the listener runs inside newSentence,
    // before any time is advanced.
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s->characters().empty());
}

TEST(Sentence, ShowDuringTheFadesShowsEverythingAndCallsTheListener) {
    TestApp t;
    testsupport::writeFile(t.path("Audio/type.mp3", BaseDir::Resource), "sound");
    int done = 0;
    game::SentenceOptions o;
    o.text = "hello";
    o.audioPath = "Audio/type.mp3";
    o.listener = [&] { ++done; };
    auto s = t->display.newSentence(o);
    EXPECT_EQ(t->audio.played().size(), 1u);  // the first character's sound
    t->runtime.advance(20);
    s->show();
    EXPECT_EQ(done, 1);
    for (const auto& c : s->characters()) EXPECT_DOUBLE_EQ(c->alpha, 1);
    // Long enough for leftover fades to show up as a second listener call or another typing sound.
    t->runtime.advance(1000);
    EXPECT_EQ(done, 1);  // the fades were cancelled: no second call
    EXPECT_EQ(t->audio.played().size(), 1u);
}

TEST(Sentence, WrapsPastTheWidthAndBreaksLines) {
    TestApp t;
    game::SentenceOptions o;
    o.text = "aaaa";
    o.width = 1;  // every character after the first passes it
    auto s = t->display.newSentence(o);
    const auto& c = s->characters();
    EXPECT_NEAR(c[1]->contentBounds().xMin, 0, 1e-9);
    EXPECT_NEAR(c[1]->contentBounds().yMin, c[0]->contentBounds().yMax + 5, 1e-9);

    game::SentenceOptions n;
    n.text = "a\nb";
    auto s2 = t->display.newSentence(n);
    const auto& d = s2->characters();
    ASSERT_EQ(d.size(), 3u);
    // The line break is a character object too, which makes three. With a height of 20, its top
    // comes at 10 + 2 + 5 = 17.
    const double h = d[0]->height();
    EXPECT_NEAR(d[1]->contentBounds().xMin, 0, 1e-9);
    // Android: the previous character's vertical centre + a tenth of its height + 5.
    EXPECT_NEAR(d[1]->contentBounds().yMin, h / 2 + h / 10 + 5, 1e-9);
}

TEST(Sentence, ColourAndMissingText) {
    TestApp t;
    game::SentenceOptions o;
    o.text = "ab";
    auto s = t->display.newSentence(o);
    s->setFillColor(1, 2, 3);
    for (const auto& c : s->characters()) EXPECT_EQ(c->fill, (pf::Color{1, 2, 3, 255}));
    // Text that was never set stops with an error, whereas text set to an empty string is accepted
    // as a sentence with no characters.
    EXPECT_EQ(testsupport::assertionMessage([&] { t->display.newSentence(game::SentenceOptions{}); }),
              "Error: options.text not found!");
}

TEST(Avatar, ZeroPathGivesNothingAndMissingPathStops) {
    TestApp t;
    game::AvatarOptions o;
    // The path "0" stands for having no avatar: the result is null, with no error.
    o.filePath = "0";
    EXPECT_EQ(t->display.newAvatar(o), nullptr);
    EXPECT_EQ(testsupport::assertionMessage([&] { t->display.newAvatar(game::AvatarOptions{}); }),
              "Error: options['filePath'] not found!");
}

TEST(Avatar, OneFrameFromTheAvatarFolder) {
    TestApp t;
    t.picture("avatar/me.png", 64, 64, BaseDir::Documents);
    auto onStage = t->screen.newGroup(nullptr);
    game::AvatarOptions o;
    o.filePath = "me.png";
    o.contentWidth = 64;
    o.contentHeight = 64;
    o.scale = 0.5;
    o.x = 10;
    o.y = 20;
    o.group = onStage;
    auto img = t->display.newAvatar(o);
    ASSERT_TRUE(img);
    ASSERT_TRUE(img->frame);
    EXPECT_DOUBLE_EQ(img->frame->width, 64);
    EXPECT_EQ(img->parent(), onStage.get());
    EXPECT_NEAR(img->contentBounds().xMin, 10, 1e-9);
    EXPECT_NEAR(img->contentBounds().yMin, 20, 1e-9);
    // The 64-pixel content is scaled by 0.5, giving 32, and the corner stays at (10, 20) despite
    // the scaling.
    EXPECT_NEAR(img->contentBounds().width(), 32, 1e-9);

    // A group that is not on the stage (no parent) is not used.
    auto loose = std::make_shared<pf::DisplayObject>(t->screen, pf::Kind::Group);
    o.group = loose;
    auto img2 = t->display.newAvatar(o);
    EXPECT_NE(img2->parent(), loose.get());
}

TEST(Avatar, ADirectoryTakesThePathAsItIs) {
    TestApp t;
    t.picture("faces/you.png", 16, 16, BaseDir::Resource);
    game::AvatarOptions o;
    o.filePath = "faces/you.png";
    // With a directory given, the path is not looked up under avatar/, and the result is asserted
    // as a plain image.
    o.directory = BaseDir::Resource;
    o.contentWidth = 16;
    o.contentHeight = 16;
    auto img = t->display.newAvatar(o);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->kind(), pf::Kind::Image);
}
