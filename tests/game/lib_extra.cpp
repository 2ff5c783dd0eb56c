// The library's further picture buttons, downloads, connectivity probe and
// loading modals, against a real HTTP server on loopback.
#include "Module/lib/LibExtra.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include "game_app.h"
#include "loopback_server.h"
#include "Module/lib/Lib.h"
#include "Module/display/DisplayHelpers.h"

namespace {

// Members are destroyed in reverse order, so server, declared last, goes first, while png, gets
// and status, which its handler reaches through this, still exist. extra refers into app and has
// to follow it.
class LibExtraTest : public ::testing::Test {
protected:
    testsupport::TestApp app{testsupport::TestAppOptions::debug()};
    game::LibExtra& extra = app->libExtra;
    std::string png;  // a small picture, as the server sends it
    // Atomic, as is status, because the handler runs on the server's threads while the test reads
    // or sets them on its own.
    std::atomic<int> gets{0};
    std::atomic<int> status{200};
    std::unique_ptr<testsupport::LoopbackServer> server;

    // Reads a generated picture back as bytes, so that downloads deliver a real PNG. png is filled
    // before the server starts and does not change afterwards.
    void SetUp() override {
        app.picture("source.png", 40, 30);
        std::ifstream in(app.path("source.png", pf::BaseDir::Resource), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        png = ss.str();
        server = std::make_unique<testsupport::LoopbackServer>([this](httplib::Server& s) {
            // No idle keep-alive connection for the server's stop to wait on.
            s.set_keep_alive_max_count(1);
            // Matches any path, so a test can ask for whatever file name it likes. The picture is
            // sent with status 404 or 500 too, so what follows from those depends on the status
            // and not on an empty body.
            s.Get(R"(.*)", [this](const httplib::Request&, httplib::Response& res) {
                gets++;
                res.status = status;
                res.set_content(png, "image/png");
            });
        });
    }

    std::string url(const std::string& name) { return server->base() + "/img/" + name; }

    // Runs the loop until pred holds, letting virtual time move in steps.
    // Waits for real only while a request is out.
    bool until(const std::function<bool()>& pred, int steps = 400) {
        // pred is tried before each step, so nothing moves if it already holds. With no request
        // out, 400 steps cover 4000 ms of virtual time and 2000 steps cover 20000 ms.
        for (int i = 0; i < steps && !pred(); i++) {
            // An answer comes in real time, which moving the virtual clock would not bring nearer.
            // The wait also ends once nothing is pending, so that virtual time can go on.
            if (app->http.pending() > 0)
                app->runtime.waitFor([&] { return pred() || app->http.pending() == 0; }, 2000);
            else
                app->runtime.advance(10);
        }
        return pred();
    }
};

TEST_F(LibExtraTest, ACachedPictureMakesTheButtonAtOnceWithoutARequest) {
    app.picture("cached.png", 40, 30, pf::BaseDir::Temporary);
    auto group = app->screen.newGroup();
    extra.prePrepareResource(url("cached.png"), std::nullopt, 10, 20, group, [] {});
    EXPECT_EQ(group->numChildren(), 1u);
    EXPECT_TRUE(app->http.history().empty());
}

TEST_F(LibExtraTest, AMissingPictureIsDownloadedOnceThenMadeAndAnOddPushedAddressShowsNothing) {
    auto group = app->screen.newGroup();
    extra.prePrepareResource(url("fresh.png"), "local://source.png", 10, 20, group, [] {});
    EXPECT_EQ(group->numChildren(), 0u);
    ASSERT_TRUE(until([&] { return group->numChildren() == 1; }));
    EXPECT_TRUE(app->files.exists("fresh.png", pf::BaseDir::Temporary));

    auto other = app->screen.newGroup();
    // fresh.png is in the temporary directory by now. What differs from the call above is the
    // pushed address, once with another scheme and once with none at all.
    extra.prePrepareResource(url("fresh.png"), "ftp://elsewhere/p.png", 10, 20, other, [] {});
    extra.prePrepareResource2(url("fresh.png"), "plain.png", 10, 20, other, [] {});
    app->runtime.advance(1000);
    EXPECT_EQ(other->numChildren(), 0u);
    EXPECT_EQ(gets, 1);
}

TEST_F(LibExtraTest, CheckDownload2FetchesAnAddressOnceAndTheSecondCallerFollowsWithin500ms) {
    app->lib.createDirectory("pics");
    int first = 0, second = 0;
    extra.checkDownload2(url("a.png"), [&] { first++; }, "pics");
    // Made before the loop runs, so the first request is still out: this call has to wait for it
    // instead of sending its own.
    extra.checkDownload2(url("a.png"), [&] { second++; }, "pics");
    ASSERT_TRUE(app->runtime.waitFor([&] { return first == 1; }));
    // Virtual time, so the 500 ms limit below does not depend on how fast the machine is.
    const double done = app->runtime.now();
    ASSERT_TRUE(until([&] { return second == 1; }));
    EXPECT_LE(app->runtime.now() - done, 500);
    EXPECT_EQ(gets, 1);
    EXPECT_TRUE(app->files.exists("pics/a.png", pf::BaseDir::Documents));

    // A non-200 answer leaves no file behind; the caller is told all the same.
    status = 404;
    int third = 0;
    extra.checkDownload2(url("b.png"), [&] { third++; }, "pics");
    ASSERT_TRUE(app->runtime.waitFor([&] { return third == 1; }));
    EXPECT_FALSE(app->files.exists("pics/b.png", pf::BaseDir::Documents));
    EXPECT_EQ(testsupport::assertionMessage([&] { extra.checkDownload2(std::nullopt, [] {}); }),
              "ERROR : not found url!");
}

TEST_F(LibExtraTest, AfterATransportErrorTheNextCallDownloadsAgain) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/c.png";
    int done = 0;
    extra.checkDownload2(dead, [&] { done++; });
    ASSERT_TRUE(app->runtime.waitFor([&] { return app->http.pending() == 0; }));
    // After a transport error checkDownload2 leaves its caller untold, unlike after the 404 above;
    // getFileWithURL, tested further down, does call back.
    EXPECT_EQ(done, 0);
    // The same address again. The history reaches 2 without a turn of the loop, so the failed
    // address no longer counted as being fetched.
    extra.checkDownload2(dead, [&] { done++; });
    EXPECT_EQ(app->http.history().size(), 2u);  // not queued behind the failed one
}

TEST_F(LibExtraTest, GetFileWithUrlCompletesThroughTheLoop) {
    EXPECT_EQ(extra.getFileWithURL("local://x.png"), "");
    std::string got;
    // The name is returned straight away, before the file is there; the callback gets the same
    // name once the transfer is through.
    EXPECT_EQ(extra.getFileWithURL(url("g.png"), [&](const std::string& n) { got = n; }), "g.png");
    EXPECT_EQ(got, "");  // the event thread went on
    ASSERT_TRUE(app->runtime.waitFor([&] { return !got.empty(); }));
    EXPECT_EQ(got, "g.png");

    auto group = app->screen.newGroup();
    extra.createButton2(url("n.png"), url("p.png"), 5, 6, group, [](pf::TouchEvent&) { return true; });
    ASSERT_TRUE(until([&] { return group->numChildren() == 1; }));
    // Both errors are thrown from the call itself: first for a normal address without a scheme,
    // then for a missing group.
    EXPECT_THROW(extra.createButton2("n.png", url("p.png"), 0, 0, group, {}), std::invalid_argument);
    EXPECT_THROW(extra.createButton2(url("n.png"), url("p.png"), 0, 0, nullptr, {}), std::invalid_argument);
}

TEST_F(LibExtraTest, CreateObject2HasATapAreaOfTheGivenSize) {
    auto parent = app->screen.newGroup();
    int taps = 0;
    pf::ObjectPtr button = extra.createObject2("source.png", pf::BaseDir::Resource, std::nullopt,
                                               pf::BaseDir::Resource, 100, 100, 200, 120, parent,
                                               nullptr, [&] { taps++; });
    EXPECT_EQ(button->parent(), parent.get());
    pf::Bounds b = button->contentBounds();
    EXPECT_DOUBLE_EQ(b.width(), 200);
    EXPECT_DOUBLE_EQ(b.height(), 120);
    // A 40 x 30 picture with its top left at 100, 100 has its centre at 120, 115. The tap lies 75
    // left of that: beyond the picture's half width of 20, within the area's half width of 100.
    app->screen.tapAt(120 - 75, 115);  // inside the area, outside the 40 x 30 picture
    EXPECT_EQ(taps, 1);
}

TEST_F(LibExtraTest, TheProbeFindsTheNetworkOnTheServerAndGivesUpOnAClosedPort) {
    extra.probeUrl = server->base() + "/";
    int ran = 0;
    extra.probe([&] { ran++; });
    ASSERT_TRUE(until([&] { return ran == 1; }));
    EXPECT_TRUE(extra.is_network_connect);

    // The first probe left the flag set, so flag and probe are both reset; otherwise the second
    // half would start with the network already found.
    extra.is_network_connect = false;
    extra.resetProbe();
    extra.probeUrl = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/";
    ran = 0;
    extra.probe([&] { ran++; });
    ASSERT_TRUE(until([&] { return ran > 0; }, 2000));
    EXPECT_EQ(ran, 1);
    // True although nothing answered: a probe that gives up lets its caller go on as if connected.
    EXPECT_TRUE(extra.is_network_connect);
    // Nothing of the probe keeps running.
    const std::size_t requests = app->http.history().size();
    app->runtime.advance(5000);
    EXPECT_EQ(app->http.history().size(), requests);
}

TEST_F(LibExtraTest, NetworkDownloadShowsTheErrorPanelUnlessTheAnswerIs200) {
    int heard = 0;
    extra.networkDownload(url("ok.png"), "GET", [&](const pf::HttpEvent&) { heard++; }, "ok.png");
    ASSERT_TRUE(app->runtime.waitFor([&] { return heard == 1; }));
    EXPECT_FALSE(extra.errorPanel());

    app.picture("connectError/Back.png", 500, 400);
    app.picture("connectError/ReloadBtn.png", 240, 80);
    app.picture("connectError/ReloadBtnPushed.png", 240, 80);
    status = 500;
    extra.networkDownload(url("bad.png"), "GET", [&](const pf::HttpEvent&) { heard++; }, "bad.png");
    ASSERT_TRUE(app->runtime.waitFor([&] { return extra.errorPanel() != nullptr; }));
    // Still 1 from the first download: by the time the panel is up, the listener has not been
    // called for the 500.
    EXPECT_EQ(heard, 1);
    const pf::ObjectPtr panel = extra.errorPanel();
    EXPECT_DOUBLE_EQ(panel->children().front()->fill.a, 220);
    app->screen.tapAt(10, 10);  // the dim layer swallows it
    EXPECT_EQ(extra.errorPanel(), panel);
    app->screen.tapAt(210, 580);  // the reload button
    // The panel outlives the tap for a short while: it is still there after 100 ms and gone by 200
    // ms.
    app->runtime.advance(100);
    EXPECT_EQ(extra.errorPanel(), panel);
    app->runtime.advance(100);
    EXPECT_FALSE(extra.errorPanel());
}

TEST_F(LibExtraTest, LoadingModalsShareOneSlot) {
    extra.loadingModal(0, 0, app->W, app->H, true, 0);
    pf::ObjectPtr first = extra.currentLoadingModal();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->numChildren(), 2u);
    EXPECT_DOUBLE_EQ(first->children()[0]->fill.a, 180);
    EXPECT_DOUBLE_EQ(first->children()[1]->alpha, 0.93);
    EXPECT_TRUE(app->screen.dispatchTap(5, 5));  // swallowed
    game::LibExtra::ModalOptions through;
    through.touchFoucs = 1;
    // Starting another modal removes the one in the slot, even one of a different kind, so a
    // caller need not remove it first.
    extra.loadingModal1(through);
    EXPECT_TRUE(first->removed());
    EXPECT_DOUBLE_EQ(extra.currentLoadingModal()->children()[0]->fill.a, 1);
    EXPECT_FALSE(app->screen.dispatchTap(5, 5));  // touch focus 1 lets it through
    // Without a width and height this modal has no children at all; the visible-screen test below
    // sets both and gets a dim.
    extra.loadingModal2({});
    EXPECT_EQ(extra.currentLoadingModal()->numChildren(), 0u);
    extra.removeLoadingModal();
    EXPECT_FALSE(extra.currentLoadingModal());
}

// On a phone taller than the content (its visible area reaches above y 0
// and below 1136) the dims take taps anywhere on the screen.
TEST_F(LibExtraTest, ErrorPanelAndModalDimsCoverTheWholeVisibleScreen) {
    // The visible span is H units high and starts at the negative top. A dim laid from 0 to H
    // would leave more than 100 units above it uncovered.
    const double top = app->screen.screen.visibleTop();
    ASSERT_LT(top, -100);  // the test phone is a tall one
    const double bottom = top + app->H;
    app.picture("connectError/Back.png", 500, 400);
    app.picture("connectError/ReloadBtn.png", 240, 80);
    app.picture("connectError/ReloadBtnPushed.png", 240, 80);
    status = 500;

    const std::vector<std::pair<std::string, std::function<pf::ObjectPtr()>>> dims = {
        {"error panel", [&] {
             extra.networkDownload(url("bad.png"), "GET", nullptr, "bad.png");
             app->runtime.waitFor([&] { return extra.errorPanel() != nullptr; });
             return extra.errorPanel();
         }},
        {"loadingModal1", [&] {
             extra.loadingModal1({});
             return extra.currentLoadingModal();
         }},
        {"loadingModal2", [&] {
             game::LibExtra::ModalOptions screen;
             screen.width = app->W;
             screen.height = app->H;
             extra.loadingModal2(screen);
             return extra.currentLoadingModal();
         }},
    };
    for (const auto& [name, make] : dims) {
        pf::ObjectPtr group = make();
        ASSERT_TRUE(group) << name;
        for (double y : {top + 5, bottom - 5, (top + bottom) / 2})
            EXPECT_TRUE(app->screen.dispatchTap(320, y)) << name << " y " << y;
        const pf::ObjectPtr dim = group->children().front();
        EXPECT_NEAR(dim->contentBounds().yMin, top, 0.01) << name;
        EXPECT_NEAR(dim->contentBounds().yMax, bottom, 0.01) << name;
        if (group->numChildren() > 1) {  // what sits on the dim is centred on the screen
            const pf::Bounds on = group->children()[1]->contentBounds();
            // yMin + yMax is twice the middle, so equal sums mean equal middles.
            EXPECT_NEAR(on.yMin + on.yMax, top + bottom, 0.01) << name;
        }
        // The error panel is not in the modal slot, so the group is taken off the screen directly,
        // and the slot is then emptied for the modals. A dim left behind could take the taps meant
        // for the next entry and let it pass wrongly.
        app->display.removeDisplayObject(group);
        extra.removeLoadingModal();
    }
}

// Two callers wait on the probe at once: when the network is found, each
// caller's step runs, once.
TEST_F(LibExtraTest, EveryCallerWaitingOnTheProbeProceeds) {
    extra.probeUrl = server->base() + "/";
    int first = 0, second = 0;
    extra.probe([&] { first++; });
    extra.probe([&] { second++; });
    ASSERT_TRUE(until([&] { return first == 1 && second == 1; }, 2000)) << first << " " << second;
    app->runtime.advance(5000);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// The flag set elsewhere (as the image cache does before each download)
// while the probe's request has been cancelled by a tick: the next tick
// lets the waiting caller go on.
TEST_F(LibExtraTest, AFlagSetElsewhereLetsTheWaitingCallerGoOn) {
    // Answers after 300 ms of real time. Advancing virtual time involves no such wait, so the
    // first tick finds the request still out.
    testsupport::LoopbackServer slow([](httplib::Server& s) {
        s.set_keep_alive_max_count(1);
        s.Get(R"(.*)", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content("ok", "text/plain");
        });
    });
    extra.probeUrl = slow.base() + "/";
    int ran = 0;
    extra.probe([&] { ran++; });
    app->runtime.advance(100);  // the first tick cancels the request
    // No answer has arrived, so it is this flag, seen by the next tick, that releases the caller.
    extra.is_network_connect = true;
    app->runtime.advance(200);
    EXPECT_EQ(ran, 1);
    app->runtime.advance(3000);
    EXPECT_EQ(ran, 1);
}

// A transfer that fails is done too: the caller hears of it, with no name,
// and createButton2 makes no picture from a file that never came.
TEST_F(LibExtraTest, GetFileWithUrlTellsItsCallerOfATransportError) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/img/";
    int calls = 0;
    // Starts as neither empty nor a file name, so that the empty name passed on failure can be
    // told from no call at all.
    std::string got = "unset";
    EXPECT_EQ(extra.getFileWithURL(closed + "gone.png", [&](const std::string& n) {
        calls++;
        got = n;
    }), "gone.png");
    ASSERT_TRUE(until([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "");

    auto group = app->screen.newGroup();
    extra.createButton2(closed + "n.png", closed + "p.png", 5, 6, group, {});
    ASSERT_TRUE(until([&] { return app->http.pending() == 0; }));
    app->runtime.advance(100);
    EXPECT_EQ(group->numChildren(), 0u);
}

}  // namespace
