// The list and map helpers, the timer and transition wrappers, the popup
// request and the debug performance line.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>

#include "Module/performance.h"
#include "Module/popup/popup.h"
#include "Module/table/table.h"
#include "Module/timer/timer.h"
#include "Module/transition/transition.h"
#include "game_app.h"
#include "loopback_server.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"

namespace {

using game::json;
namespace array = game::array;
namespace table = game::table;

// Keys spelled as plain integers come back as numbers and lead in numeric order; the rest follow
// as strings in byte order. "10" becomes 10, while "02" stays text because the number 2 is not
// written that way.
TEST(TableHelpers, KeysAndSortInTheMixedOrder) {
    EXPECT_EQ(table::keys(json{{"2", "x"}, {"1", "y"}, {"b", 1}, {"a", 2}}), (json{1, 2, "a", "b"}));
    EXPECT_EQ(table::keys(json{{"02", 0}, {"-1", 0}, {"10", 0}}), (json{-1, 10, "02"}));
    // List positions count from 1, and a null element is a gap without a key: hence 1 and 3.
    EXPECT_EQ(array::keys(json{"a", nullptr, "c"}), (json{1, 3}));
    // The same order as for keys: 1.5 before 3, then the strings by byte value, where "B" comes
    // before "a".
    json list = {"b", 3, "a", 1.5, "B"};
    array::mix_sort(list);
    EXPECT_EQ(list, (json{1.5, 3, "B", "a", "b"}));
    json bad = {1, true};
    EXPECT_THROW(array::mix_sort(bad), std::invalid_argument);
}

TEST(TableHelpers, LastAndFillAcrossAGap) {
    // The null at position 2 is the gap: last gives 5, from beyond it, and fill writes 0 into it
    // while the other elements stay as they are.
    json list = {1, nullptr, 3, 4, 5};
    EXPECT_EQ(array::last(list), 5);
    array::fill(list, 0);
    EXPECT_EQ(list, (json{1, 0, 3, 4, 5}));
    // For a map the largest integer key counts: 3, not -7, and "x" is ignored. 0 means there is
    // none, as for an empty list.
    EXPECT_EQ(table::last(json{{"3", 0}, {"x", 0}, {"-7", 0}}), 3);
    EXPECT_EQ(table::last(json{{"x", 0}}), 0);
    EXPECT_EQ(array::last(json::array()), 0);
}

TEST(TableHelpers, JoinAppendsToTheFirstList) {
    json first = {1, 2};
    // A list argument is added element by element, while "five" goes in as one element. The first
    // list itself is changed and returned, so a caller who still needs the old one must copy it
    // beforehand.
    json& joined = array::join(first, {json{3, 4}, "five"});
    EXPECT_EQ(&joined, &first);
    EXPECT_EQ(first, (json{1, 2, 3, 4, "five"}));
}

TEST(TableHelpers, DichotomyFilterUniqueCopyMove) {
    auto even = [](const json& v) { return v.is_number() && v.get<int>() % 2 == 0; };
    auto [yes, no] = array::dichotomy(json{1, 2, 3, 4}, even);
    EXPECT_EQ(yes, (json{2, 4}));
    EXPECT_EQ(no, (json{1, 3}));
    auto [my, mn] = table::dichotomy(json{{"a", 1}, {"b", 2}}, even);
    EXPECT_EQ(my, (json{{"b", 2}}));
    EXPECT_EQ(mn, (json{{"a", 1}}));
    // A list given as a map keeps each element at its position, gaps null.
    auto big = [](const json& v) { return v.get<int>() > 15; };
    // big has no null check and get<int> throws on null, so gaps must be passed over without
    // asking it. In the second row 20 and 30 keep places 1 and 4 with nulls between them; 10 keeps
    // place 3 and ends its list.
    const std::tuple<json, json, json> lists[] = {
        {json{10, 20, 30}, json{nullptr, 20, 30}, json{10}},
        {json{20, nullptr, 10, 30}, json{20, nullptr, nullptr, 30}, json{nullptr, nullptr, 10}},
    };
    for (const auto& [list, yesWant, noWant] : lists) {
        auto [ly, ln] = table::dichotomy(list, big);
        EXPECT_EQ(ly, yesWant) << list;
        EXPECT_EQ(ln, noWant) << list;
        EXPECT_EQ(table::filter(list, big), yesWant) << list;
    }
    EXPECT_EQ(array::filter(json{1, 2, nullptr, 4}, even), json{2});  // read up to the first gap
    EXPECT_EQ(array::unique(json{1, "a", 1, 2, "a"}), (json{1, "a", 2}));
    json target = {{"old", 1}};
    json& moved = table::move(json{{"new", 2}}, target);
    EXPECT_EQ(&moved, &target);
    EXPECT_EQ(target, (json{{"new", 2}}));
    json nested = {{"m", {{"k", 1}}}};
    json cloned = table::clone(nested);
    cloned["m"]["k"] = 2;
    EXPECT_EQ(nested["m"]["k"], 1);
}

TEST(TableHelpers, PickRemovesWhatTheChooserNames) {
    json list = {"a", "b", "c"};
    // The chooser is given the number of elements and answers with a position counted from 1. With
    // two left, returning n therefore takes the last.
    EXPECT_EQ(array::pick(list, [](int) { return 1; }), "a");
    EXPECT_EQ(list, (json{"b", "c"}));
    EXPECT_EQ(array::pick(list, [](int n) { return n; }), "c");
    json empty = json::array();
    EXPECT_TRUE(array::pick(empty, [](int) { return 1; }).is_null());
    EXPECT_TRUE(array::pick(list, [](int) { return 9; }).is_null());  // outside the list

    json map = {{"b", 2}, {"1", "one"}, {"a", 1}};
    auto taken = table::pick(map, [](int) { return 2; });  // keys in order: 1, a, b
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, "a");
    EXPECT_EQ(taken->second, 1);
    EXPECT_FALSE(map.contains("a"));
    taken = table::pick(map, [](int) { return 1; });
    // The key comes back as the number 1, not the string "1", just as table::keys gives it.
    EXPECT_EQ(taken->first, 1);
    EXPECT_EQ(taken->second, "one");
    json none = json::object();
    EXPECT_FALSE(table::pick(none, [](int) { return 1; }));

    pf::Runtime runtime;
    runtime.seed(7);
    // Eight draws have to empty the list. If the random position could fall outside 1 to n, a null
    // would be drawn, and the sort or the comparison after it would fail.
    json many = {1, 2, 3, 4, 5, 6, 7, 8};
    json drawn = json::array();
    while (!many.empty()) drawn.push_back(array::pick(many, table::randomChooser(runtime)));
    array::mix_sort(drawn);
    EXPECT_EQ(drawn, (json{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TimerWrapper, AOneShotIsCancelledAfterItsListenerRanARepeatGoesThroughUnchanged) {
    pf::Runtime runtime;
    int once = 0, thrice = 0;
    pf::TimerId a = game::timer::performWithDelay(runtime, 100, [&](const pf::TimerEvent&) { once++; });
    pf::TimerId b = game::timer::performWithDelay(runtime, 100, [&](const pf::TimerEvent&) { thrice++; }, 3);
    EXPECT_TRUE(runtime.isActive(a));
    runtime.advance(100);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(runtime.isActive(a));
    EXPECT_TRUE(runtime.isActive(b));
    // Another 500 ms leave room for five firings, but the repeat has two of its three left and the
    // one-shot none.
    runtime.advance(500);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(thrice, 3);
}

// A tween of 1000 ms towards x 300. The test that uses it never advances the clock, so it stays
// active until something cancels it.
pf::TweenOptions slide() {
    pf::TweenOptions t;
    t.time = 1000;
    t.x = 300;
    return t;
}

TEST(TransitionWrapper, CancellingAGroupCancelsItsChildrenAtEveryDepth) {
    testsupport::TestApp app;
    auto outer = app->screen.newGroup();
    auto inner = app->screen.newGroup(outer.get());
    auto a = app->display.createRect(inner, 0, 0, 10, 10);
    auto b = app->display.createRect(inner, 0, 0, 10, 10);
    auto c = app->display.createRect(outer, 0, 0, 10, 10);
    // Four tweens: one on outer itself and one on each rectangle. inner has none, but a and b can
    // be reached only through it.
    for (const pf::ObjectPtr& o : {outer, a, b, c}) app->transitions.to(o, slide());
    EXPECT_EQ(app->transitions.active(), 4u);
    game::transition::cancel(app->transitions, outer);
    EXPECT_EQ(app->transitions.active(), 0u);

    // A group of one child is not opened.
    auto single = app->screen.newGroup();
    auto only = app->display.createRect(single, 0, 0, 10, 10);
    app->transitions.to(only, slide());
    game::transition::cancel(app->transitions, single);
    // The child's tween is still there: a caller who wants it stopped has to cancel the child
    // itself.
    EXPECT_EQ(app->transitions.active(), 1u);
}

TEST(PopupRequest, PostsThePlayerAndIdAndHidesTheLoadingOverlay) {
    httplib::Params seen;
    std::string path;
    testsupport::LoopbackServer server([&](httplib::Server& s) {
        s.Post(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
            path = req.path;
            // The fields arrive as parts of a multipart form, which httplib keeps in files; fields
            // of a URL-encoded form would land in params and leave seen empty.
            for (const auto& f : req.files) seen.emplace(f.first, f.second.content);
            res.set_content("{}", "application/json");
        });
    });
    testsupport::TestApp app({.apiHost = "127.0.0.1:" + std::to_string(server.port())});
    app->userInfoData = {{"id", 12}, {"token", "tok"}};
    app->lib.showModal();
    game::Popup popup(*app);
    popup.get(5);
    // The answer starts the overlay's fade.
    const std::size_t tweens = app->transitions.active();
    ASSERT_TRUE(app->runtime.waitFor([&] { return app->transitions.active() > tweens; }));
    app->runtime.advance(500);  // the overlay's fade
    EXPECT_EQ(path, "/side/pimloria//ads/get_popup.php");
    EXPECT_EQ(seen.find("uid")->second, "12");
    EXPECT_EQ(seen.find("token")->second, "tok");
    EXPECT_EQ(seen.find("id")->second, "5");
    EXPECT_EQ(app->lib.loadingModalGroup(), nullptr);
}

TEST(PerformanceLine, ASteadySixtyFramesReadsSixtyAndTheirAverage) {
    testsupport::TestApp app;
    app->runtime.advance(5);  // loaded between two frames, as at the end of start-up
    game::Performance perf(*app);
    EXPECT_EQ(perf.displayObject->numChildren(), 2u);
    app->runtime.advance(1000);
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test that
    // leaves the varying MEM figure out.
    EXPECT_EQ(perf.line().rfind("FPS:60  AVE:60  MEM:", 0), 0u) << perf.line();
    EXPECT_NE(perf.line().find("CPU:0%"), std::string::npos);  // no figure in the first second
    app->runtime.advance(9000);
    EXPECT_EQ(perf.line().rfind("FPS:60  AVE:60  MEM:", 0), 0u) << perf.line();
    EXPECT_NE(perf.line().find("TEX:0MB  CPU:"), std::string::npos);
}

// The line grows rightwards from the middle of the screen, the shadow one
// unit right of and below the white text, whatever the line's length.
TEST(PerformanceLine, TheLineStartsAtTheMiddleOfTheScreen) {
    testsupport::TestApp app;
    game::Performance perf(*app);
    app->runtime.advance(1000);
    ASSERT_FALSE(perf.line().empty());
    const pf::Bounds shadow = perf.displayObject->child(0)->contentBounds();
    const pf::Bounds white = perf.displayObject->child(1)->contentBounds();
    EXPECT_NEAR(white.xMin, app->W / 2, 0.01);
    EXPECT_NEAR(white.yMin, 5, 0.01);
    EXPECT_NEAR(shadow.xMin, white.xMin + 1, 0.01);
    EXPECT_NEAR(shadow.yMin, white.yMin + 1, 0.01);
}

}  // namespace

namespace {

// Every one-second line of a long steady run reads 60 frames, and the
// processor figure appears once the first 60 frames are through.
TEST(PerformanceLine, EverySecondOfASteadyRunReadsSixty) {
    testsupport::TestApp app;
    // 5 ms into a frame of 1000 / 60 ms, about 16.7, so the reads below fall between two frames
    // and not on the edge of one.
    app->runtime.advance(5);
    game::Performance perf(*app);
    // 120 seconds are 7200 frames, enough for a small drift in the counting to show. The first
    // wrong second stops the loop and is named.
    for (int second = 1; second <= 120; second++) {
        app->runtime.advance(1000);
        ASSERT_EQ(perf.line().rfind("FPS:60  AVE:60  MEM:", 0), 0u) << "second " << second << ": " << perf.line();
    }
    EXPECT_NE(perf.line().find("CPU:"), std::string::npos);
    EXPECT_EQ(perf.line().back(), '%');
}

// The popup request's answer may come after the object that asked is gone:
// it still hides the overlay and touches nothing of that object.
TEST(PopupRequest, TheAnswerAfterTheRequesterIsGoneStillHidesTheOverlay) {
    testsupport::LoopbackServer server([&](httplib::Server& s) {
        s.Post(R"(.*)", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
    });
    testsupport::TestApp app({.apiHost = "127.0.0.1:" + std::to_string(server.port())});
    app->userInfoData = {{"id", 12}, {"token", "tok"}};
    app->lib.showModal();
    const std::size_t tweens = app->transitions.active();
    {
        // The requester's storage is wiped once it is destroyed, so a
        // listener that still reads it fails here rather than by chance.
        alignas(game::Popup) unsigned char storage[sizeof(game::Popup)];
        // Leaving the block does not destroy an object made by placement new, so its destructor is
        // called by hand. That and the wipe come before the loop runs, so the answer's listener
        // meets a requester already gone.
        auto* popup = new (storage) game::Popup(*app);
        popup->get(5);
        popup->~Popup();
        std::memset(storage, 0, sizeof storage);
        // Waits inside the block because storage has to exist while the listener runs; a stray
        // read then finds the zeroed bytes and not a dead stack array.
        ASSERT_TRUE(app->runtime.waitFor([&] { return app->transitions.active() > tweens; }));
    }
    app->runtime.advance(500);
    EXPECT_EQ(app->lib.loadingModalGroup(), nullptr);
}

}  // namespace

namespace {

// A profile that is not a record (a damaged file read back) sends no player
// fields instead of failing the request.
TEST(PopupRequest, AProfileThatIsNoRecordStillAsks) {
    std::atomic<int> posts{0};
    testsupport::LoopbackServer server([&](httplib::Server& s) {
        s.Post(R"(.*)", [&](const httplib::Request&, httplib::Response& res) {
            posts++;
            res.set_content("{}", "application/json");
        });
    });
    testsupport::TestApp app({.apiHost = "127.0.0.1:" + std::to_string(server.port())});
    // null, a string and a list: none of them has an id or token to look up by name. Each Popup is
    // destroyed at the end of its round, before the test waits for the requests.
    for (const json& profile : {json(), json("junk"), json::array({1, 2})}) {
        app->userInfoData = profile;
        game::Popup popup(*app);
        EXPECT_NO_THROW(popup.get(5)) << profile.dump();
    }
    ASSERT_TRUE(app->runtime.waitFor([&] { return posts == 3; }));
}

}  // namespace
