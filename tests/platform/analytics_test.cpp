/*
 * Checks two ways of keeping analytics events: one appends them as JSON lines to analytics.log in
 * the documents folder, the other holds them in memory for tests to inspect. The log is read back
 * from disk through logLines, so the checks cover what was really written and not the state of the
 * object. Time comes from a virtual clock with a set epoch, which makes the stamps exact.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/analytics.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "test_support.h"

using namespace pf;

namespace {

// Long and distinctive, so that a search of the raw log cannot match it by chance.
const std::string kApiKey = "ABCDEFGHIJ0123456789";

// One parsed value for each line; json::parse throws on a broken or blank line, which fails the
// test.
std::vector<json> logLines(const std::string& path) {
    std::istringstream in(testsupport::readFile(path));
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

}  // namespace

TEST(SimulatedAnalytics, EachEventIsOneJsonLineInTheDocumentsLogWithoutTheKey) {
    testsupport::TempFolders dirs;
    Files files(dirs.folders());
    Runtime runtime(Runtime::Clock::Virtual);
    // Stamps are whole seconds: the 2500 ms advanced below turn 1,700,000,000 into 1,700,000,002,
    // the half second dropped.
    runtime.setEpoch(1'700'000'000);
    {
        SimulatedAnalytics analytics(files, runtime);
        analytics.init(kApiKey);
        EXPECT_TRUE(analytics.hasKey());
        EXPECT_EQ(analytics.logPath(), dirs.path("analytics.log", BaseDir::Documents));
        analytics.logEvent("Controller.home");
        runtime.advance(2500);
        // A missing value is left out of the event.
        analytics.logEvent("item-get", {{"type", "purchase"}, {"level", nullptr}, {"stage", 3}});
        // Each line is on disk at once.
        EXPECT_EQ(logLines(analytics.logPath()).size(), 2u);
    }
    // A later run adds to the same log.
    SimulatedAnalytics next(files, runtime);
    // An empty key is accepted and events are still logged without one.
    next.init("");
    EXPECT_FALSE(next.hasKey());
    next.logEvent("share", {{"type", "line"}, {"page", "card"}});
    // Null parameters are written as an empty object, the same as when none are given.
    next.logEvent("home", nullptr);

    const std::string path = dirs.path("analytics.log", BaseDir::Documents);
    const std::vector<json> lines = logLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (json{{"time", 1'700'000'000}, {"event", "Controller.home"}, {"params", json::object()}}));
    EXPECT_EQ(lines[1], (json{{"time", 1'700'000'002},
                              {"event", "item-get"},
                              {"params", {{"type", "purchase"}, {"stage", 3}}}}));
    EXPECT_EQ(lines[2]["params"], (json{{"type", "line"}, {"page", "card"}}));
    EXPECT_EQ(lines[3]["event"], "home");
    EXPECT_EQ(lines[3]["params"], json::object());
    // Searches the raw text, so the key would be found in whatever field it had slipped into.
    EXPECT_EQ(testsupport::readFile(path).find(kApiKey), std::string::npos);
}

TEST(SimulatedAnalytics, AnUnwritableLogLosesTheEventQuietly) {
    testsupport::TempDir dir;
    Folders folders;
    // The folder is not created, so the log file cannot be opened.
    folders.documents = dir.file("no-such-folder");
    Files files(folders);
    Runtime runtime(Runtime::Clock::Virtual);
    SimulatedAnalytics analytics(files, runtime);
    analytics.init(kApiKey);
    EXPECT_NO_THROW(analytics.logEvent("home"));
    // The lost event leaves no file behind, and logEvent does not throw.
    EXPECT_FALSE(testsupport::fileExists(analytics.logPath()));
}

TEST(ScriptedAnalytics, KeepsKeysAndEventsAsGiven) {
    ScriptedAnalytics analytics;
    analytics.init(kApiKey);
    analytics.logEvent("home");
    analytics.logEvent("purchase", {{"product_id", "jp.example.ticket10"}});
    EXPECT_EQ(analytics.initKeys, (std::vector<std::string>{kApiKey}));
    ASSERT_EQ(analytics.events.size(), 2u);
    EXPECT_EQ(analytics.events[0].name, "home");
    // Parameters left out are stored as an empty object, not as null.
    EXPECT_EQ(analytics.events[0].params, json::object());
    EXPECT_EQ(analytics.events[1].params, (json{{"product_id", "jp.example.ticket10"}}));
}
