/*
 * Pins down how an emitter stores listeners, calls them in order and copes with changes made while
 * a dispatch is running. Listeners are shared handles told apart by identity, and each receives
 * the same mutable JSON event. Most tests go through a fixture whose dispatch() returns the
 * letters of the listeners called, so "ac" means that b was skipped. Removing a listener at or
 * before the running one moves the later ones down a place, and the dispatch then misses the next.
 * A Subscription owns one registration and removes it when it is reset, reassigned or destroyed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/AssertionError.h"
#include "Module/object/EventEmitter.h"

using game::EventEmitter;
using game::json;
using game::Listener;
using game::makeListener;

namespace {

// Three listeners that record their calls in one log by letter.
struct Three {
    EventEmitter emitter;
    std::vector<std::string> log;
    Listener a, b, c;
    // The listeners capture `this`, so a Three must stay where it was built: a copy's listeners
    // would still write to the first object's log.
    Three() {
        a = makeListener([this](json&) { log.push_back("a"); });
        b = makeListener([this](json&) { log.push_back("b"); });
        c = makeListener([this](json&) { log.push_back("c"); });
    }
    void addAll() {
        emitter.addEventListener(a);
        emitter.addEventListener(b);
        emitter.addEventListener(c);
    }
    std::string dispatch() {
        // Cleared first, so the returned string covers this dispatch alone. If a listener throws,
        // no string is returned and the test has to read `log` itself.
        log.clear();
        emitter.dispatchEvent(json{{"name", "test-event"}});
        std::string s;
        for (auto& x : log) s += x;
        return s;
    }
};

}  // namespace

TEST(EventEmitter, AddTwiceIsRefusedAndCalledOnce) {
    Three t;
    // The result tells the two outcomes apart: 1 for a listener added, -1 for a handle that is
    // already registered.
    EXPECT_EQ(t.emitter.addEventListener(t.a), 1);
    EXPECT_EQ(t.emitter.addEventListener(t.a), -1);
    EXPECT_EQ(t.dispatch(), "a");
    // A different handle to an equal function is a different listener.
    EXPECT_EQ(t.emitter.addEventListener(makeListener([](json&) {})), 1);
    EXPECT_EQ(t.emitter.listnersTable().size(), 2u);
}

TEST(EventEmitter, CallsInOrderWithTheSameEvent) {
    EventEmitter e;
    auto first = makeListener([](json& ev) { ev["seen"] = 1; });
    int seenBySecond = 0;
    // The default of 0 stands in when the key is absent, so a 1 here proves that the first
    // listener's change reached the second.
    auto second = makeListener([&](json& ev) { seenBySecond = ev.value("seen", 0); });
    e.addEventListener(first);
    e.addEventListener(second);
    json event{{"name", "x-y"}};
    e.dispatchEvent(event);
    EXPECT_EQ(seenBySecond, 1);
    EXPECT_EQ(event["seen"], 1);  // the caller's map, not a copy
}

TEST(EventEmitter, NullListenerThrowsTheSystemMessage) {
    EventEmitter e;
    // Caught by hand rather than with EXPECT_THROW, because the exact message text is part of what
    // is checked.
    try {
        e.addEventListener(nullptr);
        FAIL() << "no exception";
    } catch (const game::AssertionError& err) {
        EXPECT_STREQ(err.what(), "ERROR : not found listener!");
    }
}

TEST(EventEmitter, RemovingUnknownOrTwiceChangesNothing) {
    Three t;
    t.emitter.addEventListener(t.a);
    t.emitter.addEventListener(t.b);
    t.emitter.removeEventListener(t.c);
    // Removing null is quietly ignored, whereas adding null throws.
    t.emitter.removeEventListener(nullptr);
    EXPECT_EQ(t.dispatch(), "ab");
    t.emitter.removeEventListener(t.a);
    t.emitter.removeEventListener(t.a);
    EXPECT_EQ(t.dispatch(), "b");
}

TEST(EventEmitter, FirstRemovingItselfSkipsTheSecond) {
    Three t;
    // Replaces the handle before addAll() registers it. The lambda looks up `t.a` when it runs, so
    // it removes the new handle, which is itself.
    t.a = makeListener([&t](json&) {
        t.log.push_back("a");
        t.emitter.removeEventListener(t.a);
    });
    t.addAll();
    // When a leaves place 1, b moves to 1 and c to 2. The dispatch goes on with place 2, so c is
    // called and b is missed until the next dispatch.
    EXPECT_EQ(t.dispatch(), "ac");
    EXPECT_EQ(t.dispatch(), "bc");
}

TEST(EventEmitter, SecondRemovingTheFirstSkipsTheThird) {
    Three t;
    t.b = makeListener([&t](json&) {
        t.log.push_back("b");
        t.emitter.removeEventListener(t.a);
    });
    t.addAll();
    // b runs at place 2 and removes a, so b slides to 1 and c to 2. Place 3 is now empty and the
    // dispatch ends without c.
    EXPECT_EQ(t.dispatch(), "ab");
    EXPECT_EQ(t.dispatch(), "bc");
}

TEST(EventEmitter, RemovingOneFurtherDownOnlySkipsThatOne) {
    Three t;
    t.a = makeListener([&t](json&) {
        t.log.push_back("a");
        t.emitter.removeEventListener(t.b);
    });
    t.addAll();
    // Here b stands after the running listener: c moves from place 3 to 2, exactly where the
    // dispatch goes next, so nobody else is missed.
    EXPECT_EQ(t.dispatch(), "ac");
}

TEST(EventEmitter, AThrowingListenerEndsTheDispatch) {
    Three t;
    t.b = makeListener([&t](json&) {
        t.log.push_back("b");
        throw std::runtime_error("boom");
    });
    t.addAll();
    EXPECT_THROW(t.dispatch(), std::runtime_error);
    // Read straight from the log, since dispatch() threw before building its string. The missing c
    // shows that the emitter itself does not contain exceptions.
    EXPECT_EQ(t.log, (std::vector<std::string>{"a", "b"}));
}

TEST(EventEmitter, NestedDispatchRunsToItsEndFirst) {
    EventEmitter e;
    std::vector<std::string> log;
    auto l = makeListener([&](json& ev) {
        log.push_back(ev["name"].get<std::string>());
        // Only the outer event dispatches again; without this check the listener would call itself
        // without end.
        if (ev["name"] == "outer") e.dispatchEvent(json{{"name", "inner"}});
    });
    auto m = makeListener([&](json& ev) { log.push_back("m:" + ev["name"].get<std::string>()); });
    e.addEventListener(l);
    e.addEventListener(m);
    e.dispatchEvent(json{{"name", "outer"}});
    // The inner event reaches both listeners before the outer one moves on to its second, hence
    // "m:inner" before "m:outer".
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "m:inner", "m:outer"}));
}

TEST(EventEmitter, AListenerThatDestroysItsEmitterEndsTheDispatch) {
    auto emitter = std::make_unique<EventEmitter>();
    std::vector<std::string> log;
    auto a = makeListener([&](json&) {
        log.push_back("a");
        emitter.reset();
    });
    auto b = makeListener([&](json&) { log.push_back("b"); });
    emitter->addEventListener(a);
    emitter->addEventListener(b);
    auto sub = emitter->subscribe(makeListener([&](json&) { log.push_back("s"); }));
    // The first listener destroys the emitter while this call is still on the stack. The dispatch
    // must then return without touching its list, so neither "b" nor "s" is logged.
    emitter->dispatchEvent(json{{"name", "x-y"}});
    EXPECT_EQ(emitter, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    // The subscription outlives its emitter harmlessly.
    EXPECT_FALSE(sub.active());
    sub.reset();
}

TEST(EventEmitter, RemovalDuringADispatchKeepsItsSkipsAndFreesNothingInUse) {
    // A listener removing every listener, itself included, while it runs: the
    // dispatch ends after it; its own function stays alive until it returns.
    Three t;
    std::string seenAfterRemoval;
    t.b = makeListener([&t, &seenAfterRemoval](json&) {
        t.emitter.removeEventListener(t.a);
        t.emitter.removeEventListener(t.c);
        auto keep = t.b;  // the test's own handle goes too
        t.emitter.removeEventListener(t.b);
        t.b.reset();
        seenAfterRemoval = "b";  // still running: captured state intact
        t.log.push_back(seenAfterRemoval);
    });
    t.addAll();
    // a had already run when b removed it, and c is removed before its turn.
    EXPECT_EQ(t.dispatch(), "ab");
    EXPECT_TRUE(t.emitter.listnersTable().empty());
    EXPECT_EQ(t.dispatch(), "");
}

TEST(EventEmitter, SubscriptionsRemoveTheirListenerWhenTheyEnd) {
    Three t;
    {
        auto sa = t.emitter.subscribe(t.a);
        auto sb = t.emitter.subscribe(t.b);
        EXPECT_TRUE(sa.active());
        EXPECT_EQ(sa.listener(), t.a);
        EXPECT_EQ(t.dispatch(), "ab");
        sa.reset();
        EXPECT_FALSE(sa.active());
        sa.reset();  // twice is harmless
        EXPECT_EQ(t.dispatch(), "b");

        // Moved: only the new holder removes it, once.
        game::Subscription moved = std::move(sb);
        // The moved-from holder is empty, so its destructor at the end of the block does not
        // remove b a second time.
        EXPECT_FALSE(sb.active());
        EXPECT_TRUE(moved.active());
        EXPECT_EQ(t.dispatch(), "b");
        game::Subscription assigned;
        assigned = std::move(moved);
        // Assigning into an empty subscription only hands b over, and it stays registered
        // throughout.
        EXPECT_EQ(t.dispatch(), "b");
        auto sc = t.emitter.subscribe(t.c);
        assigned = std::move(sc);  // drops b, holds c
        EXPECT_EQ(t.dispatch(), "c");
    }
    // Leaving the block destroyed `assigned`, the last holder of a registration (c), so nothing is
    // left to call.
    EXPECT_EQ(t.dispatch(), "");
    EXPECT_TRUE(t.emitter.listnersTable().empty());
}

TEST(EventEmitter, ASubscriptionEndingItselfDuringADispatchSkipsLikeARemoval) {
    Three t;
    // Declared ahead of the listener, which captures it by reference and ends it from inside its
    // own call.
    game::Subscription sa;
    t.a = makeListener([&](json&) {
        t.log.push_back("a");
        sa.reset();
    });
    sa = t.emitter.subscribe(t.a);
    t.emitter.addEventListener(t.b);
    t.emitter.addEventListener(t.c);
    // Same trace as a direct self-removal: b slides into the place just handled and is missed
    // once.
    EXPECT_EQ(t.dispatch(), "ac");
    EXPECT_EQ(t.dispatch(), "bc");
}
