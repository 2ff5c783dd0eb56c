// From a fresh install to a card in the collection book, through the real
// HTTP client against the local game server, on the headless driver: the
// registration, home, a draw for 1000 yen with the machine's animation, the
// card pop-up over home, the book with the card owned, and its pop-up over
// the book. Each step's screenshot is checked at a few pixels. Set
// PIMLORIA_SHOTS to a folder to keep the pictures.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "Controller/gacha.h"
#include "Controller/zukan.h"
#include "game_road.h"
#include "Model/gacha_model.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "View/card_view.h"
#include "Controller/home.h"

using gameroad::expectColour;
using gameroad::resourceColour;
using gameroad::Rgb;
using json = nlohmann::json;

namespace {

// The centre of the first text on screen that reads `label`; null when none.
std::optional<pf::Point> findText(pf::DisplayObject& root, const std::string& label) {
    for (const auto& c : root.children()) {
        if (c->kind() == pf::Kind::Text && c->onStage() && c->text().find(label) != std::string::npos) {
            const pf::Bounds b = c->contentBounds();
            return pf::Point{(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
        }
        if (auto p = findText(*c, label)) return p;
    }
    return std::nullopt;
}

// Every third scene change shows an interstitial (the simulator's box with
// its close button): the player closes it as they would.
void closeInterstitial(game::HeadlessDriver& d) {
    d.wait(1000);  // the ad comes up
    auto close = findText(d.app().screen.stage(), "閉じる");
    if (!close) close = findText(d.app().screen.overlay(), "閉じる");
    ASSERT_TRUE(close) << "an interstitial with its close button";
    d.tap(close->x, close->y);
    d.wait(100);
}

}  // namespace

TEST(CardsEndToEnd, FromAFreshInstallToACardInTheBook) {
    gameroad::LocalServer server;
    gameroad::Phone phone;
    game::HeadlessDriver& d = phone.launch(server.host(), nullptr, testsupport::contentPhone());
    game::App& app = d.app();
    d.wait(500);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    const json profile = json::parse(testsupport::readFile(phone.document("userInfo.txt")));
    EXPECT_TRUE(profile.contains("uid") && profile.contains("token")) << "registered with the server";
    const double W = app.W, H = app.H;
    ASSERT_DOUBLE_EQ(H, 1136);

    // home -> the gacha, with the 7000 yen of a new player
    d.tap(W / 2 + 152, H / 2 + 13);
    d.wait(300);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::GachaScene::kPath);
    closeInterstitial(d);  // the third change: start, home, gacha
    {
        gameroad::Screen gacha(d, phone.shot("e2e_gacha.png"));
        ASSERT_TRUE(gacha.ok());
        expectColour(gacha, 620, 1000, resourceColour("Images/gacha/bg.jpg", 620, 1000), "the gacha's background");
    }

    d.tap(W / 2, H / 2 - 30);  // the machine
    const json record = json::parse(testsupport::readFile(phone.document("playerInfo.txt")));
    EXPECT_EQ(record["money"], 6000) << "paid and saved at the tap";
    int id = 0;
    for (std::size_t i = 0; i < record["gacha_data"].size(); i++)
        if (record["gacha_data"][i] == 1) id = static_cast<int>(i + 1);
    ASSERT_GT(id, 0) << "the card is owned at once";
    const int rare = app.gacha_model.getRare(id);

    d.wait(1500);
    {
        gameroad::Screen mid(d, phone.shot("e2e_gacha_mid_animation.png"));
        ASSERT_TRUE(mid.ok());
        expectColour(mid, 470, 800, resourceColour("Images/gacha/gacha.png", 470 - 80, 800 - 208), "the machine");
    }
    d.wait(2300 - 1500);
    {
        gameroad::Screen white(d, phone.shot("e2e_gacha_white.png"));
        expectColour(white, 320, 150, {255, 255, 255}, "the white flash");
    }
    d.wait(400);  // 2700 ms after the tap: home, with the card over it
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
    ASSERT_TRUE(app.card_view.last());
    const std::string picture = app.gacha_model.getImage(id);
    {
        gameroad::Screen card(d, phone.shot("e2e_card_over_home.png"));
        ASSERT_TRUE(card.ok());
        expectColour(card, 460, 10, resourceColour("Images/card/bg.jpg", 460, 10), "Twitter");
        expectColour(card, 628, 100, resourceColour("Images/card/bg.jpg", 628, 100), "LINE");
        expectColour(card, 90, 128, resourceColour(picture, 10, 10), "the card drawn, in its rarity's colour");
    }

    // close the pop-up, then the collection book, on the drawn card's page
    d.tap(320, 600);
    EXPECT_FALSE(app.card_view.last());
    d.tap(170, H / 2 + 370);
    d.wait(300);
    ASSERT_EQ(app.sceneNavigator.currentSceneName(), game::ZukanScene::kPath);
    d.tap(100 + 150 * (rare - 1), 180);
    auto book = std::dynamic_pointer_cast<game::ZukanScene>(app.scenes.scene(game::ZukanScene::kPath));
    ASSERT_TRUE(book);
    int k = 0;
    for (const auto& [cardId, card] : app.gacha_model.getContents())
        if (card.rare == rare && cardId < id) k++;
    const double row = k / 3;
    if (210 + 230 * row + 200 > H) {  // further down the page: scroll to its row
        book->view.scroll->scrollToY(-230 * row);
        d.wait(50);
    }
    const auto cell = book->view.contents->children().at(k);
    const pf::Point corner = cell->localToContent({0, 0});
    {
        gameroad::Screen shot(d, phone.shot("e2e_book.png"));
        ASSERT_TRUE(shot.ok());
        expectColour(shot, corner.x + 5, corner.y + 100, resourceColour("Images/zukan/open.png", 5, 100),
                     "the frame of the owned card");
        expectColour(shot, corner.x + 15, corner.y + 12, resourceColour(picture, 10, 10), "its picture");
        expectColour(shot, 90, 60, resourceColour("Images/zukan/bg.jpg", 90, 60), "the back button");
    }
    d.tap(corner.x + 95, corner.y + 100);
    ASSERT_TRUE(app.card_view.last()) << "the card opens over the book";
    {
        gameroad::Screen shot(d, phone.shot("e2e_card_over_book.png"));
        expectColour(shot, 90, 128, resourceColour(picture, 10, 10), "the card's picture");
    }
    d.tap(320, 600);
    d.tap(90, 60);
    d.wait(300);
    EXPECT_EQ(app.sceneNavigator.currentSceneName(), game::HomeScene::kPath);
}
