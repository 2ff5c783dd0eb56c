/*
 * Checks that a number is drawn as a row of digit pictures, centred on its position. The fixture
 * supplies pictures of known sizes, newImage builds the row from them, and the tests read the
 * inner group's children for file names and bounds.
 */
#include <string>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Module/display/number.h"

using testsupport::TestApp;

namespace {

struct NumberFixture {
    // The constructor adds the pictures to this app, so they exist before a test calls newImage.
    TestApp t;
    NumberFixture() {
        // Digits 30 wide, but "1" only 10, so widths differ.
        for (char c = '0'; c <= '9'; ++c)
            t.picture(std::string("Images/number/") + c + ".png", c == '1' ? 10 : 30, 40);
    }
    static std::vector<std::string> names(const game::NumberImage& n) {
        std::vector<std::string> out;
        for (const auto& c : n.inner->children()) {
            const auto& p = c->imagePath;
            // Keeps what follows the last slash. Without a slash, npos + 1 wraps to 0 and the
            // whole path is kept.
            out.push_back(p.substr(p.rfind('/') + 1));
        }
        return out;
    }
};

}  // namespace

TEST(NumberImage, DrawsEachDigitSideBySideCentredOnTheOrigin) {
    NumberFixture f;
    auto n = f.t->number.newImage(7000, f.t->settings.ImgDir + "number", 0, 0);
    EXPECT_EQ(NumberFixture::names(*n), (std::vector<std::string>{"7.png", "0.png", "0.png", "0.png"}));
    // Four digits of 30 make 120, so the row starts at -60.
    double left = -60;
    for (const auto& c : n->inner->children()) {
        EXPECT_DOUBLE_EQ(c->contentBounds().xMin, left);
        EXPECT_DOUBLE_EQ(c->contentBounds().yMin, -20);
        left += 30;
    }

    // The new row is centred again: two digits make 60, from -30 to 30.
    n->text(50);
    EXPECT_EQ(NumberFixture::names(*n), (std::vector<std::string>{"5.png", "0.png"}));
    const auto b = n->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, -30);
    EXPECT_DOUBLE_EQ(b.xMax, 30);
    EXPECT_EQ(n->numChildren(), 1u);  // the old pictures are gone
}

TEST(NumberImage, SpacingPositionAndParent) {
    NumberFixture f;
    auto parent = f.t->screen.newGroup(nullptr);
    auto n = f.t->number.newImage(parent, 101, "Images/number", 320, 100, 5);
    EXPECT_EQ(n->parent(), parent.get());
    EXPECT_EQ(n->dir, "Images/number");
    const auto& kids = n->inner->children();
    ASSERT_EQ(kids.size(), 3u);
    // 10 + 5 + 30 + 5 + 10 = 60 wide, centred on x 320.
    EXPECT_DOUBLE_EQ(kids[0]->contentBounds().xMin, 290);
    // 290 plus the narrow 1 (10) and the gap (5).
    EXPECT_DOUBLE_EQ(kids[1]->contentBounds().xMin, 305);
    EXPECT_DOUBLE_EQ(kids[2]->contentBounds().xMin, 340);
    EXPECT_DOUBLE_EQ(kids[2]->contentBounds().xMax, 350);
    EXPECT_DOUBLE_EQ(n->contentBounds().yMin, 80);
}

TEST(NumberImage, ValuesAsText) {
    NumberFixture f;
    struct Case { double value; std::vector<std::string> names; };
    // The value is a double, yet neither a decimal point nor an exponent may reach the file names.
    const std::vector<Case> cases = {
        {0, {"0.png"}},
        {1234567890, {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png", "9.png", "0.png"}},
        {12.0, {"1.png", "2.png"}},
    };
    for (const auto& k : cases) {
        auto n = f.t->number.newImage(k.value, "Images/number");
        EXPECT_EQ(NumberFixture::names(*n), k.names) << k.value;
    }
}
