// The card pop-up: what it shows where, the stars by rarity, the zones that
// share and the taps that close it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "View/card_view.h"
#include "card_screens.h"
#include "game_app.h"
#include "platform/share_sheet.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/share/share.h"

using game::json;
using testsupport::TestApp;
using testsupport::TestAppOptions;

namespace {

// An app with five small cards of its own and a share sheet that records calls. The files are
// written after the app is constructed, so a pop-up may be opened only once the Rig is complete.
// Cards 1 and 2 share rarity 1; cards 3, 4 and 5 have rarities 2, 3 and 4.
struct Rig {
    explicit Rig(TestAppOptions o = {}) : t(o) {
        json cards = json::array();
        const int rarities[] = {1, 1, 2, 3, 4};
        for (int i = 0; i < 5; i++) {
            // The fixed "00" gives three digits only for ids up to 9.
            const std::string n = "00" + std::to_string(i + 1);
            cards.push_back(json::array({i + 1, "カード" + n, "説明" + n, "Images/gacha/card/" + n + ".png", rarities[i]}));
        }
        testsupport::writeFile(t.path("Model/gacha.json", pf::BaseDir::Resource), cards.dump());
        t.picture("Images/card/bg.jpg", 640, 1136);
        t.picture("Images/card/rare.png", 440, 80);
        t.picture("Images/card/rare_icon.png", 50, 50);
        for (int i = 1; i <= 4; i++) t.picture("Images/gacha/card/00" + std::to_string(i) + ".png", 480, 540);
        // card 5 has no picture
        testsupport::writeFile(t.path("Audio/put.mp3", pf::BaseDir::Resource), "cue");
        auto scripted = std::make_unique<pf::ScriptedShareSheet>();
        // Taken before the move, which empties scripted. The app owns the sheet from then on, so
        // this pointer is good only while the app keeps it.
        sheet = scripted.get();
        t->shareSheet = std::move(scripted);
    }

    // The pop-up's images of one picture file, in drawing order.
    std::vector<pf::ObjectPtr> images(const pf::ObjectPtr& popup, const std::string& file) {
        // Looks at direct children only and compares the full resource path, so the file name must
        // be given just as the pop-up loads it.
        std::vector<pf::ObjectPtr> out;
        const std::string path = t.path(file, pf::BaseDir::Resource);
        for (const auto& c : popup->children())
            if (c->kind() == pf::Kind::Image && c->imagePath == path) out.push_back(c);
        return out;
    }
    // A running total since the app started, not a count since the last call; the tests therefore
    // expect 1, 2, 3 after successive taps.
    std::size_t putPlays() {
        const auto& p = t->audio.played();
        return std::count_if(p.begin(), p.end(),
                             [](const auto& x) { return x.path.find("put.mp3") != std::string::npos; });
    }

    TestApp t;
    pf::ScriptedShareSheet* sheet = nullptr;
};

}  // namespace

TEST(CardView, ShowsTheCardWhereTheScreenPlacesIt) {
    Rig r;
    auto& app = r.t.app();
    const double W = app.W, H = app.H;
    const std::size_t before = app.screen.stage().numChildren();
    app.card_view.new_(2);
    auto popup = app.card_view.last();
    ASSERT_TRUE(popup);
    // However many parts it has, the pop-up adds a single group to the stage, so closing it can be
    // checked by the same count.
    EXPECT_EQ(app.screen.stage().numChildren(), before + 1);
    EXPECT_EQ(app.screen.stage().children().back(), popup) << "on top of everything";

    auto bg = r.images(popup, "Images/card/bg.jpg");
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(popup->child(0), bg[0]) << "the background lies lowest";
    EXPECT_DOUBLE_EQ(bg[0]->contentBounds().xMin, 0);
    EXPECT_DOUBLE_EQ(bg[0]->contentBounds().yMin, 0);

    auto picture = r.images(popup, "Images/gacha/card/002.png");
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_DOUBLE_EQ(picture[0]->x, W / 2);
    // On a screen 1136 high this is 568 - 180 = 388.
    EXPECT_DOUBLE_EQ(picture[0]->y, H / 2 - 180);
    auto plate = r.images(popup, "Images/card/rare.png");
    ASSERT_EQ(plate.size(), 1u);
    EXPECT_DOUBLE_EQ(plate[0]->y, H - 283);

    std::vector<pf::ObjectPtr> texts;
    // Children come in drawing order, so the name is expected first and the description second.
    for (const auto& c : popup->children())
        if (c->kind() == pf::Kind::Text) texts.push_back(c);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text(), "カード002");
    EXPECT_DOUBLE_EQ(texts[0]->x, W / 2);
    EXPECT_DOUBLE_EQ(texts[0]->y, H - 410);
    EXPECT_DOUBLE_EQ(texts[0]->fontSize(), 36);
    EXPECT_DOUBLE_EQ(texts[0]->wrapWidth, 480);
    EXPECT_EQ(texts[0]->font.face, pf::Font::Face::SystemBold);
    EXPECT_EQ(texts[0]->fill, (pf::Color{255, 255, 255, 255}));
    EXPECT_EQ(texts[1]->text(), "説明002");
    EXPECT_DOUBLE_EQ(texts[1]->y, H - 160);
    EXPECT_DOUBLE_EQ(texts[1]->fontSize(), 34);
    EXPECT_DOUBLE_EQ(texts[1]->wrapWidth, 580);

    // the zones: top-left 200 x 140, Twitter and LINE 100 x 110 around (W-140, 55), (W-55, 55)
    std::vector<pf::ObjectPtr> zones;
    // The background is an image, so this filter leaves just the tap zones. Their order matters
    // below: close, Twitter, LINE.
    for (const auto& c : popup->children())
        if (c->kind() == pf::Kind::Rect && c->isHitTestable) zones.push_back(c);
    ASSERT_EQ(zones.size(), 3u);
    auto box = [](const pf::ObjectPtr& o) { return o->contentBounds(); };
    EXPECT_DOUBLE_EQ(box(zones[0]).xMin, 0);
    EXPECT_DOUBLE_EQ(box(zones[0]).width(), 200);
    EXPECT_DOUBLE_EQ(box(zones[0]).height(), 140);
    // The two share zones are told apart by this field.
    EXPECT_EQ(zones[1]->fields["value"], "twitter");
    EXPECT_DOUBLE_EQ(zones[1]->x, W - 140);
    EXPECT_DOUBLE_EQ(zones[1]->y, 55);
    EXPECT_DOUBLE_EQ(box(zones[1]).width(), 100);
    EXPECT_DOUBLE_EQ(box(zones[1]).height(), 110);
    EXPECT_EQ(zones[2]->fields["value"], "line");
    EXPECT_DOUBLE_EQ(zones[2]->x, W - 55);
    EXPECT_DOUBLE_EQ(zones[2]->alpha, 0) << "invisible while the tap zones are not shown";
}

TEST(CardView, StarsFollowTheRarity) {
    struct Case {
        int id;
        std::vector<double> xs;
    };
    // Stars start at x = 335 and stand 57 apart, so rarity 3 gives 335, 392 and 449. Card 2 is
    // left out because it has the same rarity as card 1.
    const std::vector<Case> cases = {{1, {335}}, {3, {335, 392}}, {4, {335, 392, 449}}, {5, {335, 392, 449, 506}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new app for every case, so no earlier pop-up is open.
        Rig r;
        r.t->card_view.new_(c.id);
        auto stars = r.images(r.t->card_view.last(), "Images/card/rare_icon.png");
        // Stops the test on a wrong count, before the loop could index past the end of c.xs.
        ASSERT_EQ(stars.size(), c.xs.size());
        for (std::size_t i = 0; i < stars.size(); i++) {
            EXPECT_DOUBLE_EQ(stars[i]->x, c.xs[i]);
            EXPECT_DOUBLE_EQ(stars[i]->y, r.t->H - 283);
        }
    }
}

TEST(CardView, TheTopLeftZoneSoundsAndClosesTheShareZonesShareAndStay) {
    Rig r;
    auto& app = r.t.app();
    const std::size_t before = app.screen.stage().numChildren();
    // The id is given as text here, and it must find the same card as the number 2.
    app.card_view.new_("2");
    auto popup = app.card_view.last();

    app.screen.tapAt(app.W - 140, 55);
    ASSERT_EQ(r.sheet->calls.size(), 1u) << "Twitter (the share sheet on Android)";
    const auto& o = r.sheet->calls[0].options;
    EXPECT_EQ(o.message, "カード002 #ピムロリア");
    ASSERT_TRUE(o.image);
    EXPECT_EQ(o.image->filename, "Images/gacha/card/002.png");
    // rfind with start position 0 can match only at the beginning, so this is a prefix check; what
    // follows "s=" is left open.
    EXPECT_EQ(o.url.rfind(app.settings.urlBase + "scheme.php?s=", 0), 0u) << o.url;
    EXPECT_EQ(app.share.current().type, "card");
    EXPECT_FALSE(popup->removed()) << "a share leaves the pop-up open";
    EXPECT_EQ(r.putPlays(), 1u);

    app.screen.tapAt(app.W - 30, 30);
    // LINE does not go through the share sheet, so the count stays at 1.
    EXPECT_EQ(r.sheet->calls.size(), 1u);
    ASSERT_FALSE(app.systemUI.openedUrls().empty()) << "LINE opens by its address";
    EXPECT_NE(app.systemUI.openedUrls().back().find("line"), std::string::npos);
    EXPECT_TRUE(app.share.linePending());
    EXPECT_FALSE(popup->removed());
    EXPECT_EQ(r.putPlays(), 2u);

    app.screen.tapAt(20, 20);
    EXPECT_TRUE(popup->removed()) << "the top-left zone passes the tap on to the background";
    // One more sound, not two: the zone plays it, and the background that then receives the tap
    // closes the pop-up silently.
    EXPECT_EQ(r.putPlays(), 3u);
    EXPECT_EQ(app.screen.stage().numChildren(), before);
    // last() is empty once the pop-up is closed, while the local popup still holds the removed
    // object.
    EXPECT_FALSE(app.card_view.last());

    // nothing of it is left: the top-right corner shares nothing now
    app.screen.tapAt(app.W - 140, 55);
    EXPECT_EQ(r.sheet->calls.size(), 1u);
}

TEST(CardView, ATapOnTheBackgroundClosesAndGoesNoFurther) {
    Rig r;
    auto& app = r.t.app();
    int beneath = 0;
    // Created first, so the pop-up opens above it; it counts the taps that get past the pop-up.
    auto under = app.display.createRect(nullptr, 0, 0, app.W, app.H);
    under->addTap([&](pf::TouchEvent&) { return ++beneath, true; });
    app.card_view.new_(1);
    auto popup = app.card_view.last();
    // y = 600 is far below the zones, which end at y = 140, so the background alone takes this
    // tap.
    app.screen.tapAt(320, 600);
    EXPECT_TRUE(popup->removed());
    EXPECT_EQ(beneath, 0);
    EXPECT_EQ(r.putPlays(), 0u) << "only the zones sound";
    // The same point again: with the pop-up gone, the tap now reaches the rectangle below.
    app.screen.tapAt(320, 600);
    EXPECT_EQ(beneath, 1);
}

TEST(CardView, TwoPopupsAreIndependent) {
    Rig r;
    auto& app = r.t.app();
    app.card_view.new_(1);
    // Must be read before the second pop-up opens, because last() then returns the newer one.
    auto lower = app.card_view.last();
    app.card_view.new_(4);
    auto upper = app.card_view.last();
    ASSERT_NE(lower, upper);
    app.screen.tapAt(320, 600);
    EXPECT_TRUE(upper->removed());
    EXPECT_FALSE(lower->removed()) << "closing the upper one shows the lower one";
    // Shows that a zone keeps the card of its own pop-up: card 4 was opened later, yet card 1 is
    // shared.
    app.screen.tapAt(app.W - 140, 55);
    ASSERT_EQ(r.sheet->calls.size(), 1u);
    EXPECT_EQ(r.sheet->calls[0].options.message, "カード001 #ピムロリア") << "the lower one shares its own card";
    app.screen.tapAt(320, 600);
    EXPECT_TRUE(lower->removed());
}

TEST(CardView, ACardWithoutItsPictureStillOpensAndCloses) {
    // Started with the debug options because the test reads the app's log.
    Rig r(TestAppOptions::debug());
    auto& app = r.t.app();
    app.card_view.new_(5);
    auto popup = app.card_view.last();
    ASSERT_TRUE(popup);
    bool logged = false;
    for (const auto& line : r.t.log) logged |= line.find("005.png") != std::string::npos;
    EXPECT_TRUE(logged) << "the missing picture is logged";
    // The missing picture does not stop the rest from being built: all four stars of rarity 4 are
    // there.
    EXPECT_EQ(r.images(popup, "Images/card/rare_icon.png").size(), 4u);
    // The middle of the place where the picture would be (W / 2, H / 2 - 180); the background must
    // take the tap there.
    app.screen.tapAt(320, 388);
    EXPECT_TRUE(popup->removed());
}

TEST(CardView, AnUnknownCardBuildsNothing) {
    Rig r;
    const std::size_t before = r.t->screen.stage().numChildren();
    // The Rig's ids end at 5. The exception must come before anything is put on the stage, or a
    // half-built group would stay behind.
    EXPECT_THROW(r.t->card_view.new_(6), std::out_of_range);
    EXPECT_EQ(r.t->screen.stage().numChildren(), before);
}

// The pop-up over another screen, on the generated art, checked at a few
// pixels: the share buttons painted where the zones lie, the card's picture
// in its rarity's colour, one star per rarity.
TEST(CardView, Screenshot) {
    testsupport::TestApp s(testsupport::TestAppOptions::screens());
    auto& app = *s;
    auto under = app.display.createRect(nullptr, 0, 0, app.W, app.H);
    // A green far from the pop-up's own background, so that a screen showing through fails the
    // first pixel check (green 160 against 50, with a tolerance of 24).
    under->setFillColor(40, 160, 80);
    app.card_view.new_(51);  // rarity 2
    cardtest::Shot shot(app.screen, cardtest::screenshot("card_popup"));
    // at() reads through surface without a check, so the test has to end here if rendering or
    // loading failed.
    ASSERT_TRUE(shot.ok && shot.surface);
    using cardtest::near;
    EXPECT_TRUE(near(shot.at(20, 700), {56, 50, 84})) << "the pop-up's background covers the screen";
    // Close to the zone's corner, not its middle, so a button painted off its zone is noticed.
    EXPECT_TRUE(near(shot.at(460, 10), {29, 161, 242})) << "Twitter, at the Twitter zone";
    EXPECT_TRUE(near(shot.at(628, 100), {6, 199, 85})) << "LINE, at the LINE zone";
    EXPECT_TRUE(near(shot.at(90, 128), {92, 194, 107})) << "the card's picture, rarity 2";
    const pf::Color star{255, 210, 63};
    // The star row lies at 1136 - 283 = 853; the sample is taken 18 above that line, at the x
    // positions of the star test.
    EXPECT_TRUE(near(shot.at(335, 853 - 18), star)) << "star 1";
    EXPECT_TRUE(near(shot.at(392, 853 - 18), star)) << "star 2";
    // Here a third star would stand if the rarity were 3.
    EXPECT_FALSE(near(shot.at(449, 853 - 18), star)) << "no third star";
}
