// The reward banner's cycle across visits, and the outcomes of a rewarded
// video on the screens that hear them (home, collection book, gacha) as one
// table: the ads event and the pending kind of video give the alert,
// whether the next video is prepared, whether the grant is posted, and the
// loading overlay goes.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Controller/charge.h"
#include "Controller/gacha.h"
#include "Controller/home.h"
#include "Controller/zukan.h"
#include "View/reward_banner.h"
#include "ads_support.h"
#include "scene_rig.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/lib/Lib.h"
#include "Controller/sound.h"

using json = nlohmann::json;
using Alerts = std::vector<std::pair<std::string, std::string>>;

namespace {

const Alerts kNone;
const Alerts kTicket = {{"", "チケットを手に入れました。"}};
const Alerts kMoney = {{"お小遣い", "はい、お小遣い2000円！大事に使うのよ"}};

struct Case {
    const char* scene;
    const char* pending;  // the pending kind set before the event; null: the scene's own
    const char* event;
    Alerts alerts;
    bool prepared;  // "rewardedVideo" prepared again
    bool posted;    // the ticket's grant posted ("incentive/share.php")
};

// The ticket video of the scene at path (made when it was entered).
game::TicketVideo& video(scenetest::SceneRig& rig, const std::string& path) {
    if (path == game::HomeScene::kPath) return rig.scene<game::HomeScene>().video;
    if (path == game::ZukanScene::kPath) return rig.scene<game::ZukanScene>().video;
    return rig.scene<game::GachaScene>().video;
}

}  // namespace

TEST(TicketVideo, EachOutcomeByScreenAndPendingKind) {
    const char* home = game::HomeScene::kPath;
    const char* zukan = game::ZukanScene::kPath;
    const char* gacha = game::GachaScene::kPath;
    const std::vector<Case> cases = {
        // No video asked for in this run: a reward grants nothing.
        {home, "", "reward", kNone, false, false},
        {home, "", "closed", kNone, true, false},
        {home, "", "failed", kNone, false, false},
        {home, "ticket", "reward", kTicket, false, true},
        {home, "ticket", "closed", kNone, true, false},
        {home, "ticket", "failed", kNone, false, false},
        {home, "money", "reward", kMoney, false, false},
        {home, "money", "closed", kNone, true, false},
        {home, "money", "failed", kNone, false, false},
        {zukan, "", "reward", kNone, false, false},
        {zukan, "", "closed", kNone, true, false},
        {zukan, "", "failed", kNone, false, false},
        {zukan, "ticket", "reward", kTicket, false, true},
        {zukan, "ticket", "closed", kNone, true, false},
        {zukan, "ticket", "failed", kNone, false, false},
        // The gacha screen asks for no video: any reward grants a ticket.
        {gacha, nullptr, "reward", kTicket, false, true},
        {gacha, nullptr, "closed", kNone, true, false},
        {gacha, nullptr, "failed", kNone, false, false},
    };
    // The loading overlay is up, just put up (still fading in) or up for a
    // while; not for a reward with no video asked for, which leaves alone
    // what is on screen.
    for (const Case& c : cases)
        for (double overlayAge : {0.0, 350.0}) {
            SCOPED_TRACE(std::string(c.scene) + " " + (c.pending ? c.pending : "(own)") + " " + c.event +
                         " overlay up for " + std::to_string(int(overlayAge)) + " ms");
            scenetest::SceneRig rig;
            game::App& app = rig.app();
            auto recorded = std::make_shared<std::vector<std::string>>();
            app.ads.option["service"]["rewardedVideo"] = "vungle";
            app.ads.setWrapper("vungle", std::make_unique<adstest::RecordingWrapper>("vungle", recorded));
            rig.enter(c.scene);
            if (c.pending) video(rig, c.scene).pending = c.pending;
            const bool stray = c.pending && !*c.pending && std::string(c.event) == "reward";
            if (!stray) {
                app.lib.showModal();
                app.runtime.advance(overlayAge);
                ASSERT_NE(app.lib.loadingModalGroup(), nullptr);
            }
            const std::size_t before = rig.server.count();

            app.ads.dispatchEvent(json{{"name", c.event}});
            EXPECT_EQ(roadtest::alerts(app), c.alerts);
            ASSERT_TRUE(roadtest::settle(app));
            app.runtime.advance(250);

            const bool prepared = std::find(recorded->begin(), recorded->end(), "vungle.prepare rewardedVideo") !=
                                  recorded->end();
            EXPECT_EQ(prepared, c.prepared);
            std::vector<std::string> posted;
            for (std::size_t i = before; i < rig.server.received().size(); i++)
                posted.push_back(rig.server.received()[i].path);
            EXPECT_EQ(posted, c.posted ? std::vector<std::string>{"incentive/share.php"} : std::vector<std::string>{});
            EXPECT_EQ(app.lib.loadingModalGroup(), nullptr) << "no overlay left";
            if (std::string(c.event) == "reward") {
                EXPECT_TRUE(app.sound.loopPlayer) << "the screen's music again";
            }
        }
}

// A visit's banner timers end with the visit. The banner of a first visit
// is due back 120 s after its slide out; the player is away then and comes
// back 5 s before that moment: the new visit waits its own first delay, at
// least 16 s, and its banner still comes in within 120 s.
TEST(RewardBanner, ANewVisitWaitsItsOwnFirstDelay) {
    using game::RewardBanner;
    for (const char* path : {game::HomeScene::kPath, game::ZukanScene::kPath}) {
        SCOPED_TRACE(path);
        scenetest::SceneRig rig;
        game::App& app = rig.app();
        rig.stub(game::ChargeScene::kPath);
        auto banner = [&]() -> pf::ObjectPtr {
            if (std::string(path) == game::HomeScene::kPath) return rig.scene<game::HomeScene>().view.reward;
            return rig.scene<game::ZukanScene>().view.reward;
        };
        auto waitUntil = [&](double t) {
            while (app.runtime.now() < t) app.runtime.advance(std::min(100.0, t - app.runtime.now()));
        };
        const double parked = app.W + 200;

        rig.enter(path);
        for (int i = 0; i < 1210 && banner()->x != RewardBanner::kShownX; i++) app.runtime.advance(100);
        ASSERT_EQ(banner()->x, RewardBanner::kShownX);
        const double shown = app.runtime.now();
        waitUntil(shown + RewardBanner::kStayMs + 1000);
        ASSERT_EQ(banner()->x, parked) << "slid out, due back 120 s after";
        rig.enter(game::ChargeScene::kPath);
        waitUntil(shown + RewardBanner::kStayMs + RewardBanner::kAwayMs - 5000);

        app.sceneNavigator.changeScene(path);
        const double began = app.runtime.now();
        double in = -1;
        while (in < 0 && app.runtime.now() < began + RewardBanner::kFirstMaxMs + 600) {
            app.runtime.advance(100);
            if (banner()->x != parked) in = app.runtime.now() - began;
        }
        EXPECT_GE(in, RewardBanner::kFirstMinMs) << "the new visit's banner moved " << in << " ms after it began";
        EXPECT_LE(in, RewardBanner::kFirstMaxMs + 100);
    }
}
