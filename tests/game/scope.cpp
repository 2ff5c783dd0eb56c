// Scopes: everything a screen starts through its scope ends with it, on the
// virtual clock and through the real HTTP client against a scripted server.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Module/object/Scope.h"
#include "game_app.h"
#include "loopback_server.h"
#include "road_support.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"
#include "Plugin/anim/anim.h"

using game::json;
using game::makeListener;
using game::Scope;
using roadtest::Answer;
using roadtest::Received;
using roadtest::ScriptedServer;
using roadtest::settle;
using testsupport::TestApp;
using testsupport::TestAppOptions;

namespace {

// Default options except for the API host, which points the app at a test's scripted server.
TestAppOptions at(const std::string& host) {
    TestAppOptions o;
    o.apiHost = host;
    return o;
}

// A scene that ties its work to a scope and ends it when it is destroyed.
class ScopedScene : public pf::Scene {
public:
    // Purging the scene sends destroyScene, so the work stops at that event even while someone
    // still holds the scene object.
    explicit ScopedScene(game::App& app) : scope(app) {
        addEventListener("destroyScene", [this](pf::SceneEvent&) { scope.end(); });
    }
    Scope scope;
};

}  // namespace

// One piece of each kind of work goes through the scope, first to show that it runs, then that
// end() silences all of it.
TEST(Scope, EndCancelsTimersFramesTweensListenersAndCleanups) {
    TestApp t;
    std::vector<std::string> calls;
    Scope scope(*t);
    scope.performWithDelay(100, [&](const pf::TimerEvent&) { calls.push_back("timer"); });
    // The 0 makes this timer repeat, so it would go on logging after the end if it were not
    // cancelled.
    scope.performWithDelay(10, [&](const pf::TimerEvent&) { calls.push_back("repeat"); }, 0);
    auto frame = std::make_shared<std::function<void(double)>>([&](double) { calls.push_back("frame"); });
    scope.addFrameListener(frame);
    auto box = t->display.createRect(nullptr, 0, 0, 10, 10);
    pf::TweenOptions move;
    // At the 20 ms where the first advance stops, the move is a tenth of the way in time: end()
    // meets a tween under way, with its onComplete still to come.
    move.time = 200;
    move.x = 300;
    move.onComplete = [&](const pf::ObjectPtr&) { calls.push_back("tween"); };
    scope.to(box, move);
    game::EventEmitter emitter;
    scope.listen(emitter, makeListener([&](json&) { calls.push_back("event"); }));
    // A guarded callback keeps its arguments: guarded(1) logs "guard1" while the round lasts and
    // does nothing after it.
    auto guarded = scope.guard([&](int n) { calls.push_back("guard" + std::to_string(n)); });
    scope.onEnd([&] { calls.push_back("cleanup1"); });
    scope.onEnd([&] { calls.push_back("cleanup2"); });

    // Enough for the 10 ms timer and a frame, but short of the 100 ms timer and the 200 ms tween,
    // which are therefore still pending at the end.
    t->runtime.advance(20);
    emitter.dispatchEvent(json{{"name", "x-y"}});
    guarded(1);
    // Only presence is checked, since the repeating timer and the frame listener may each have run
    // more than once.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "repeat"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "frame"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "event"), calls.end());
    EXPECT_EQ(calls.back(), "guard1");

    calls.clear();
    EXPECT_TRUE(scope.active());
    scope.end();
    EXPECT_EQ(calls, (std::vector<std::string>{"cleanup2", "cleanup1"}));  // newest first
    calls.clear();
    const double xAtEnd = box->x;
    // Well past the 100 ms timer and the tween's 200 ms, so anything left uncancelled would show
    // up in calls or move the box.
    t->runtime.advance(1000);
    emitter.dispatchEvent(json{{"name", "x-y"}});
    guarded(2);
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_EQ(box->x, xAtEnd);  // the tween stopped where it stood
    // The listener is taken out of the emitter, not merely muted, so ended screens leave no
    // entries behind in emitters that live on.
    EXPECT_TRUE(emitter.listnersTable().empty());
    scope.end();  // idempotent
    EXPECT_TRUE(calls.empty());

    // Used again after the end: a fresh round, ended by the destructor.
    {
        // Destroyed before the clock moves again. Its 10 ms timer would be due in the advance(10)
        // below, and "second" is missing from the calls expected there.
        Scope second(*t);
        second.performWithDelay(10, [&](const pf::TimerEvent&) { calls.push_back("second"); });
    }
    // end() closes a round, not the scope: work added afterwards runs normally, while callbacks
    // guarded in the old round stay dead.
    scope.performWithDelay(10, [&](const pf::TimerEvent&) { calls.push_back("again"); });
    auto guardedAgain = scope.guard([&] { calls.push_back("guard-again"); });
    t->runtime.advance(10);
    guardedAgain();
    EXPECT_EQ(calls, (std::vector<std::string>{"again", "guard-again"}));
}

TEST(Scope, IsNotActiveWhileItEnds) {
    TestApp t;
    Scope scope(*t);
    std::vector<bool> seen;
    // Cleanups run inside end(), so this sees the state between two rounds: inactive here, then
    // active again once end() has returned.
    scope.onEnd([&] { seen.push_back(scope.active()); });
    scope.end();
    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_TRUE(scope.active());
}

TEST(Scope, AListenedEmitterMayDieFirst) {
    TestApp t;
    Scope scope(*t);
    int heard = 0;
    {
        // Dies at the end of this block while the scope still has the listener on its books. The
        // end() that follows must not reach into the destroyed emitter.
        game::EventEmitter emitter;
        scope.listen(emitter, makeListener([&](json&) { ++heard; }));
        emitter.dispatchEvent(json{{"name", "x-y"}});
    }
    scope.end();
    EXPECT_EQ(heard, 1);
}

TEST(Scope, AnEmitterListenerMayEndItsOwnScope) {
    TestApp t;
    // Held by pointer so that the listener can destroy the scope in the middle of a dispatch, as a
    // screen closed by its own event would.
    auto scope = std::make_unique<Scope>(*t);
    game::EventEmitter emitter;
    std::vector<std::string> calls;
    scope->listen(emitter, makeListener([&](json&) {
        calls.push_back("first");
        // The scope's destructor removes the very listener that is running, so the emitter has to
        // cope with its list changing during the dispatch.
        scope.reset();  // the screen goes while its listener runs
    }));
    // Added to the emitter directly, so it belongs to no scope and must outlast this one.
    emitter.addEventListener(makeListener([&](json&) { calls.push_back("other"); }));
    emitter.dispatchEvent(json{{"name", "x-y"}});
    // The scope's listener was removed from before the other one, which is
    // skipped in this dispatch like after any removal, then called again.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    emitter.dispatchEvent(json{{"name", "x-y"}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "other"}));
}

TEST(Scope, ARequestInFlightIsCancelledAtTheEnd) {
    ScriptedServer server([](const Received&, int) {
        Answer a{200, R"({"result":"success","remote_popup":"http://p","ads_type":"s"})"};
        // The answer is held back until release(), which keeps the request in flight for as long
        // as the test needs.
        a.hold = true;
        return a;
    });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    // The answer carries remote_popup and ads_type, so these two hooks are watched as well: a
    // cancelled request must not open a popup or ads either.
    t->showRemotePopup = [&](const json&) { calls.push_back("popup"); };
    t->showRemoteAds = [&](const json&) { calls.push_back("ads"); };
    Scope scope(*t);
    auto handle = scope.request(t->settings.urlBase + "test/path.php", "POST",
                                [&](const pf::HttpEvent&) { calls.push_back("listener"); }, json::object(),
                                [&] { calls.push_back("final"); });
    // Waits until the server has really received the request; otherwise end() might cancel one
    // that was never sent.
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 1; }));
    EXPECT_TRUE(handle.active());
    scope.end();
    EXPECT_FALSE(handle.active());
    EXPECT_EQ(t->http.pending(), 0u);  // the attempt is dropped
    // The answer is let go only after the cancellation, and two minutes of virtual time leave room
    // for a retry. Neither may lead to a callback, an alert or a second request.
    server.release();
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.count(), 1u);
    EXPECT_TRUE(t->systemUI.alerts().empty());
}

TEST(Scope, AScenePurgedWhileItsRequestWaitsForARetryCallsNothing) {
    ScriptedServer server([](const Received&, int) { return Answer{500, "{}"}; });
    TestApp t(at(server.host()));
    std::vector<std::string> calls;
    // Weak, so the test can watch the scene without being what keeps it alive.
    std::weak_ptr<ScopedScene> made;
    t->scenes.registerScene("View.first", [&](pf::SceneManager&) {
        auto scene = std::make_shared<ScopedScene>(*t);
        made = scene;
        // Captures a raw pointer: a shared_ptr held in the scene's own listener would be a cycle,
        // and the scene would never be freed.
        scene->addEventListener("enterScene", [&t, &calls, raw = scene.get()](pf::SceneEvent&) {
            raw->scope.request(
                t->settings.urlBase + "test/path.php", "POST",
                [&calls](const pf::HttpEvent&) { calls.push_back("listener"); }, {{"uid", "7"}},
                [&calls] { calls.push_back("final"); });
            // A second kind of pending work, due at 10 s and so later than the retry.
            raw->scope.performWithDelay(
                10000, [&calls](const pf::TimerEvent&) { calls.push_back("timer"); });
        });
        return scene;
    });
    t->scenes.registerScene("View.second", [](pf::SceneManager& m) { return m.newScene(); });
    t->scenes.gotoScene("View.first");
    t->runtime.advance(600);  // entered: the request goes out and gets a 500
    // An empty pending count as well as one request received means the 500 has been handled, and
    // the request is now between attempts with nothing on the network.
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 1 && t->http.pending() == 0; }));
    EXPECT_EQ(t->qnetwork.state(t->settings.urlBase + "test/path.php")->count2, 1);

    // While the request waits 6 s for its retry, the scene is left and purged.
    t->scenes.gotoScene("View.second");
    t->runtime.advance(600);
    // Sends destroyScene, on which ScopedScene ends its scope. Merely leaving the scene does not
    // end it.
    t->scenes.purgeScene("View.first");
    // The object must still exist here: it shows that the silence below comes from the ended scope
    // and not from the scene having been freed.
    ASSERT_FALSE(made.expired());
    // Covers both the 6 s retry and the 10 s timer.
    t->runtime.advance(120000);
    ASSERT_TRUE(settle(*t));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.count(), 1u);  // no retry
    EXPECT_TRUE(t->systemUI.alerts().empty());
    // The URL's state stands as the answers left it.
    EXPECT_EQ(t->qnetwork.state(t->settings.urlBase + "test/path.php")->count2, 1);
}

TEST(Scope, AFinishedRequestIsUntouchedByTheEnd) {
    ScriptedServer server;
    TestApp t(at(server.host()));
    Scope scope(*t);
    int heard = 0;
    auto first = scope.request(t->settings.urlBase + "a.php", "POST", [&](const pf::HttpEvent&) { ++heard; },
                               json::object());
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heard, 1);
    // The handle goes inactive by itself once the answer has been delivered, before any end().
    EXPECT_FALSE(first.active());
    // Ending later touches nothing of the finished request.
    scope.end();
    EXPECT_EQ(heard, 1);
}

TEST(Scope, EndsWithTheSceneEventItIsTiedTo) {
    TestApp t;
    std::vector<std::string> calls;
    auto scene = std::make_shared<pf::Scene>();
    // Two scopes on one scene show that each ends at its own event only: the exit event must leave
    // onDestroy's cleanup waiting.
    Scope onExit(*t), onDestroy(*t);
    onExit.endOn(*scene, "exitScene");
    // With no event named, the scope ends on destroyScene.
    onDestroy.endOn(*scene);
    onExit.onEnd([&] { calls.push_back("exit"); });
    onDestroy.onEnd([&] { calls.push_back("destroy"); });
    pf::SceneEvent exit{"exitScene", nullptr, ""};
    scene->dispatch(exit);
    EXPECT_EQ(calls, std::vector<std::string>{"exit"});
    pf::SceneEvent destroy{"destroyScene", nullptr, ""};
    scene->dispatch(destroy);
    EXPECT_EQ(calls, (std::vector<std::string>{"exit", "destroy"}));
    // A scope gone before its scene is not reached.
    {
        Scope shortLived(*t);
        // Goes out of scope at once, so its listener must leave the scene with it.
        shortLived.endOn(*scene);
    }
    // There is no expectation to check: the test passes by getting through this dispatch without
    // calling into the destroyed scope.
    scene->dispatch(destroy);
}

TEST(Scope, TheLoadingOverlayOfAnEndedScreenIsHidden) {
    TestApp t;
    Scope scope(*t);
    // Passing the scope ties the overlay to the screen, so that its end hides the overlay.
    t->lib.showModal(scope);
    ASSERT_TRUE(t->lib.loadingModalGroup());
    t->runtime.advance(400);
    scope.end();  // its request was cancelled: no answer will hide it
    t->runtime.advance(300);  // the 200 ms fade
    EXPECT_FALSE(t->lib.loadingModalGroup());

    // An overlay hidden by the answer, then shown again by someone else, is
    // not the ended screen's to hide.
    t->lib.showModal(scope);
    // Hiding the overlay the normal way also releases the scope's claim on it.
    t->lib.hideModal();
    t->runtime.advance(300);
    // Shown without a scope, so it belongs to no screen, and the end() below must leave it up.
    t->lib.showModal();
    scope.end();
    t->runtime.advance(300);
    // 300 ms is longer than the 200 ms fade, so an overlay wrongly hidden would be gone by now.
    EXPECT_TRUE(t->lib.loadingModalGroup());
}

TEST(Scope, AnImageDownloadOfAnEndedScreenIsCancelledAndTellsNobody) {
    testsupport::LoopbackServer server([](httplib::Server& s) {
        s.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("PICTURE:" + req.path, "image/png");
        });
    });
    TestApp t;
    Scope scope(*t);
    int done = 0;
    // Nothing advances the clock between this call and end(), so the download is still pending
    // when the scope ends.
    t->lib.checkDownload(scope, server.base() + "/late.png", [&] { ++done; });
    EXPECT_EQ(t->http.pending(), 1u);
    scope.end();  // the screen goes while the picture downloads
    EXPECT_EQ(t->http.pending(), 0u);  // nobody waits for it any more
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(done, 0);
    // The picture would have been saved under the last part of its URL; a cancelled download
    // leaves no file by that name.
    EXPECT_FALSE(testsupport::fileExists(t.path("late.png", pf::BaseDir::Temporary)));
    // The same scope in its next round: the earlier cancellation does not stop later downloads
    // from reporting.
    t->lib.checkDownload(scope, server.base() + "/next.png", [&] { ++done; });
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(done, 1);  // told while the scope lasts
}

TEST(Scope, AnimationLoopsOfAViewStopWithItsScreen) {
    TestApp t;
    Scope scope(*t);
    // A view lives for the whole run: its objects stay on the stage.
    auto arrow = t->display.createRect(nullptr, 0, 100, 10, 10);
    t->anim.new_(arrow);
    t->anim.updown(arrow);
    // Ties the arrow's animations to the scope. Without this the loop would go on, since the arrow
    // itself is never removed.
    t->anim.stopWith(scope, arrow);
    t->runtime.advance(1000);
    EXPECT_FALSE(t->anim.trans(arrow).empty());
    scope.end();
    EXPECT_TRUE(t->anim.trans(arrow).empty());
    // Taken wherever the loop happened to stop; the arrow has to stay there, not return to its
    // starting position.
    const double y = arrow->y;
    t->runtime.advance(1000);
    EXPECT_EQ(arrow->y, y);
    // Checked in the transition engine too, so that no tween runs on unseen after anim has
    // forgotten the arrow.
    EXPECT_EQ(t->transitions.active(), 0u);
}

TEST(Scope, ASignedCallOfAnEndedScreenCallsNothing) {
    ScriptedServer server([](const Received&, int) {
        Answer a;
        a.hold = true;
        return a;
    });
    TestApp t(at(server.host()));
    t->userInfoData = {{"id", "5"}, {"token", "tk"}};
    Scope scope(*t);
    int heard = 0;
    auto handle = scope.signedCall("item/get_item.php", {{"product_id", "p"}}, [&](const json&) { ++heard; });
    // The handle of this call is dropped, yet it is cancelled like the other: the scope keeps
    // track of its calls without the caller's help.
    scope.call("user/init.php", json::object(), [&](const json&) { ++heard; });
    // Both calls must have arrived before the end, so that two held answers are outstanding when
    // the scope goes.
    ASSERT_TRUE(t->runtime.waitFor([&] { return server.count() == 2; }));
    EXPECT_TRUE(handle.active());
    scope.end();
    EXPECT_FALSE(handle.active());
    server.release();
    t->runtime.advance(60000);
    ASSERT_TRUE(settle(*t));
    EXPECT_EQ(heard, 0);
    // Still the two original calls: neither was retried during the 60 s.
    EXPECT_EQ(server.count(), 2u);
}

TEST(Scope, ACleanupMayDestroyTheScopesOwner) {
    TestApp t;
    auto owner = std::make_unique<Scope>(*t);
    int ran = 0;
    owner->onEnd([&] { ++ran; });
    // Destroys the scope while its own end() is on the stack. From here on end() may not touch its
    // members, so the cleanups left to run have to be held outside the object.
    owner->onEnd([&] { owner.reset(); });  // runs first: newest first
    owner->end();
    EXPECT_EQ(owner, nullptr);
    // Exactly once: the destructor, entered from within end(), must neither drop the remaining
    // cleanup nor run it a second time.
    EXPECT_EQ(ran, 1);  // the other cleanups still run
}
