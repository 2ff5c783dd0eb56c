/*
 * Table-driven and seeded checks of the string helpers: splitting paths, testing prefixes, drawing
 * random characters from a class pattern, and printing JSON values as text. The random tests each
 * build their own generator with a fixed seed and pass it in, so a run draws the same characters
 * every time and shares no state with other tests.
 */
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/vxutil/vxutil.h"

namespace vx = game::vxutil;
using game::vxutil::json;

TEST(Vxutil, Basename) {
    // The result is what follows the last slash, less one trailing ".dds" in lower case. So
    // "a/b.dds.dds" gives "b.dds", while ".DDS" and ".png" stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c.png", "c.png"}, {"x/y.dds", "y"}, {"a/", ""}, {"plain.png", "plain.png"},
        {"plain.dds", "plain"}, {"a/b.DDS", "b.DDS"}, {"a/b.dds.dds", "b.dds"},
        {"http://h/img/p.png?v=1", "p.png?v=1"}, {"", ""}, {"/", ""}, {"a/..", ".."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vx::basename(in), out) << in;
}

TEST(Vxutil, StartsWith) {
    struct Case { std::string text, prefix; bool result; };
    const std::vector<Case> cases = {
        {"http://x", "http://", true}, {"https://x", "http://", false}, {"abc", "", true},
        {"", "", true}, {"ab", "abc", false}, {"Abc", "a", false},
    };
    for (const auto& k : cases) EXPECT_EQ(vx::startsWith(k.text, k.prefix), k.result) << k.text;
}

TEST(Vxutil, GetPath) {
    EXPECT_EQ(vx::getPath("a/b/c.png"), std::optional<std::string>("a/b/"));
    EXPECT_EQ(vx::getPath("c.png"), std::nullopt);
    // The second argument replaces the slash as separator and is taken literally: "a.b.c" is cut
    // after its last dot, giving "a.b.".
    EXPECT_EQ(vx::getPath("a.b.c", "."), std::optional<std::string>("a.b."));
    EXPECT_EQ(vx::getPath("/"), std::optional<std::string>("/"));
}

TEST(Vxutil, RandomEmptyCases) {
    std::mt19937 rng(1);
    EXPECT_EQ(vx::random(rng, 5, ""), "");
    EXPECT_EQ(vx::random(rng, 0, "%l%d"), "");
    EXPECT_EQ(vx::random(rng, -2, "%l%d"), "");
}

TEST(Vxutil, RandomDrawsOnlyFromTheClass) {
    std::mt19937 rng(42);
    const std::string s = vx::random(rng, 2000, "%l%d");
    ASSERT_EQ(s.size(), 2000u);
    // One slot per unsigned char value, so a character indexes it directly and the sum below
    // counts distinct characters.
    std::vector<int> seen(256, 0);
    for (unsigned char ch : s) {
        EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) << int(ch);
        seen[ch] = 1;
    }
    int distinct = 0;
    for (int v : seen) distinct += v;
    EXPECT_EQ(distinct, 36);  // every one of the 36 shows up in 2000 draws
}

TEST(Vxutil, RandomClasses) {
    std::mt19937 rng(7);
    auto only = [&](const std::string& cls, auto pred) {
        for (unsigned char ch : vx::random(rng, 300, cls)) EXPECT_TRUE(pred(ch)) << cls << int(ch);
    };
    only("%d", [](unsigned char c) { return c >= '0' && c <= '9'; });
    only("xy", [](unsigned char c) { return c == 'x' || c == 'y'; });
    // A doubled percent sign is the escape for a literal one.
    only("%%", [](unsigned char c) { return c == '%'; });
    only("%w", [](unsigned char c) { return std::isalnum(c) != 0; });
    only("%D", [](unsigned char c) { return !(c >= '0' && c <= '9'); });
    EXPECT_EQ(vx::random(rng, 1000, ".").size(), 1000u);
}

TEST(Vxutil, RandomUsesTheGivenGenerator) {
    std::mt19937 a(99), b(99);
    EXPECT_EQ(vx::random(a, 7, "%l%d"), vx::random(b, 7, "%l%d"));
}

TEST(Vxutil, MyTostring) {
    EXPECT_EQ(vx::my_tostring(json{{"a", 1}, {"b", "x"}}), "{a=1,b=x}");
    // Only the outermost object uses the key=value form; a nested one is printed as JSON with
    // quoted keys.
    EXPECT_EQ(vx::my_tostring(json{{"m", {{"n", 1}}}}), "{m={\"n\":1}}");
    EXPECT_EQ(vx::my_tostring(json::object()), "{}");
    EXPECT_EQ(vx::my_tostring(12.0), "12");
    EXPECT_EQ(vx::my_tostring(true), "true");
    EXPECT_EQ(vx::my_tostring(nullptr), "nil");
}
