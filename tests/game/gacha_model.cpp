// The card catalogue: read once from the resource folder, cards numbered by
// their place in the file, and a broken file refused with one clear message.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Model/gacha_model.h"
#include "game_app.h"

using game::CatalogueError;
using game::json;
using testsupport::TestApp;

namespace {

// The macro must expand to a string literal, as it is joined to the path by placing the two side
// by side.
const std::string kCatalogue = PIMLORIA_SOURCE_DIR "/assets/Model/gacha.json";

// Builds the five values in file order. The broken cases below change them by index: 1 is the
// title, 3 the picture and 4 the rarity.
json card(int rare, const std::string& title = "t") {
    return json::array({0, title, "text of " + title, "Images/gacha/card/" + title + ".png", rare});
}

// One card of each rarity, then more as given.
json smallCatalogue() { return json::array({card(1, "a"), card(2, "b"), card(3, "c"), card(4, "d")}); }

// Returns void because ASSERT_TRUE needs that. A failed write is reported, but it ends only this
// helper and not the calling test.
void install(TestApp& t, const std::string& text) {
    ASSERT_TRUE(testsupport::writeFile(t.path(game::GachaModel::kFile, pf::BaseDir::Resource), text));
}

// The message the load gives, or "" when it loads.
std::string loadError(TestApp& t) {
    // Only CatalogueError is turned into text; an exception of another type escapes and fails the
    // test.
    try {
        t->gacha_model.load();
    } catch (const CatalogueError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(GachaModel, ReadsTheProjectCatalogue) {
    TestApp t;
    install(t, testsupport::readFile(kCatalogue));
    auto& model = t->gacha_model;
    const auto& data = model.getContents();
    ASSERT_EQ(data.size(), 100u);
    EXPECT_EQ(model.content.size(), 100u);
    int expected = 1;
    // Walks the entries in order and expects ids 1 to 100 without a gap, each entry carrying the
    // same id as its key.
    for (const auto& [id, entry] : data) {
        EXPECT_EQ(id, expected++);
        EXPECT_EQ(entry.id, id);
    }
    EXPECT_EQ(model.getTitle(1), "朝の目覚まし");
    EXPECT_EQ(model.getImage(1), "Images/gacha/card/001.png");
    EXPECT_EQ(model.getRare(1), 1);
    EXPECT_EQ(model.getRare(100), 4);
    // An id may come as text or as a number, and both must find the same card.
    EXPECT_EQ(model.getRare("7"), model.getRare(7));
    EXPECT_EQ(model.getText("51"), model.getText(51));
}

TEST(GachaModel, CardIdsFollowTheFileOrder) {
    TestApp t;
    json cards = smallCatalogue();
    // The new card takes place 2, so b moves from id 2 to 3 and d from 4 to 5. It has rarity 1
    // like its neighbour a, which keeps that rarity's ids consecutive.
    cards.insert(cards.begin() + 1, card(1, "a2"));
    install(t, cards.dump());
    EXPECT_EQ(t->gacha_model.getTitle(1), "a");
    EXPECT_EQ(t->gacha_model.getTitle(2), "a2");
    EXPECT_EQ(t->gacha_model.getTitle(3), "b");
    EXPECT_EQ(t->gacha_model.getRare(5), 4);

    // Needs a second app, because the first has already read its catalogue and would not see the
    // changed file.
    TestApp swapped;
    std::swap(cards[0], cards[1]);
    install(swapped, cards.dump());
    EXPECT_EQ(swapped->gacha_model.getTitle(1), "a2") << "moving an entry changes its id";
}

TEST(GachaModel, AnIdOutsideTheCatalogueIsTheCallersFault) {
    TestApp t;
    install(t, smallCatalogue().dump());
    EXPECT_THROW(t->gacha_model.getTitle(0), std::out_of_range);
    // With four cards, 0 and 5 are the nearest ids outside the range on either side.
    EXPECT_THROW(t->gacha_model.getTitle(5), std::out_of_range);
    EXPECT_THROW(t->gacha_model.getTitle("x"), std::out_of_range);
    // A fraction is refused, not rounded, while the whole number 2.0 below is accepted as id 2.
    EXPECT_THROW(t->gacha_model.getTitle(1.5), std::out_of_range);
    EXPECT_EQ(t->gacha_model.getTitle(2.0), "b");
}

TEST(GachaModel, ABrokenCatalogueIsOneClearError) {
    struct Case {
        const char* what;
        std::string text;  // "" : no file at all
        const char* message;
    };
    json many = json::array();
    // Integer division spreads the rarities in unbroken runs: i = 25 gives 1 + 100 / 101 = 1, i =
    // 26 gives 1 + 104 / 101 = 2, and i = 100 gives 4. The number of cards is thus the only fault.
    for (int i = 0; i < 101; i++) many.push_back(card(1 + i * 4 / 101, "c" + std::to_string(i)));
    json four = smallCatalogue();
    // Index 2 is reported as "card 3", since the messages use card ids, which count from 1.
    four[2] = json::array({0, "c", "x", "p.png"});
    json textTitle = smallCatalogue();
    textTitle[0][1] = 12;
    json noPicture = smallCatalogue();
    noPicture[3][3] = "";
    json textRare = smallCatalogue();
    textRare[1][4] = "2";
    json fiveRare = smallCatalogue();
    fiveRare[3][4] = 5;
    json halfRare = smallCatalogue();
    halfRare[3][4] = 3.5;
    json threeRarities = json::array({card(1, "a"), card(2, "b"), card(3, "c")});
    // The third card goes back to rarity 1 after a card of rarity 2, so it is the one named in the
    // message.
    json split = json::array({card(1, "a"), card(2, "b"), card(1, "a2"), card(3, "c"), card(4, "d")});
    const std::vector<Case> cases = {
        {"missing", "", "cannot be read"},
        {"not JSON", "[[0, \"a\"", "is not valid JSON"},
        {"not a list", "{\"cards\": []}", "expected a JSON list of cards"},
        {"empty", "[]", "has no cards"},
        {"101 cards", many.dump(), "has 101 cards"},
        {"four values", four.dump(), "card 3: expected a list of five values"},
        {"title no text", textTitle.dump(), "card 1: the title is not a text"},
        {"empty picture", noPicture.dump(), "card 4: the picture path is not a text"},
        {"rarity as text", textRare.dump(), "card 2: the rarity must be the number 1, 2, 3 or 4, not \"2\""},
        {"rarity 5", fiveRare.dump(), "card 4: the rarity must be the number 1, 2, 3 or 4, not 5"},
        {"rarity 3.5", halfRare.dump(), "card 4: the rarity must be"},
        {"three rarities", threeRarities.dump(), "has no card of rarity 4"},
        {"split rarity", split.dump(), "card 3: the cards of rarity 1 must stand at consecutive ids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp t;
        if (!c.text.empty()) install(t, c.text);
        const std::string message = loadError(t);
        // The shared opening is checked apart from the detail, so every kind of fault has to name
        // the catalogue file.
        EXPECT_NE(message.find("card catalogue \"Model/gacha.json\": "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // A failed load must not leave the model marked as loaded.
        EXPECT_FALSE(t->gacha_model.loaded());
        // every later use reports the same fault instead of reading a half-made catalogue
        EXPECT_THROW(t->gacha_model.getRare(1), CatalogueError);
    }
}

TEST(GachaModel, LoadsOnceAndRebuildsDataOnEveryGetContents) {
    TestApp t;
    install(t, smallCatalogue().dump());
    t->gacha_model.load();
    install(t, "broken");  // read once: a later change of the file is not seen
    t->gacha_model.load();
    // Empties the public map. getContents() must refill it from what was read at the first load,
    // as the file on disk is now broken.
    t->gacha_model.data.clear();
    EXPECT_EQ(t->gacha_model.getContents().size(), 4u);
    EXPECT_EQ(t->gacha_model.data.size(), 4u);
}

// The program refuses to start on a broken catalogue, with one line.
TEST(GachaModel, TheGameStopsAtStartOnABrokenCatalogue) {
    testsupport::TempDir dir;
    // The first 20 characters end in the middle of the first card, which leaves unfinished JSON.
    testsupport::writeFile(dir.file("res/Model/gacha.json"), smallCatalogue().dump().substr(0, 20));
    // Runs the real program through the shell. The dummy drivers spare it a screen and a sound
    // device, the single quotes keep each path one argument, and both output streams go to files.
    const std::string cmd = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" PIMLORIA_BINARY_DIR "/pimloria' --resources '" +
                            dir.file("res") + "' --documents '" + dir.file("doc") + "' >'" + dir.file("out") +
                            "' 2>'" + dir.file("err") + "'";
    const int rc = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    // Compared in full, so a second line or any other output on the error stream would fail the
    // test.
    EXPECT_EQ(testsupport::readFile(dir.file("err")),
              "pimloria: card catalogue \"Model/gacha.json\": is not valid JSON\n");
}
