/*
 * Runs the text, date, file, touch and scaling helpers of Util.h against a small test app whose
 * clock, screen, files and log the tests can reach. Each test puts the app in a known state, calls
 * a helper and compares the result; dates start from setEpoch and touches from dispatchTouch.
 * Expected values are written out or measured through the same app. Later tests feed random bytes
 * to the text helpers and reuse one touch listener after its first object has gone.
 */
#include "Module/lib/Util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game_app.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"

namespace {

using namespace game::lib;
using testsupport::assertionMessage;

class LibUtilTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a changed clock or log does not reach the
    // next one. The arrow reaches the game app, the dot the harness around it, such as app.log.
    testsupport::TestApp app{testsupport::TestAppOptions::debug()};

    // The date text of a moment secondsAgo before the app's now.
    std::string ago(double secondsAgo) {
        const double now = app->runtime.epochSeconds();
        // formatLocal is given no moment and writes the current one, so the clock itself has to
        // move.
        app->runtime.setEpoch(now - secondsAgo);
        std::string text = app->runtime.formatLocal("%Y-%m-%d %H:%M:%S");
        // Put back before returning, because diffTime measures the text from the app's now. Left
        // in the past, the clock would make each difference zero.
        app->runtime.setEpoch(now);
        return text;
    }
};

TEST_F(LibUtilTest, DiffTimeSaysHowLongAgo) {
    app->runtime.setEpoch(1700000000);
    struct Case { double secondsAgo; std::string expected; };
    // The values sit on both sides of each change of unit. Units round down: 3599 seconds is 59
    // minutes and 864100 seconds is still 10 days. A moment an hour ahead reads as a few seconds
    // ago, not as a negative number.
    const Case cases[] = {
        {-3600, "数秒前"}, {0, "数秒前"}, {30, "数秒前"}, {59, "数秒前"}, {60, "1分前"},
        {59 * 60 + 59, "59分前"}, {3600, "1時間前"}, {23 * 3600, "23時間前"},
        {86400, "1日前"}, {5 * 86400, "5日前"}, {10 * 86400 + 100, "10日前"},
    };
    for (const Case& c : cases) EXPECT_EQ(diffTime(*app, ago(c.secondsAgo)), c.expected) << c.secondsAgo;
    // Past ten days: the month and day as written.
    std::string old = ago(11 * 86400);
    // The month and day keep their leading zeros: 2023-11-03 gives 11.03.
    EXPECT_EQ(diffTime(*app, old), old.substr(5, 2) + "." + old.substr(8, 2));
}

TEST_F(LibUtilTest, DatePiecesAsWritten) {
    EXPECT_EQ(diffTime2("2016-03-07 09:05:00"), "09:05");
    EXPECT_EQ(diffTime3("2016-03-07 09:05:00"), "03/07");
    EXPECT_EQ(diffTime2("2016-03-07 09:05 "), "09:05");
    EXPECT_THROW(diffTime2("2016-03-07"), std::invalid_argument);
    EXPECT_EQ(date_cast("2016-03-07 09:05:00"), "2016/03/07");
    // date_cast accepts a short text: the missing month and day become empty while both slashes
    // stay.
    EXPECT_EQ(date_cast("2016"), "2016//");
    EXPECT_EQ(getDayOfWeek("2016-03-07 23:59:59"), "月");
    EXPECT_EQ(getDayOfWeek("2000-01-01 00:00:00"), "土");
    // Before 1970 epoch seconds are negative and the weekday must still be right: 1 January 1970
    // was a Thursday, so four days earlier is a Sunday.
    EXPECT_EQ(getDayOfWeek("1969-12-28 00:00:00"), "日");
    app->runtime.setEpoch(getOsTime("2026-12-27 12:00:00"));
    EXPECT_EQ(dayOfWeek(*app), "日");
    EXPECT_EQ(app->runtime.formatLocal("%Y-%m-%d %H:%M:%S"), "2026-12-27 12:00:00");
}

TEST_F(LibUtilTest, Utf8LengthsOfAnyBytes) {
    EXPECT_EQ(utf8charbytes("あいう"), 3);
    // The position counts bytes from 1, so 2 is the first byte of é. A position past the end
    // throws, and in an empty text 1 is already past it.
    EXPECT_EQ(utf8charbytes("aé", 2), 2);
    EXPECT_EQ(utf8charbytes("😀"), 4);
    EXPECT_EQ(utf8charbytes("\x80"), std::nullopt);
    // Built with a count, because a literal holding only a zero byte would arrive as an empty
    // string.
    EXPECT_EQ(utf8charbytes(std::string(1, '\0')), std::nullopt);
    EXPECT_THROW(utf8charbytes("abc", 4), std::out_of_range);
    EXPECT_THROW(utf8charbytes("", 1), std::out_of_range);
    struct Case { std::string text; std::size_t length; };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"あいう", 3}, {"aé😀", 3},
        {"\xff\xfe", 2},       // bytes that start no character count one each
        {"ab\xe3", 3},         // a three-byte lead cut off by the end
        {"\xf0\x9f", 1},       // a four-byte lead with one byte left
    };
    for (const Case& c : cases) EXPECT_EQ(utf8len(c.text), c.length) << c.text;
}

TEST_F(LibUtilTest, CountingStopsAtOneHundred) {
    // The count is capped, so a result of 100 means at least 100.
    EXPECT_EQ(countSpecificCharacterInString(std::string(150, '\n'), "\n"), 100);
    EXPECT_EQ(countSpecificCharacterInString("a.b.c", "."), 2);  // literal, not a pattern
    // Matches do not overlap: aaaa holds aa twice, not three times.
    EXPECT_EQ(countSpecificCharacterInString("aaaa", "aa"), 2);
    EXPECT_EQ(countSpecificCharacterInString("abc", "x"), 0);
    EXPECT_EQ(assertionMessage([] { countSpecificCharacterInString(std::nullopt, "a"); }), "Not Found str!");
    EXPECT_EQ(assertionMessage([] { countSpecificCharacterInString("a", std::nullopt); }), "Not Found chara!");
}

TEST_F(LibUtilTest, DecodingTwinsOfUrlEncode) {
    // A plus becomes a space, hex digits may be in either case, and an encoded CR LF pair comes
    // out as one line feed.
    EXPECT_EQ(url_decode("a+b%3D%e3%81%82%0D%0Ac"), "a b=あ\nc");
    EXPECT_EQ(url_decode("100%"), "100%");
    // A percent sign without two hex digits after it is kept as written.
    EXPECT_EQ(url_decode("%zz%4"), "%zz%4");
    const std::string original = "メッセージ & a=b\n100% +";
    // The original holds a literal plus, which survives only if url_encode escapes it; a bare plus
    // would come back as a space.
    EXPECT_EQ(url_decode(*game::Lib::url_encode(original)), original);
    EXPECT_EQ(stringFromHex("e38182"), "あ");
    // Digits are taken in pairs: 41 is A, 42 is B, and the odd 4 left over stays as it is.
    EXPECT_EQ(stringFromHex("41424"), "AB4");
    EXPECT_THROW(stringFromHex("4g"), std::invalid_argument);
}

TEST_F(LibUtilTest, SplitKeepsEmptyPieces) {
    using V = std::vector<std::string>;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(split("a,b,,c", ","), (V{"a", "b", "", "c"}));
    EXPECT_EQ(split("no separator", ","), V{"no separator"});
    EXPECT_EQ(split(" a :: b ", "::"), (V{" a ", " b "}));
    EXPECT_EQ(split(",", ","), (V{"", ""}));
    EXPECT_THROW(split("abc", ""), std::invalid_argument);
}

TEST_F(LibUtilTest, TextTruncateFitsWholeCharactersWithTheSuffix) {
    const pf::Font font;
    // Line feeds are dropped even when the text fits, and the suffix is added only to a text that
    // is cut.
    EXPECT_EQ(textTruncate(*app, "短い\nテキスト", "…", 2000, 24, font), "短いテキスト");
    const std::string longText = "とても長いテキストがここに続いていきます";
    auto cut = textTruncate(*app, longText, "…", 150, 24, font);
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), longText.size());
    EXPECT_EQ(cut->substr(cut->size() - 3), "…");
    EXPECT_EQ(longText.rfind(cut->substr(0, cut->size() - 3), 0), 0u);  // a prefix of whole characters
    // The suffix and each character of longText take three bytes, so this equality holds only if
    // no character was cut in half.
    EXPECT_EQ(utf8len(*cut) * 3, cut->size());
    // A width of 1 has no room even for the suffix, and the answer is nullopt instead of an
    // overlong text.
    EXPECT_EQ(textTruncate(*app, longText, "…", 1, 24, font), std::nullopt);
    // Broken bytes, also at the very end, are measured without reading past it.
    EXPECT_NO_THROW(textTruncate(*app, "abc\xff\xe3\x81", "…", 30, 24, font));
}

TEST_F(LibUtilTest, TextHeightCountsWrappedLinesAndLineFeeds) {
    const pf::Font font;
    const double one = getTextHeight(*app, 10000, "ああああ", font, 20);
    EXPECT_GT(one, 20);
    const double width = app->screen.media()->measureText("ああああ", font, 20, 0).width;
    EXPECT_DOUBLE_EQ(getTextHeight(*app, width / 2, "ああああ", font, 20), 2 * one);
    // The line count is the text's width over the limit, rounded up: 2.5 gives 3. Breaking between
    // whole characters, one to a line here, would give 4.
    EXPECT_DOUBLE_EQ(getTextHeight(*app, width / 2.5, "ああああ", font, 20), 3 * one);
    EXPECT_GT(getTextHeight(*app, 10000, "ああ\nああ", font, 20), 2 * one);
}

TEST_F(LibUtilTest, DocumentsFunctions) {
    // There are three answers: nullopt without a name, false for a missing file, true for one that
    // exists.
    EXPECT_EQ(checkDocument(*app, std::nullopt), std::nullopt);
    EXPECT_EQ(checkDocument(*app, "missing.txt"), false);
    app->lib.writeText("here.txt", "x");
    EXPECT_EQ(checkDocument(*app, "here.txt"), true);
    EXPECT_TRUE(isDownlaodFile(*app, "here.txt"));
    renameDocument(*app, "here.txt", "there.txt");
    EXPECT_FALSE(isDownlaodFile(*app, "here.txt"));
    EXPECT_TRUE(isDownlaodFile(*app, "there.txt"));
    renameDocument(*app, "gone.txt", "other.txt");
    EXPECT_NE(std::find_if(app.log.begin(), app.log.end(),
                           [](const std::string& l) { return l.find("file not renamed") != std::string::npos; }),
              app.log.end());
    app->lib.createDirectory("box");
    app->lib.writeText("box/one.txt", "1");
    // The failed rename has logged too, so the log is emptied to let the count below cover
    // checkDirectory alone.
    app.log.clear();
    checkDirectory(*app, "box");
    ASSERT_EQ(app.log.size(), 1u);
    EXPECT_NE(app.log[0].find("Found file: one.txt"), std::string::npos);
    EXPECT_THROW(checkDirectory(*app, "nowhere"), std::runtime_error);
    EXPECT_EQ(assertionMessage([&] { checkDirectory(*app, std::nullopt); }), "Error!: dirName is nil value");
}

TEST_F(LibUtilTest, PinchAndMoveDragsWithOneFingerAndScalesWithTwo) {
    auto box = app->display.createRect(nullptr, 100, 100, 200, 200);  // centre (200, 200)
    box->addEventListener("touch", pinchAndMove(*app));
    // The finger lands on the centre, so the box's position afterwards equals the finger's.
    app->screen.dispatchTouch("began", 200, 200, 1);
    app->screen.dispatchTouch("moved", 250, 260, 1);
    EXPECT_DOUBLE_EQ(box->x, 250);
    EXPECT_DOUBLE_EQ(box->y, 260);
    app->screen.dispatchTouch("moved", 5000, -40, 1);  // held on the screen
    EXPECT_DOUBLE_EQ(box->x, app->W);
    EXPECT_DOUBLE_EQ(box->y, 0);
    // Brings the box back from the screen's corner, so that the second finger lands on it.
    app->screen.dispatchTouch("moved", 250, 260, 1);
    app->screen.dispatchTouch("began", 250, 360, 2);  // 100 apart: the pinch starts
    app->screen.dispatchTouch("moved", 250, 460, 2);  // 200 apart
    // The scale follows the ratio of the finger distances: 200 / 100 = 2, from a starting scale of
    // 1.
    EXPECT_DOUBLE_EQ(box->xScale, 2);
    EXPECT_DOUBLE_EQ(box->yScale, 2);
    app->screen.dispatchTouch("ended", 250, 460, 2);  // the pinch ends, the drag goes on
    app->screen.dispatchTouch("moved", 300, 300, 1);
    EXPECT_DOUBLE_EQ(box->x, 300);
    EXPECT_DOUBLE_EQ(box->xScale, 2);
    app->screen.dispatchTouch("ended", 300, 300, 1);  // the last finger frees it
    app->screen.dispatchTouch("moved", 10, 10, 1);
    EXPECT_DOUBLE_EQ(box->x, 300);
}

TEST_F(LibUtilTest, VxscaleCoversTheBox) {
    auto wide = app->display.createRect(nullptr, 0, 0, 200, 100);
    // The ratios are 100 / 200 = 0.5 and 100 / 100 = 1. The larger one is used, so the box is
    // filled and the width sticks out.
    vxscale(100, 100, wide);  // wider than the box: its height fits
    EXPECT_DOUBLE_EQ(wide->xScale, 1);
    auto tall = app->display.createRect(nullptr, 0, 0, 100, 400);
    tall->xScale = tall->yScale = 2;
    // 300 / 100 = 3 beats 300 / 400 = 0.75, and 3 times the old scale of 2 is 6.
    vxscale(300, 300, tall);  // its width fits, times the scale it had
    EXPECT_DOUBLE_EQ(tall->xScale, 6);
    EXPECT_DOUBLE_EQ(tall->yScale, 6);
    EXPECT_EQ(assertionMessage([&] { vxscale(std::nullopt, 1, wide); }), "ERROR : NOT FOUND width");
    EXPECT_EQ(assertionMessage([&] { vxscale(1, std::nullopt, wide); }), "ERROR : NOT FOUND height");
    EXPECT_EQ(assertionMessage([&] { vxscale(1, 1, nullptr); }), "ERROR : NOT FOUND obj");
}

TEST_F(LibUtilTest, SmallUtilities) {
    game::json v = {{"a", {1, 2, {{"b", "c"}}}}};
    game::json copy = deepcopy(v);
    // A shallow copy would share the nested object, and this write would show in v.
    copy["a"][2]["b"] = "changed";
    EXPECT_EQ(v["a"][2]["b"], "c");
    game::json draws = game::json::parse(_vxCreateInvalidValue(*app));
    ASSERT_EQ(draws.size(), 10u);
    for (const auto& d : draws) EXPECT_TRUE(d.get<double>() >= 0 && d.get<double>() < 1);
    bool ran = false;
    _vxCheckisBugFixed(*app, [&] { ran = true; });
    // The callback is due at 3000 ms, so it must still be waiting at 2999.
    app->runtime.advance(2999);
    EXPECT_FALSE(ran);
    app->runtime.advance(1);
    EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// Any byte sequence: the text functions either give a result or throw a
// std::exception, never read past the text, and truncation keeps a prefix.
TEST_F(LibUtilTest, TextFunctionsTakeAnyBytes) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(12);
    const pf::Font font;
    // Mixes characters that the parsers give a meaning to with stray bytes, a zero byte, whole
    // characters and a three-byte character short of its last byte.
    const std::string alphabet[] = {"a", "-", ":", " ", "\n", "\r", "%", "+", "0", "9", "f",
                                    "\x80", "\xc3", "\xe3", "\xf0", "\xff", std::string(1, '\0'),
                                    "あ", "😀", "\xe3\x81"};
    for (int round = 0; round < 1500; round++) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; i++) text += alphabet[rng() % std::size(alphabet)];
        SCOPED_TRACE(testing::PrintToString(text));
        const std::size_t length = utf8len(text);
        EXPECT_LE(length, text.size());
        EXPECT_EQ(length == 0, text.empty());
        for (std::size_t pos = 1; pos <= text.size(); pos++) {
            std::optional<int> bytes = utf8charbytes(text, pos);
            if (bytes) {
                EXPECT_GE(*bytes, 1);
            }
        }
        std::optional<std::string> cut = textTruncate(*app, text, "…", 20 + rng() % 200, 24, font);
        // A result may be the text itself, the text without its line feeds, or a prefix of that
        // with the suffix. The inner check is for the last kind.
        if (cut && *cut != text) {
            std::string flat;
            for (char c : text)
                if (c != '\n') flat += c;
            if (*cut != flat) {
                // Sizes are unsigned, so the subtraction below would wrap for a result shorter
                // than the suffix.
                ASSERT_GE(cut->size(), 3u);
                EXPECT_EQ(flat.rfind(cut->substr(0, cut->size() - 3), 0), 0u);
            }
        }
        EXPECT_LE(countSpecificCharacterInString(text, "a"), 100);
        EXPECT_NO_THROW(url_decode(text));
        EXPECT_NO_THROW(split(text, "-"));
        EXPECT_NO_THROW(date_cast(text));
        EXPECT_NO_THROW(datePieces(text));
        EXPECT_NO_THROW(getTextHeight(*app, 100, text, font, 24));
        // For functions that may refuse a text: a std::exception is accepted, while any other
        // exception still fails the test.
        auto tolerant = [&](auto fn) {
            try {
                fn();
            } catch (const std::exception&) {
            }
        };
        tolerant([&] { stringFromHex(text); });
        tolerant([&] { diffTime(*app, text); });
        tolerant([&] { diffTime2(text); });
        tolerant([&] { diffTime3(text); });
        tolerant([&] { getDayOfWeek(text); });
        tolerant([&] { getOsTime(text); });
    }
}

}  // namespace

namespace {

// One listener serves many objects. An object that goes while a finger is
// on it leaves nothing behind for the next object the listener serves, even
// one made at the same address.
TEST_F(LibUtilTest, PinchAndMoveForgetsAnObjectThatIsGone) {
    pf::TouchListener listener = pinchAndMove(*app);
    auto first = app->display.createRect(nullptr, 100, 100, 200, 200);
    first->addEventListener("touch", listener);
    app->screen.dispatchTouch("began", 200, 200, 1);  // held, never lifted
    app->display.removeDisplayObject(first);
    // Drops the test's own reference, so that it does not keep the object alive.
    first.reset();
    app->screen.setFocus(nullptr, 1);

    auto second = app->display.createRect(nullptr, 100, 100, 200, 200);
    second->addEventListener("touch", listener);
    // Were finger 1 still remembered, this would be a second finger, and the move would scale the
    // object.
    app->screen.dispatchTouch("began", 200, 200, 2);  // its first finger: a drag, no pinch
    app->screen.dispatchTouch("moved", 250, 260, 2);
    EXPECT_DOUBLE_EQ(second->xScale, 1);
    EXPECT_DOUBLE_EQ(second->x, 250);
    EXPECT_DOUBLE_EQ(second->y, 260);
}

}  // namespace

namespace {

// Across midnight, a month end and a year end the differences count from
// the moment, not from the calendar date; the weekday follows the date.
TEST_F(LibUtilTest, DateTextsAcrossADateChange) {
    struct Case { const char* now; const char* text; const char* expected; };
    // In the last case 29 February 2028 counts: the gap is 10 days and 23 hours, which rounds down
    // to 10.
    const Case cases[] = {
        {"2027-01-01 00:10:00", "2026-12-31 23:50:00", "20分前"},
        {"2027-01-01 01:00:00", "2026-12-31 22:00:00", "3時間前"},
        {"2027-01-01 00:00:30", "2026-12-31 23:59:59", "数秒前"},
        {"2027-03-01 00:00:00", "2027-02-28 00:00:00", "1日前"},
        {"2027-01-05 12:00:00", "2026-12-25 12:00:00", "12.25"},
        {"2028-03-01 08:00:00", "2028-02-19 09:00:00", "10日前"},
    };
    for (const Case& c : cases) {
        app->runtime.setEpoch(getOsTime(c.now));
        EXPECT_EQ(diffTime(*app, c.text), c.expected) << c.now << " / " << c.text;
    }
    EXPECT_EQ(getDayOfWeek("2026-12-31 23:59:59"), "木");
    EXPECT_EQ(getDayOfWeek("2027-01-01 00:00:00"), "金");
    EXPECT_EQ(getDayOfWeek("2028-02-29 12:00:00"), "火");
    app->runtime.setEpoch(getOsTime("2026-12-31 23:59:59"));
    EXPECT_EQ(dayOfWeek(*app), "木");
    // advance takes milliseconds, so this is the one second that crosses midnight.
    app->runtime.advance(1000);
    EXPECT_EQ(dayOfWeek(*app), "金");
    EXPECT_EQ(diffTime3("2027-01-01 00:00:00"), "01/01");
}

}  // namespace
