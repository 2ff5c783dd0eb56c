// The remote popup: its description fetched from the local game server on
// an answer's remote_popup, its elements and actions, its pop-in, the ads
// it takes away and brings back, its picture time-out, and the helpers
// cleanDirectory, createBlackFilter and showRemoteAds.
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "App.h"
#include "platform/renderer.h"
#include "config.h"
#include "game_app.h"
#include "game_server.h"
#include "loopback_server.h"
#include "road_support.h"
#include "test_support.h"
#include "Module/lib/LibExtra.h"
#include "Module/lib/RemotePopup.h"
#include "Module/qnetwork/qnetwork.h"
#include "Plugin/ads/ads.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using pf::BaseDir;

namespace {

constexpr double kFrame = 1000.0 / 60.0;

class RemotePopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::TestAppOptions o = testsupport::TestAppOptions::debug();
        o.apiHost = host();
        app_ = std::make_unique<testsupport::TestApp>(o);
        // The generated placeholder pictures, so the screenshot reads as the game's.
        fs::copy(PIMLORIA_BINARY_DIR "/assets/Images", app_->path("Images", BaseDir::Resource),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        app_->picture("Images/popup/button.png", 200, 80);
        app_->picture("Images/popup/pushed.png", 200, 80);
        // The ads configured by the local server, with no slots of its own,
        // so a shown slot is recorded and draws nothing.
        control("fields", {{"path", "ads/init.php"}, {"fields", {{"ads", json::array()}}}, {"times", 1}});
        app().userInfoData["id"] = "1";
        app().ads.init();
        app().runtime.waitFor([&] { return app().ads.configured(); });
        ASSERT_TRUE(app().ads.configured());
    }
    std::string host() const { return server_.host(); }
    std::string picture() const { return "http://" + host() + "/assets/reward.png"; }
    game::App& app() { return app_->app(); }

    // One frame of the virtual clock, after any network work has come in.
    void frame() {
        app().runtime.waitFor([&] { return app().http.pending() == 0; }, 3000);
        app().runtime.advance(kFrame);
    }
    // Frames until pred holds (at most frames of them).
    bool framesUntil(const std::function<bool()>& pred, int frames = 120) {
        for (int i = 0; i < frames; ++i) {
            if (pred()) return true;
            frame();
        }
        return pred();
    }
    pf::ObjectPtr onlyPopup() {
        auto groups = app().remotePopup.popupGroups();
        return groups.size() == 1 ? groups[0] : nullptr;
    }
    bool up(const pf::ObjectPtr& g) { return g && g->isVisible; }
    void control(const std::string& what, const json& params) {
        httplib::Client client("127.0.0.1", server_.port());
        auto res = client.Post("/__control/" + what, params.dump(), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }
    bool logged(const std::string& part) const {
        for (const auto& line : app_->log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    testsupport::TempDir dir_;
    roadtest::LocalServer server_{gameserver::Config::defaults(), true};  // with its test control
    std::unique_ptr<testsupport::TestApp> app_;  // goes before the server
};

// The whole road: an answer of the game server names the popup address; the
// server's description builds, waits for its downloaded picture, pops in,
// takes the two showing ads away, and its close button brings them back.
TEST_F(RemotePopupTest, AnswerOfTheServerOpensItsPopupAndItsCloseBringsTheAdsBack) {
    const std::string address = app().settings.urlBase + "popup/remote.php";
    control("fields", {{"path", "notification/init.php"}, {"fields", {{"remote_popup", address}}}, {"times", 1}});
    app().switches.isDebug = false;  // the request layer skips popups in debug
    app().ads.show("footer", {{"x", 10}, {"y", 900}});
    app().ads.show("icon");

    bool heard = false;
    app().qnetwork.request(app().settings.urlBase + "notification/init.php", "POST",
                           [&](const pf::HttpEvent&) { heard = true; }, {{"id", "x"}});
    ASSERT_TRUE(app().runtime.waitFor([&] { return heard; }));
    ASSERT_TRUE(framesUntil([&] { return app().remotePopup.openPopups() == 1; }));
    // The description was posted with the screen metrics and the platform.
    const auto& history = app().http.history();
    auto posted = std::find_if(history.begin(), history.end(), [&](const auto& r) { return r.url == address; });
    ASSERT_NE(posted, history.end());
    for (const char* field : {"name=\"width\"", "name=\"height\"", "name=\"platform\""})
        EXPECT_NE(posted->body.find(field), std::string::npos) << field;

    pf::ObjectPtr g = onlyPopup();
    ASSERT_TRUE(framesUntil([&] { return up(g); }));
    EXPECT_TRUE(testsupport::fileExists(app_->path("reward.png", BaseDir::Temporary)));
    EXPECT_TRUE(app().ads.showing_ads.empty());
    EXPECT_EQ(g->numChildren(), 5u);  // two rects, a text and two pictures
    EXPECT_DOUBLE_EQ(g->xScale, 0.2);
    EXPECT_DOUBLE_EQ(g->alpha, 0);
    app().runtime.advance(100);
    EXPECT_DOUBLE_EQ(g->alpha, 1);
    app().runtime.advance(250);
    EXPECT_DOUBLE_EQ(g->xScale, 1);

    const std::string shot = dir_.file("remote_popup.png");
    ASSERT_TRUE(pf::renderToPNG(app().screen, shot, 640, static_cast<int>(app().H)));
    fs::copy_file(shot, PIMLORIA_BINARY_DIR "/shot_remote_popup.png", fs::copy_options::overwrite_existing);

    app().screen.tapAt(556, 326);  // the close button
    EXPECT_TRUE(g->removed());
    EXPECT_EQ(app().remotePopup.openPopups(), 0u);
    EXPECT_EQ(app().ads.showing_ads, (json{{"footer", {{"x", 10}, {"y", 900}}}, {"icon", json::object()}}));
}

TEST_F(RemotePopupTest, ElementsShowOnePerFrameAndThePopupComesUpTheFrameAfterTheLast) {
    const json d = json::array({{{"type", "text"}, {"str", "hello"}, {"x", 10}, {"y", 20}, {"r", 255}},
                                {{"type", "image"}, {"normalImage", picture()}, {"x", 100}, {"y", 200}}});
    auto g = app().remotePopup.ResourceManeger(d.dump());
    EXPECT_FALSE(g->isVisible);
    frame();
    ASSERT_EQ(g->numChildren(), 1u);
    EXPECT_EQ(g->child(0)->text(), "hello");
    EXPECT_EQ(g->child(0)->fill, (pf::Color{255, 0, 0, 255}));
    ASSERT_TRUE(framesUntil([&] { return g->numChildren() == 2; }));
    EXPECT_FALSE(g->isVisible);
    frame();
    EXPECT_TRUE(g->isVisible);
    // Fade over 100 ms while it grows from a fifth with an overshoot.
    double most = 0;
    for (int i = 0; i < 20; ++i) {
        app().runtime.advance(kFrame);
        most = std::max(most, g->xScale);
    }
    EXPECT_GT(most, 1.0);
    EXPECT_DOUBLE_EQ(g->xScale, 1);
    EXPECT_DOUBLE_EQ(g->alpha, 1);

    // The picture is in the cache now: a second popup fetches nothing.
    const auto before = app().http.history().size();
    auto again = app().remotePopup.ResourceManeger(json::array({d[1]}).dump());
    EXPECT_EQ(app().http.history().size(), before);
    frame();
    frame();
    EXPECT_TRUE(again->isVisible);
}

TEST_F(RemotePopupTest, LocalPicturesAreReadyAtOnceAndTheirListRunsOnTap) {
    const json d = json::array({{{"type", "image"},
                                 {"normalImage", "local://Images/popup/button.png"},
                                 {"pushedImage", "local://Images/popup/pushed.png"},
                                 {"x", 100}, {"y", 100},
                                 {"releaseAction", json::array({{{"action", "openScheme"},
                                                                 {"parameter", {{"url", "line://msg"}}}}})}}});
    auto g = app().remotePopup.ResourceManeger(d.dump());
    frame();
    frame();
    ASSERT_TRUE(g->isVisible);
    app().runtime.advance(400);
    app().screen.dispatchTouch("began", 200, 140);
    EXPECT_EQ(g->numChildren(), 2u);  // the pushed picture over it
    app().screen.dispatchTouch("ended", 200, 140);
    app().screen.dispatchTap(200, 140);
    EXPECT_EQ(app().systemUI.openedUrls(), std::vector<std::string>{"line://msg"});
    EXPECT_FALSE(g->removed());
}

TEST_F(RemotePopupTest, RectThatClosesShowsTheDefaultFillAndSwallowsTaps) {
    int beneath = 0;
    auto under = app().screen.newRect(nullptr, 0, 0, 640, 1136);
    under->addTap([&](pf::TouchEvent&) { ++beneath; return true; });
    app().ads.show("footer");
    const json d = json::array({{{"type", "rect"}, {"x", 0}, {"y", 0}, {"width", 300}, {"height", 200},
                                 {"r", 10}, {"g", 20}, {"b", 30}, {"alpha", 128}, {"releaseAction", "close"}},
                                {{"type", "rect"}, {"x", 0}, {"y", 400}}});
    auto g = app().remotePopup.ResourceManeger(d.dump());
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(g->isVisible);
    app().runtime.advance(400);
    ASSERT_EQ(g->numChildren(), 3u);
    EXPECT_EQ(g->child(0)->fill, (pf::Color{10, 20, 30, 128}));
    EXPECT_EQ(g->child(1)->fill, (pf::Color{255, 255, 255, 255}));  // the closing cover on top
    EXPECT_EQ(g->child(2)->boxWidth, 100);                            // defaults
    app().screen.tapAt(50, 450);  // the plain rect swallows the tap
    EXPECT_EQ(beneath, 0);
    EXPECT_FALSE(g->removed());
    EXPECT_TRUE(app().ads.showing_ads.empty());
    app().screen.tapAt(50, 50);
    EXPECT_TRUE(g->removed());
    EXPECT_EQ(beneath, 0);
    EXPECT_TRUE(app().ads.showing_ads.contains("footer"));
}

TEST_F(RemotePopupTest, CloseAllAndCloseGroupLeaveTheAdsAwayAndDifferOnTheWebPopup) {
    for (const std::string action : {"closeAll", "closeGroup"}) {
        app().ads.show("footer");
        const json d = json::array({{{"type", "web"}, {"url", "http://example.invalid/page"}, {"x", 300}, {"y", 600},
                                     {"width", 200}, {"height", 100}},
                                    {{"type", "rect"}, {"releaseAction", json::array({{{"action", action}}})}}});
        auto g = app().remotePopup.ResourceManeger(d.dump());
        frame();
        // The web popup shows at once, while the group is still invisible.
        ASSERT_TRUE(app().systemUI.webPopup()) << action;
        for (int i = 0; i < 3; ++i) frame();
        ASSERT_TRUE(g->isVisible) << action;
        app().runtime.advance(400);
        app().screen.tapAt(50, 50);
        EXPECT_TRUE(g->removed()) << action;
        EXPECT_TRUE(app().ads.showing_ads.empty()) << action;
        EXPECT_EQ(static_cast<bool>(app().systemUI.webPopup()), action == "closeGroup") << action;
        app().systemUI.hideWebPopup();
    }
}

TEST_F(RemotePopupTest, ActionElementsRunTheirActions) {
    const json d = json::array({{{"type", "web"}, {"url", "http://example.invalid/"}},
                                {{"type", "action"}, {"action", "closeWeb"}},
                                {{"type", "action"}, {"action", "openScheme"}, {"params", {{"url", "https://example.invalid/x"}}}},
                                {{"type", "action"}, {"action", "returnTrue"}},
                                {{"type", "action"}, {"action", "tw_follow"}},
                                {{"type", "ads"}}, {{"type", "id"}, {"id", 3}}});
    auto g = app().remotePopup.ResourceManeger(d.dump());
    frame();
    // Without a box the web popup fills the content width and height.
    auto web = app().systemUI.webPopup();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->boxWidth, 640);
    EXPECT_EQ(web->boxHeight, app().H);
    frame();
    EXPECT_FALSE(app().systemUI.webPopup());
    frame();
    EXPECT_EQ(app().systemUI.openedUrls(), std::vector<std::string>{"https://example.invalid/x"});
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(g->isVisible);
    EXPECT_TRUE(logged("unsupported action"));

    // closeAll from an action element before the popup came up: nothing stays.
    auto early = app().remotePopup.ResourceManeger(
        json::array({{{"type", "action"}, {"action", "closeAll"}}, {{"type", "text"}, {"str", "x"}}}).dump());
    frame();
    EXPECT_TRUE(early->removed());
    EXPECT_EQ(app().remotePopup.openPopups(), 1u);  // only the first
}

// The url element: its fields, the token and uid to the game server's own
// host only, and its endAction. An address that a reading ending the host
// at "\" takes for the game server's goes to the other server: it gets
// neither.
TEST_F(RemotePopupTest, UrlElementSendsTokenAndUidOnlyToTheGameServerHost) {
    roadtest::ScriptedServer own;   // stands for the game server's host
    roadtest::ScriptedServer other; // any other host
    app().settings.apiHost = own.host();
    app().userInfoData = {{"id", "77"}, {"token", "secret-token"}};
    app().ads.show("footer");

    struct Round { std::string url; roadtest::ScriptedServer& target; bool signed_; };
    const std::vector<Round> rounds = {
        {"http://" + own.host() + "/call.php", own, true},
        {"http://" + other.host() + "/call.php", other, false},
        {"http://" + own.host() + "\\@" + other.host() + "/call.php", other, false},
        {"http://" + own.host() + "\\\\@" + other.host() + "/call.php", other, false},
        {"http://" + own.host() + "%5C@" + other.host() + "/call.php", other, false},
        {"http://" + own.host() + ";@" + other.host() + "/call.php", other, false},
    };
    for (const Round& round : rounds) {
        const std::size_t before = round.target.count();
        const json d = json::array({{{"type", "text"}, {"str", "x"}},
                                    {{"type", "url"},
                                     {"url", round.url},
                                     {"method", "POST"},
                                     {"params", json::array({{{"key", "code"}, {"value", "A1"}}})},
                                     {"endAction", "close"}}});
        auto g = app().remotePopup.ResourceManeger(d.dump());
        ASSERT_TRUE(framesUntil([&] { return round.target.count() == before + 1; })) << round.url;
        ASSERT_TRUE(framesUntil([&] { return g->removed(); })) << round.url;
        auto got = round.target.received().at(before).fields;
        EXPECT_EQ(got["code"], "A1");
        EXPECT_EQ(got["language"], "ja");
        if (round.signed_) {
            EXPECT_EQ(got["token"], "secret-token");
            EXPECT_EQ(got["uid"], "77");
        } else {
            EXPECT_FALSE(got.contains("token")) << round.url;
            EXPECT_FALSE(got.contains("uid")) << round.url;
        }
    }
    // The game server's own host heard only its own call.
    EXPECT_EQ(own.count(), 1u);
    EXPECT_FALSE(logged("secret-token"));
}

// "Same host" as the HTTP client reads the address: what comes before an
// "@" is a user name, however it is spelt, and the host is what follows it.
TEST_F(RemotePopupTest, OnlyTheGameServerHostCountsAsItsHost) {
    struct Case { std::string url; bool on; };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/side/x", true},
        {"http://127.0.0.1:8080?x=1", true},
        {"HTTP://127.0.0.1:8080/side/x", true},
        {"http://127.0.0.1:08080/side/x", true},
        {"http://127.0.0.1:8080/\\@10.0.0.9/", true},     // in the path
        {"http://127.0.0.1:8080#@10.0.0.9/", true},       // in the fragment
        {"http://127.0.0.1:8081/side/x", false},
        {"http://127.0.0.1/side/x", false},
        {"http://127.0.0.1:8080@evil.example/side/x", false},
        {"http://127.0.0.1:8080\\@evil.example/side/x", false},
        {"http://127.0.0.1:8080\\@10.0.0.9:8080/side/x", false},
        {"http://127.0.0.1:8080\\\\@evil.example/", false},
        {"http://127.0.0.1:8080%5C@evil.example/", false},
        {"http://127.0.0.1:8080%5c@evil.example/", false},
        {"http://127.0.0.1%3A8080@evil.example/", false},
        {"http://127.0.0.1:8080;@evil.example/", false},
        {"http://127.0.0.1:8080\\:x@evil.example/", false},
        {"http://user@127.0.0.1:8080/", false},           // names a user
        {"http://evil.example\\@127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080 @evil.example/", false},  // refused by the client
        {"http://127.0.0.1:8080.evil.example/", false},
        {"https://127.0.0.1:8080/", false},
        {"gopher://127.0.0.1:8080/", false},
        {"127.0.0.1:8080/", false},
        {"http:\\\\127.0.0.1:8080/", false},
        {std::string("http://127.0.0.1:8080\0@evil.example/", 36), false},
    };
    for (const auto& c : cases) EXPECT_EQ(game::RemotePopup::onHost(c.url, "127.0.0.1:8080"), c.on) << c.url;
}

TEST_F(RemotePopupTest, LocalPicturesLeadingOutAreRefusedAndSkipped) {
    for (const std::string bad : {"local://../secret.png", "local://Images/../../x.png", "local:///etc/passwd",
                                  "local://\\x.png", "local://C:/x.png"}) {
        app_->log.clear();
        const json d = json::array({{{"type", "image"}, {"normalImage", bad}},
                                    {{"type", "text"}, {"str", "after"}}});
        auto g = app().remotePopup.ResourceManeger(d.dump());
        EXPECT_TRUE(framesUntil([&] { return g->isVisible; }, 5)) << bad;
        ASSERT_EQ(g->numChildren(), 1u) << bad;  // the text only
        EXPECT_EQ(g->child(0)->text(), "after");
        EXPECT_TRUE(logged("picture refused")) << bad;
    }
}

// Pictures that never arrive (a failed download, a name of no known form,
// an unknown element): the popup gives up after its time-out and leaves
// nothing on screen and no ad touched.
TEST_F(RemotePopupTest, PopupWhosePicturesNeverArriveGivesUpAfterItsTimeOut) {
    const std::vector<json> blockers = {
        {{"type", "image"}, {"normalImage", "http://" + host() + "/assets/missing.png"}},
        {{"type", "image"}, {"normalImage", "ftp://example.invalid/x.png"}},
        {{"type", "player"}},
    };
    for (const auto& blocker : blockers) {
        app().ads.show("footer");
        const json d = json::array({{{"type", "web"}, {"url", "http://example.invalid/"}},
                                    {{"type", "text"}, {"str", "x"}}, blocker});
        auto g = app().remotePopup.ResourceManeger(d.dump());
        for (int i = 0; i < 10; ++i) frame();
        EXPECT_FALSE(g->removed());
        EXPECT_EQ(g->numChildren(), 1u);
        app().runtime.advance(game::RemotePopup::kShowTimeoutMs - 10 * kFrame - 100);
        EXPECT_FALSE(g->removed()) << blocker.dump();
        app().runtime.advance(200);
        EXPECT_TRUE(g->removed()) << blocker.dump();
        EXPECT_FALSE(app().systemUI.webPopup());
        EXPECT_EQ(app().remotePopup.openPopups(), 0u);
        EXPECT_TRUE(app().ads.showing_ads.contains("footer"));
        EXPECT_FALSE(testsupport::fileExists(app_->path("missing.png", BaseDir::Temporary)));
    }
}

TEST_F(RemotePopupTest, DescriptionsThatAreNoListShowNothing) {
    for (const std::string& text : std::vector<std::string>{"", "not json", "{}", "[]", "{\"a\":1}", std::string(300, '[') + std::string(300, ']')}) {
        auto g = app().remotePopup.ResourceManeger(text);
        frame();
        EXPECT_FALSE(g->isVisible);
        EXPECT_EQ(g->numChildren(), 0u);
    }
    EXPECT_EQ(app().remotePopup.openPopups(), 0u);
}

TEST_F(RemotePopupTest, TwoAnswersWithRemotePopupBuildTwoPopups) {
    const std::string address = app().settings.urlBase + "popup/remote.php";
    app().remotePopup.showRemotePopup(address);
    app().remotePopup.showRemotePopup(address);
    ASSERT_TRUE(framesUntil([&] { return app().remotePopup.openPopups() == 2; }));
    auto groups = app().remotePopup.popupGroups();
    ASSERT_TRUE(framesUntil([&] { return groups[0]->isVisible && groups[1]->isVisible; }));
}

TEST_F(RemotePopupTest, AvatarElementEmptiesTheAvatarFolderOfPlainFilesOnly) {
    const std::string docs = app_->path("", BaseDir::Documents);
    fs::create_directories(docs + "/avatar/inner");
    testsupport::writeFile(docs + "/avatar/a.png", "a");
    testsupport::writeFile(docs + "/avatar/inner/b.png", "b");
    testsupport::writeFile(dir_.file("outside.txt"), "keep");
    fs::create_symlink(dir_.file("outside.txt"), docs + "/avatar/link.txt");
    fs::create_directory_symlink(dir_.path(), docs + "/avatar/linkdir");

    auto g = app().remotePopup.ResourceManeger(json::array({{{"type", "avatar"}}}).dump());
    EXPECT_FALSE(fs::exists(docs + "/avatar/a.png"));
    EXPECT_TRUE(fs::exists(docs + "/avatar/inner/b.png"));
    EXPECT_TRUE(fs::is_symlink(docs + "/avatar/link.txt"));
    EXPECT_TRUE(fs::is_symlink(docs + "/avatar/linkdir"));
    EXPECT_EQ(testsupport::readFile(dir_.file("outside.txt")), "keep");
    EXPECT_TRUE(fs::is_directory(docs + "/avatar"));
    frame();
    frame();
    EXPECT_TRUE(g->isVisible);

    // A folder that is a link is not entered; a missing one is left alone.
    fs::remove_all(docs + "/avatar");
    fs::create_directory_symlink(dir_.path(), docs + "/avatar");
    app().remotePopup.cleanDirectory(std::string("avatar"));
    EXPECT_TRUE(fs::exists(dir_.file("outside.txt")));
    app().remotePopup.cleanDirectory(std::string("nothing-here"));
    EXPECT_EQ(testsupport::assertionMessage([&] { app().remotePopup.cleanDirectory(std::nullopt); }),
              "Error!: dirName is nil value");
}

TEST_F(RemotePopupTest, BlackFilterSwallowsTouchesAndTakesItsColour) {
    int beneath = 0;
    auto under = app().screen.newRect(nullptr, 0, 0, 640, 1136);
    under->addTap([&](pf::TouchEvent&) { ++beneath; return true; });
    auto group = app().screen.newGroup(nullptr);
    auto dim = app().remotePopup.createBlackFilter(0, 0, 640, 1136, group);
    EXPECT_EQ(dim->parentPtr(), group);
    EXPECT_EQ(dim->fill, (pf::Color{0, 0, 0, 220}));
    auto red = app().remotePopup.createBlackFilter(0, 0, 10, 10, nullptr, std::vector<double>{255, 0, 0});
    EXPECT_EQ(red->fill, (pf::Color{255, 0, 0, 255}));
    app().screen.tapAt(300, 300);
    EXPECT_EQ(beneath, 0);
}

TEST_F(RemotePopupTest, ShowRemoteAdsShowsTheSlotWithoutOptions) {
    app().remotePopup.showRemoteAds("interstitial");
    EXPECT_EQ(app().ads.showing_ads, (json{{"interstitial", json::object()}}));
}

TEST_F(RemotePopupTest, TransportRetriesBadStatusesAndGivesUpWithItsPanel) {
    EXPECT_EQ(testsupport::assertionMessage([&] {
                  app().remotePopup.networkRequest2("http://x/", "POST", nullptr, {});
              }),
              "Error: Not found Listener ");
    roadtest::ScriptedServer failing([](const roadtest::Received&, int) { return roadtest::Answer{500, "{}"}; });
    const std::string url = "http://" + failing.host() + "/p";
    int heard = 0;
    app().remotePopup.networkRequest2(url, "POST", [&](const pf::HttpEvent&) { ++heard; }, {});
    for (int n = 1; n <= game::RemotePopup::kMaxBadStatus; ++n) {
        ASSERT_TRUE(app().runtime.waitFor([&] { return failing.count() == static_cast<std::size_t>(n); }));
        app().runtime.waitFor([&] { return app().http.pending() == 0; });
        EXPECT_EQ(app().remotePopup.transportState(url)->count2, n);
        if (n < game::RemotePopup::kMaxBadStatus) {
            app().runtime.advance(5999);
            app().runtime.pump();
            EXPECT_EQ(failing.count(), static_cast<std::size_t>(n));
            app().runtime.advance(1);
        }
    }
    EXPECT_EQ(heard, 0);
    ASSERT_TRUE(app().remotePopup.errorPanel());
    EXPECT_TRUE(app().remotePopup.errorPanel()->onStage());
}

// An attempt left unanswered is cut off after 30 s and tried again 50 ms
// later like one without any answer.
TEST_F(RemotePopupTest, TransportCutsOffAnUnansweredAttemptAndTriesAgain) {
    roadtest::ScriptedServer slow([](const roadtest::Received&, int n) {
        roadtest::Answer a;
        a.body = "[]";
        a.hold = n == 0;
        return a;
    });
    const std::string url = "http://" + slow.host() + "/p";
    int heard = 0;
    app().remotePopup.networkRequest2(url, "POST", [&](const pf::HttpEvent& e) { heard += e.status == 200; }, {});
    ASSERT_TRUE(app().runtime.waitFor([&] { return slow.count() == 1; }));
    app().runtime.advance(game::RemotePopup::kCancelAfterMs - 1);
    EXPECT_EQ(app().remotePopup.transportState(url)->count1, 0);
    app().runtime.advance(1);
    EXPECT_EQ(app().remotePopup.transportState(url)->count1, 1);
    app().runtime.advance(game::RemotePopup::kNoStatusDelayMs);
    ASSERT_TRUE(app().runtime.waitFor([&] { return heard == 1; }));
    EXPECT_EQ(slow.count(), 2u);
}

// Each use of the transport starts the connectivity probe over from 100 ms
// and no ticks, like the image cache does.
TEST_F(RemotePopupTest, TransportResetsTheConnectivityProbe) {
    std::atomic<bool> answer{false};
    testsupport::LoopbackServer silent([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 1000 && !answer; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.status = 200;
        });
    });
    game::LibExtra& extra = app().libExtra;
    extra.is_network_connect = false;
    extra.probeUrl = silent.base() + "/";
    extra.probe([] {});
    app().runtime.advance(2100);  // 21 unanswered ticks: the interval grows
    ASSERT_EQ(extra.probeInterval(), 200);
    app().remotePopup.networkRequest2("http://" + host() + "/p", "POST", [](const pf::HttpEvent&) {}, {});
    EXPECT_EQ(extra.probeInterval(), 100);
    answer = true;
}

// Decoding a description takes time in proportion to its size: twice the
// elements, about twice the time (well under three times).
TEST_F(RemotePopupTest, LargeDescriptionsDecodeInLinearTime) {
    auto description = [](std::size_t n) {
        json d = json::array();
        for (std::size_t i = 0; i < n; ++i) d.push_back({{"type", "id"}, {"id", i}});
        return d.dump();
    };
    auto bestMs = [&](const std::string& text) {
        double best = 1e18;
        for (int round = 0; round < 3; ++round) {
            const auto started = std::chrono::steady_clock::now();
            app().remotePopup.ResourceManeger(text);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        }
        return best;
    };
    const std::size_t n = 40000;
    const double once = bestMs(description(n));
    const double twice = bestMs(description(2 * n));
    std::printf("decode: %zu elements %.1f ms, %zu elements %.1f ms\n", n, once, 2 * n, twice);
    EXPECT_LT(twice, 3 * once + 5);
}

// Pictures a popup is still waiting for are not fetched on for nobody: its
// end (the give-up, or a close before it came up) cancels them.
TEST_F(RemotePopupTest, PopupThatEndsCancelsItsPictureDownloads) {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    testsupport::LoopbackServer held([&](httplib::Server& s) {
        s.set_keep_alive_max_count(1);
        s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
            res.set_content("late", "image/png");
        });
    });
    // Lets the held answers go before the server stops.
    std::shared_ptr<void> release(nullptr, [&](void*) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        cv.notify_all();
    });
    constexpr int kPictures = 20;
    auto withPictures = [&](json d) {
        for (int i = 0; i < kPictures; ++i)
            d.push_back({{"type", "image"}, {"normalImage", held.base() + "/p" + std::to_string(i) + ".png"}});
        return d;
    };
    struct Case { std::string name; json description; double ms; };
    const std::vector<Case> cases = {
        {"gives up", withPictures(json::array()), game::RemotePopup::kShowTimeoutMs + 100},
        {"closed", withPictures(json::array({{{"type", "action"}, {"action", "closeAll"}}})), 3 * kFrame},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(app().http.pending(), 0u) << c.name;
        auto g = app().remotePopup.ResourceManeger(c.description.dump());
        EXPECT_EQ(app().http.pending(), static_cast<std::size_t>(kPictures)) << c.name;
        app().runtime.advance(c.ms);
        EXPECT_TRUE(g->removed()) << c.name;
        EXPECT_EQ(app().http.pending(), 0u) << c.name;
        EXPECT_FALSE(testsupport::fileExists(app_->path("p0.png", BaseDir::Temporary))) << c.name;
    }
}

// Ready elements come up one a frame however long that takes: only waiting
// for pictures counts against the time-out.
TEST_F(RemotePopupTest, ALongListOfReadyElementsComesUpPastTheTimeOut) {
    constexpr std::size_t n = 2000;
    ASSERT_GT(n * kFrame, game::RemotePopup::kShowTimeoutMs);
    json d = json::array();
    for (std::size_t i = 0; i < n; ++i) d.push_back({{"type", "text"}, {"str", "x"}});
    auto g = app().remotePopup.ResourceManeger(d.dump());
    app().runtime.advance(static_cast<double>(n + 2) * kFrame);
    EXPECT_FALSE(g->removed());
    EXPECT_TRUE(g->isVisible);
    EXPECT_EQ(g->numChildren(), n);
}

// Sizes are held to what a screen can show: a huge font size is cut down,
// a huge box to two screens, a text too large to draw is skipped and
// logged, and the rest of the popup comes up.
TEST_F(RemotePopupTest, SizesAreHeldToWhatAScreenCanShow) {
    const double W = app().W, H = app().H, top = app().screen.screen.visibleTop();
    const json d = json::array({
        {{"type", "text"}, {"str", "big"}, {"size", 8000}},
        {{"type", "text"}, {"str", "tiny"}, {"size", -5}},
        {{"type", "rect"}, {"x", -1e12}, {"y", 1e12}, {"width", 1e9}, {"height", -3}},
        {{"type", "text"}, {"str", std::string(300, 'W')}, {"size", 200}},  // far wider than two screens
        {{"type", "text"}, {"str", std::string(5000, 'a')}},                 // longer than a text may be
        {{"type", "web"}, {"url", "http://example.invalid/"}, {"x", 1e9}, {"width", 1e9}, {"height", 1e9}},
        {{"type", "text"}, {"str", "after"}},
    });
    auto g = app().remotePopup.ResourceManeger(d.dump());
    ASSERT_TRUE(framesUntil([&] { return up(g); }, 20));
    app().runtime.advance(game::RemotePopup::kGrowMs + 50);
    ASSERT_EQ(g->numChildren(), 4u);
    EXPECT_EQ(g->child(0)->fontSize(), game::RemotePopup::kMaxFontSize);
    EXPECT_EQ(g->child(1)->fontSize(), game::RemotePopup::kMinFontSize);
    const pf::ObjectPtr rect = g->child(2);
    EXPECT_DOUBLE_EQ(rect->width(), 2 * W);
    EXPECT_DOUBLE_EQ(rect->height(), 0);
    EXPECT_EQ(g->child(3)->text(), "after");
    ASSERT_TRUE(app().systemUI.webPopup());
    EXPECT_LE(app().systemUI.webPopup()->width(), 2 * W);
    EXPECT_LE(app().systemUI.webPopup()->height(), 2 * H);
    EXPECT_LE(app().systemUI.webPopup()->contentBounds().xMin, 2 * W);
    EXPECT_TRUE(logged("element 3 skipped")) << "the wide text";
    EXPECT_TRUE(logged("element 4 skipped")) << "the long text";
    (void)top;

    // Elements past the limit are left out; pictures past theirs skipped.
    app_->log.clear();
    json many = json::array();
    for (std::size_t i = 0; i < game::RemotePopup::kMaxElements + 10; ++i) many.push_back({{"type", "id"}});
    app().remotePopup.ResourceManeger(many.dump());
    EXPECT_TRUE(logged("only the first " + std::to_string(game::RemotePopup::kMaxElements)));

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/";
    json pictures = json::array();
    for (std::size_t i = 0; i <= game::RemotePopup::kMaxPictures; ++i)
        pictures.push_back({{"type", "image"}, {"normalImage", nowhere + "q" + std::to_string(i) + ".png"}});
    const std::size_t before = app().http.history().size();
    app().remotePopup.ResourceManeger(pictures.dump());
    EXPECT_EQ(app().http.history().size() - before, game::RemotePopup::kMaxPictures);
    EXPECT_TRUE(logged("element " + std::to_string(game::RemotePopup::kMaxPictures) + " skipped"));
}

}  // namespace

// A transport that goes while a retry and an attempt's cut-off are still due
// (the module of a run that ends) is never reached by either: no attempt is
// made after it has gone.
TEST_F(RemotePopupTest, TransportThatGoesWhileItsRetryIsDueMakesNoFurtherAttempt) {
    roadtest::ScriptedServer failing([](const roadtest::Received&, int) { return roadtest::Answer{500, "{}"}; });
    const std::string url = "http://" + failing.host() + "/p";
    auto transport = std::make_unique<game::RemotePopup>(app());
    transport->networkRequest2(url, "POST", [](const pf::HttpEvent&) {}, {});
    ASSERT_TRUE(app().runtime.waitFor([&] { return failing.count() == 1; }));
    app().runtime.waitFor([&] { return app().http.pending() == 0; });
    ASSERT_EQ(transport->transportState(url)->count2, 1);  // its retry is now due in 6 s
    transport.reset();
    app().runtime.advance(game::RemotePopup::kCancelAfterMs + 7000);
    app().runtime.waitFor([&] { return app().http.pending() == 0; }, 500);
    EXPECT_EQ(failing.count(), 1u);
}
