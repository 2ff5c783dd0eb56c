/*
 * Checks the lines that Print writes: ten tab-separated columns starting with the caller's file
 * and line, number formatting, the dump of a map, and silence when made without debug. Captured
 * replaces the output with a vector, and the last test uses the default, stderr.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/print/Print.h"

using game::json;
using game::Print;

namespace {

// The Print made here writes through this, so the Captured must outlive it and must not move.
struct Captured {
    std::vector<std::string> lines;
    Print make(bool debug) {
        return Print(debug, [this](const std::string& l) { lines.push_back(l); });
    }
};

// The "file:line:" prefix this test file gives for a call on the line before.
std::string prefixAt(int line) { return "print.cpp:" + std::to_string(line) + ":"; }

}  // namespace

TEST(Print, SilentUnlessDebugWhenMade) {
    Captured c;
    Print print = c.make(false);
    print("anything", 1, json{{"a", 1}});
    print();
    EXPECT_TRUE(c.lines.empty());
    EXPECT_FALSE(print.enabled());
}

TEST(Print, TenTabSeparatedColumnsWithTheCallerPrefix) {
    Captured c;
    Print print = c.make(true);
    print("a", 1, nullptr, true, 2.5);
    // Has to stay directly below the print call, or the expected line number is off.
    const int line = __LINE__ - 1;
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], prefixAt(line) + "\ta\t1\t\ttrue\t2.5\t\t\t\t");
}

// The prefix takes one of the ten columns, so 10 and 11 are dropped.
TEST(Print, ElevenValuesKeepThePrefixAndTheFirstNine) {
    Captured c;
    Print print = c.make(true);
    print(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    const int line = __LINE__ - 1;
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], prefixAt(line) + "\t1\t2\t3\t4\t5\t6\t7\t8\t9");
}

TEST(Print, NumbersInGeneralFormatWith14Digits) {
    struct Case { json value; std::string text; };
    const std::vector<Case> cases = {
        {7000, "7000"}, {-3, "-3"}, {0.1, "0.1"}, {1.0 / 3.0, "0.33333333333333"},
        {1e15, "1e+15"}, {123456789012345678.0, "1.2345678901235e+17"}, {false, "false"},
        {"テキスト", "テキスト"},
    };
    for (const auto& k : cases) {
        Captured c;
        Print print = c.make(true);
        print(k.value);
        ASSERT_EQ(c.lines.size(), 1u);
        const auto& l = c.lines[0];
        // Cuts out the first value, between the tab after the prefix and the next tab.
        const auto from = l.find('\t') + 1;
        EXPECT_EQ(l.substr(from, l.find('\t', from) - from), k.text) << k.value.dump();
    }
}

// With a map first, the nine value columns stay empty and the second argument is not printed. A
// nested map indents its entries by three more spaces.
TEST(Print, AMapIsDumpedBelowAPaddedPrefix) {
    Captured c;
    Print print = c.make(true);
    print(json{{"a", 1}, {"b", {{"c", 2}}}}, "ignored");
    const int line = __LINE__ - 1;
    // nlohmann's object keeps its keys sorted, so a comes before b here.
    const std::vector<std::string> expected = {
        prefixAt(line) + "\t\t\t\t\t\t\t\t\t",
        "### a: 1",
        "### b",
        "### {",
        "###    c: 2",
        "### }",
    };
    EXPECT_EQ(c.lines, expected);
}

TEST(Print, DefaultsToStderr) {
    Print print(true);
    testing::internal::CaptureStderr();
    print("to", "stderr");
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\tto\tstderr\t"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}
