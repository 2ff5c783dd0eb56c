/*
 * Checks the library's file and text helpers, each test on a fresh app with its own folders. The
 * file tests write through the library and then look at the result either through it or directly
 * on disk, which separates what is stored from what is reported. Paths are relative to a base
 * folder, documents unless another is named, and a missing file gives an empty optional while a
 * missing name stops with an assertion. The text tests call static functions and need no app.
 */
#include <filesystem>
#include <limits>
#include <regex>
#include <vector>

#include <unistd.h>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Module/AssertionError.h"
#include "game_app.h"
#include "Module/lib/Lib.h"

using pf::BaseDir;
using testsupport::TestApp;

TEST(LibDocuments, WriteThenReadWholeText) {
    TestApp t;
    t->lib.writeText("playerInfo.txt", "{\"money\":7000}");
    EXPECT_EQ(t->lib.readText("playerInfo.txt"), std::optional<std::string>("{\"money\":7000}"));
    t->lib.writeText("playerInfo.txt", "");
    // An empty file still gives a value, an empty string. Callers can tell it apart from a missing
    // file, which gives nullopt.
    EXPECT_EQ(t->lib.readText("playerInfo.txt"), std::optional<std::string>(""));
    EXPECT_EQ(testsupport::readFile(t.path("playerInfo.txt", BaseDir::Documents)), "");
}

TEST(LibDocuments, ReadMissingGivesNothing) {
    TestApp t;
    EXPECT_EQ(t->lib.readText("nothing.txt"), std::nullopt);
    EXPECT_EQ(t->lib.readText("Model/gacha.json", BaseDir::Resource), std::nullopt);
}

TEST(LibDocuments, ReadsFromTheResourceFolder) {
    TestApp t;
    testsupport::writeFile(t.path("Model/gacha.json", BaseDir::Resource), "[]");
    EXPECT_EQ(t->lib.readText("Model/gacha.json", BaseDir::Resource), std::optional<std::string>("[]"));
    EXPECT_EQ(t->lib.readText("Model/gacha.json"), std::nullopt);  // documents by default
}

TEST(LibDocuments, WriteCreatesMissingFolders) {
    TestApp t;
    EXPECT_FALSE(t->lib.existsDirectory("receipt"));
    // The folder is created on the way, so callers need no createDirectory first. The nested path
    // below shows that it works for several levels.
    t->lib.writeText("receipt/1700000000.txt", "receipt body");
    EXPECT_TRUE(t->lib.existsDirectory("receipt"));
    EXPECT_EQ(t->lib.readText("receipt/1700000000.txt"), std::optional<std::string>("receipt body"));

    t->lib.writeText("a/b/c.txt", "nested");
    EXPECT_TRUE(t->lib.existsDirectory("a/b"));
    EXPECT_EQ(t->lib.readText("a/b/c.txt"), std::optional<std::string>("nested"));
}

TEST(LibDocuments, WriteLeavesNoTemporaryFileBehind) {
    TestApp t;
    t->lib.writeText("deal/tok.json", "{}");
    // The second write replaces an existing file, and the listing must show the final name alone
    // after both.
    t->lib.writeText("deal/tok.json", "{\"a\":1}");
    EXPECT_EQ(t->files.list("deal", BaseDir::Documents), std::vector<std::string>{"tok.json"});
}

TEST(LibDocuments, WriteTextReplacesTheFileWholeInsteadOfRewritingIt) {
    // A hard link keeps the old file under a second name: a write in place
    // (truncate, then write) would show the new text there too, and a crash
    // in the middle of it would leave a cut record.
    TestApp t;
    t->lib.writeText("deal/tok.json", "{\"transaction_id\":\"old\"}");
    const std::string file = t.path("deal/tok.json", BaseDir::Documents);
    const std::string link = t.path("deal/other-name", BaseDir::Documents);
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    t->lib.writeText("deal/tok.json", "{}");
    EXPECT_EQ(t->lib.readText("deal/tok.json"), std::optional<std::string>("{}"));
    EXPECT_EQ(testsupport::readFile(link), "{\"transaction_id\":\"old\"}");
}

TEST(LibDocuments, NamesUpTo255BytesAreWritten) {
    TestApp t;
    // The length counts the file name without "deal/": for 255 it is 250 letters plus the 5
    // characters of ".json". 255 bytes is the usual limit for one name on Linux, so a temporary
    // name made by lengthening the final one would fail near it.
    for (std::size_t length : {237u, 238u, 240u, 255u}) {
        const std::string name = "deal/" + std::string(length - 5, 't') + ".json";
        t->lib.writeText(name, "{}");
        EXPECT_EQ(t->lib.readText(name), std::optional<std::string>("{}")) << length;
    }
}

TEST(LibDocuments, WriteOnlyMakesFoldersOfLettersAndDigits) {
    TestApp t;
    // "x-y" is no folder name: only its run "y" before "/" is made, at the
    // top, so the file still cannot be written, silently.
    t->lib.writeText("x-y/file.txt", "text");
    EXPECT_TRUE(t->lib.existsDirectory("y"));
    EXPECT_FALSE(t->lib.existsDirectory("x-y"));
    EXPECT_EQ(t->lib.readText("x-y/file.txt"), std::nullopt);
}

TEST(LibDocuments, WriteTextInTheTemporaryFolder) {
    TestApp t;
    t->lib.writeText("cache/x.txt", "t", BaseDir::Temporary);
    EXPECT_TRUE(testsupport::fileExists(t.path("cache/x.txt", BaseDir::Temporary)));
    // existsDirectory looks in documents by default, so this shows that the folder was made only
    // under the temporary base.
    EXPECT_FALSE(t->lib.existsDirectory("cache"));
}

TEST(LibDocuments, ExistsDirectoryBeforeAndAfterCreate) {
    TestApp t;
    EXPECT_FALSE(t->lib.existsDirectory("deal"));
    t->lib.createDirectory("deal");
    EXPECT_TRUE(t->lib.existsDirectory("deal"));
    t->lib.createDirectory("deal");  // exists already: silent
    t->lib.createDirectory("missing/parent");  // no parent: silent
    EXPECT_FALSE(t->lib.existsDirectory("missing/parent"));
}

TEST(LibDocuments, APlainFileIsNoDirectory) {
    TestApp t;
    t->lib.writeText("deal", "not a folder");
    EXPECT_FALSE(t->lib.existsDirectory("deal"));
}

TEST(LibDocuments, DeleteDocumentInAFolder) {
    // The debug options are needed because deleteDocument writes its log lines only in debug mode.
    TestApp t(testsupport::TestAppOptions::debug());
    t->lib.writeText("deal/abc.json", "{}");
    t->lib.writeText("abc.json", "{}");
    // The same name exists at the top level too. Only the copy inside the given folder may go.
    t->lib.deleteDocument("abc.json", "deal");
    EXPECT_EQ(t->lib.readText("deal/abc.json"), std::nullopt);
    EXPECT_TRUE(t->lib.readText("abc.json").has_value());
    // Calling back() on an empty log would be undefined behaviour, so the test stops here if
    // nothing was logged.
    ASSERT_FALSE(t.log.empty());
    EXPECT_NE(t.log.back().find("\tdeleteDocument: file removed\t"), std::string::npos);

    t->lib.deleteDocument("abc.json", "deal");
    EXPECT_NE(t.log.back().find("\tdeleteDocument: file does not exist\t"), std::string::npos);
    t->lib.deleteDocument("abc.json");
    EXPECT_FALSE(t->lib.readText("abc.json").has_value());
}

TEST(LibDocuments, DeleteLogsNothingWithoutDebug) {
    TestApp t;
    t->lib.deleteDocument("none.txt");
    EXPECT_TRUE(t.log.empty());
}

TEST(LibDocuments, MissingNamesStopWithTheSystemMessages) {
    TestApp t;
    EXPECT_EQ(testsupport::assertionMessage([&] { t->lib.createDirectory(std::nullopt); }), "Error!: dirName is nil value");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->lib.existsDirectory(std::nullopt); }), "Error!: dirName is nil value");
    EXPECT_EQ(testsupport::assertionMessage([&] { t->lib.deleteDocument(std::nullopt, "deal"); }),
              "Error!: docName is nil value");
}

TEST(LibTexts, UrlEncode) {
    // A line feed becomes a carriage return plus line feed, so "\r\n" gives %0D for its own return
    // and %0D%0A for the feed. A space becomes "+", other characters are encoded per UTF-8 byte,
    // and "-", "." and "_" are encoded too. A missing text stays missing.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {"a b\nc", "a+b%0D%0Ac"},
        {"~", "%7E"},
        {"\r\n", "%0D%0D%0A"},
        {"あ", "%E3%81%82"},
        {"-._", "%2D%2E%5F"},
        {"AZaz09", "AZaz09"},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(game::Lib::url_encode(in), out) << in.value_or("<nil>");
}

TEST(LibTexts, ChangeSeconds) {
    // Fractions are cut, not rounded: 59.99 gives "0:59". Minutes wrap at the hour: 3725 seconds
    // are 62 minutes and 5 seconds, shown as "2:05".
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"}, {9.5, "0:09"}, {65, "1:05"}, {3599, "59:59"},
        {3600, "0:00"}, {3725, "2:05"}, {59.99, "0:59"}, {600, "10:00"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(game::Lib::changeSeconds(in), out) << in;
    // Counts that are no number have a defined text; huge ones still read M:SS.
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(game::Lib::changeSeconds(bad), "0:00") << bad;
    // 9.3e18 lies just above the largest signed 64-bit integer, about 9.22e18, so a direct
    // conversion to that type would be undefined. Only the form of the text is checked.
    for (double huge : {1e300, -1e300, 9.3e18, -9.3e18, 1.7976931348623157e308})
        EXPECT_TRUE(std::regex_match(game::Lib::changeSeconds(huge), std::regex("[0-5]?[0-9]:[0-5][0-9]"))) << huge;
    // Negative counts wrap backwards from the hour, so one second below zero reads as 59:59.
    EXPECT_EQ(game::Lib::changeSeconds(-1), "59:59");
}

TEST(LibTexts, ReturnTrue) {
    EXPECT_TRUE(game::Lib::returnTrue());
    pf::TouchEvent e;
    // The listener comes as a pointer-like handle and is called through it, with an event left at
    // its defaults.
    EXPECT_TRUE((*game::Lib::returnTrueListener())(e));
}
