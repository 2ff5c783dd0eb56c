/*
 * Checks a counter that keeps its value in the player record under its own name and reports
 * changes as events prefixed with that name. Steps go through increment, decrement or
 * autoIncrement, and tests compare the counter, the record in memory, the file and the events
 * heard. A limit can cap the value, and a fever doubles the automatic step until its countdown on
 * the virtual clock ends.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_app.h"
#include "Module/AssertionError.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"

using testsupport::TestApp;

namespace {

// A counter named "strength" on its own app, with every event it sends recorded in order. The app
// is declared first because the counter is built on it and must be destroyed before it. The
// listener captures `this`, so the struct has to stay where it was made.
struct Counter {
    TestApp t;
    game::Point c{t.app(), "strength"};
    std::vector<game::json> events;
    game::Listener listener = game::makeListener([this](game::json& e) { events.push_back(e); });

    Counter() { c.addEventListener(listener); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e["name"]);
        return out;
    }
    // The value in the record file on disk.
    game::json onDisk(const std::string& key) const {
        // Reads the file anew on each call, and at() throws if the key was never saved, so a value
        // held only in memory cannot pass.
        auto text = testsupport::readFile(t.path("playerInfo.txt", pf::BaseDir::Documents));
        return game::json::parse(text).at(key);
    }
};

}  // namespace

// From 8 with a limit of 10, a step of 1 gives 9 and an update event. A step of 2 lands exactly on
// 10 and already counts as over, and a step of 5 is cut from 13 to 10.
TEST(Point, LimitIsStrictBelowAndInclusiveAt) {
    struct Case {
        double by;
        double value;
        const char* event;
    };
    const Case cases[] = {{1, 9, "strength-update-finish"},
                          {2, 10, "strength-over-finish"},
                          {5, 10, "strength-over-finish"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.by);
        Counter f;
        f.c.limit = 10;
        f.c.is_limited = true;
        f.c.point = 8;
        EXPECT_DOUBLE_EQ(f.c.increment(k.by), k.value);
        EXPECT_DOUBLE_EQ(*f.c.get(), k.value);
        // The over event replaces the update event; the two are not sent together.
        ASSERT_EQ(f.names(), std::vector<std::string>{k.event});
        EXPECT_EQ(f.events[0]["point"], k.value);
        EXPECT_EQ(f.t->playerInfoData["strength"], k.value);
        EXPECT_EQ(f.onDisk("strength"), k.value);
    }
}

TEST(Point, WithoutALimitItCountsPastAnyValue) {
    // Not limited; and limited but without any bound (a stage with no story time).
    for (bool limited : {false, true}) {
        Counter f;
        f.c.is_limited = limited;
        // In the unlimited case a bound of 10 is still set, which shows that the flag decides and
        // not the bound: 8 + 5 passes it to 13.
        f.c.limit = limited ? std::nullopt : std::optional<double>(10);
        f.c.point = 8;
        EXPECT_DOUBLE_EQ(f.c.increment("5"), 13);  // a text holding a number counts
        EXPECT_EQ(f.names(), std::vector<std::string>{"strength-update-finish"});
    }
}

// Taking 5 from 3 stores 0 but returns -1, so the caller can tell it from 5 - 5, which returns 0.
// Both send the usual update event.
TEST(Point, DecrementBelowZeroStopsAtZeroAndReturnsMinusOne) {
    Counter f;
    f.c.point = 3;
    EXPECT_DOUBLE_EQ(f.c.decrement(5), -1);
    EXPECT_DOUBLE_EQ(*f.c.point, 0);
    EXPECT_EQ(f.t->playerInfoData["strength"], 0);
    f.c.point = 5;
    EXPECT_DOUBLE_EQ(f.c.decrement(5), 0);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"strength-update-finish", "strength-update-finish"}));
}

// Null and text that is no number are refused before the value changes or an event goes out.
TEST(Point, AMissingNumberIsTheCallersError) {
    Counter f;
    f.c.point = 1;
    for (const game::json& bad : {game::json(nullptr), game::json("many")}) {
        EXPECT_EQ(testsupport::assertionMessage([&] { f.c.increment(bad); }), "Fatal Error : not found num");
        EXPECT_THROW(f.c.decrement(bad), game::AssertionError);
    }
    EXPECT_DOUBLE_EQ(*f.c.point, 1);
    EXPECT_TRUE(f.events.empty());
}

TEST(Point, InitTakesTheRecordOrStoresTheLimit) {
    Counter f;
    f.c.limit = 40;
    f.c.init();
    EXPECT_DOUBLE_EQ(*f.c.point, 40);
    EXPECT_EQ(f.onDisk("strength"), 40);

    Counter g;
    // A stored text is read as a number and wins over the limit of 40.
    g.t->playerInfo.set("strength", "7");
    g.c.limit = 40;
    g.c.init();
    EXPECT_DOUBLE_EQ(*g.c.point, 7);

    // No bound at all: a counter without a stored value starts at 0.
    Counter h;
    h.c.limit = std::nullopt;
    h.c.init();
    EXPECT_DOUBLE_EQ(*h.c.point, 0);
    EXPECT_EQ(h.onDisk("strength"), 0);
}

// `count` is the automatic step, 2 during a fever and 1 after it. The countdown reports once per
// full second.
TEST(Point, FeverDoublesTheStepAndCountsDownOnTheClock) {
    Counter f;
    f.c.point = 0;
    f.c.fever(3);
    EXPECT_TRUE(f.c.is_timer);
    EXPECT_DOUBLE_EQ(f.c.count, 2);
    EXPECT_DOUBLE_EQ(f.c.autoIncrement(), 2);
    // Drops the update event that autoIncrement() sent, leaving only the countdown's events to
    // compare.
    f.events.clear();

    f.c.fever(60);  // ignored while the first runs
    EXPECT_DOUBLE_EQ(f.c.count, 2);

    std::vector<std::string> times;
    auto counting = [&] {
        times.clear();
        for (const auto& e : f.events)
            if (e["name"] == "strength-fever-counting") times.push_back(e["time"]);
        return times;
    };
    f.t->runtime.advance(999);
    EXPECT_TRUE(f.events.empty());
    f.t->runtime.advance(1);
    EXPECT_EQ(counting(), std::vector<std::string>{"0:02"});
    f.t->runtime.advance(1000);
    EXPECT_EQ(counting(), (std::vector<std::string>{"0:02", "0:01"}));
    EXPECT_DOUBLE_EQ(f.c.count, 2);
    f.t->runtime.advance(1000);
    // The last second reports "0:00" first and then the finish, so three seconds make four events.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"strength-fever-counting", "strength-fever-counting",
                                                   "strength-fever-counting", "strength-fever-finish"}));
    EXPECT_EQ(counting(), (std::vector<std::string>{"0:02", "0:01", "0:00"}));
    EXPECT_FALSE(f.c.is_timer);
    EXPECT_DOUBLE_EQ(f.c.count, 1);

    // More time adds nothing: the timer stopped with the finish.
    f.t->runtime.advance(5000);
    EXPECT_EQ(f.events.size(), 4u);
}

TEST(Point, FeverWithoutANumberLastsTwoMinutes) {
    Counter f;
    f.c.fever("soon");
    f.t->runtime.advance(1000);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0]["time"], "1:59");
    f.t->runtime.advance(119000);
    EXPECT_EQ(f.events.back()["name"], "strength-fever-finish");
    // 120 seconds give 120 counting events, plus the finish.
    EXPECT_EQ(f.events.size(), 121u);
}

// reset(3, 50) zeroes the value and takes the new step and limit, while reset() without arguments
// keeps the step of 3. Each call sends an update and saves under the default name "point".
TEST(Point, ResetAndDefaultName) {
    TestApp t;
    game::Point c(t.app());
    EXPECT_EQ(c.name(), "point");
    std::vector<game::json> events;
    c.addEventListener(game::makeListener([&](game::json& e) { events.push_back(e); }));
    c.point = 9;
    c.reset(3, 50);
    EXPECT_DOUBLE_EQ(*c.point, 0);
    EXPECT_DOUBLE_EQ(c.count, 3);
    EXPECT_EQ(c.limit, 50);
    c.reset();
    EXPECT_DOUBLE_EQ(c.count, 3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "point-update-finish");
    EXPECT_EQ(t->playerInfoData["point"], 0);
    EXPECT_TRUE(c.setLimit());
    EXPECT_TRUE(c.is_limited);
}
