// The server's settings file: defaults, overrides and refusals.
#include <gtest/gtest.h>

#include "config.h"
#include "test_support.h"

using gameserver::Config;
using gameserver::ConfigError;
using gameserver::json;

namespace {

TEST(Config, DefaultsLetANewPlayerPlayWithoutAFile) {
    testsupport::TempDir dir;
    // No such file was written, so load has to treat a missing file as "use the defaults" and not
    // as an error.
    Config c = Config::load(dir.file("absent.json"));
    EXPECT_EQ(c.startItem, 0);
    EXPECT_EQ(c.pageInterval, 3);
    EXPECT_FALSE(c.isTested);
    EXPECT_FALSE(c.isRewarded);
    EXPECT_FALSE(c.hiddenWall);
    EXPECT_FALSE(c.recovery);
    EXPECT_FALSE(c.storeKey.has_value());
    EXPECT_EQ(c.bonusCodes, (std::map<std::string, std::int64_t>{{"TESTCODE1", 3}}));
    // The lookup returns a pointer, so the test stops here on null before the next line
    // dereferences it.
    ASSERT_NE(c.productById(1), nullptr);
    EXPECT_EQ(c.productById(1)->tickets, 10);
    // Compares addresses, not contents: both lookups must lead to the same stored product.
    EXPECT_EQ(c.productByStoreId("pimloria.exp2"), c.productById(2));
    EXPECT_TRUE(c.ads.is_array());
    EXPECT_EQ(c.adsSwitch, "banner");
}

TEST(Config, FieldsOverrideTheDefaults) {
    testsupport::TempDir dir;
    const std::string path = dir.file("server.json");
    testsupport::writeFile(path, R"({
        "start_item": 7, "page_interval": 5, "is_tested": true, "hidden_wall": true,
        "store_key": "k", "bonus_codes": {"abc": 1},
        "products": [{"id": 3, "store_id": "x.y", "name": "X", "tickets": 4}],
        "ads": [{"type": "footer", "service": "nend", "url": "{base}ads/page/footer"}],
        "ads_switch": "icon", "reward_offer": null
    })");
    Config c = Config::load(path);
    EXPECT_EQ(c.startItem, 7);
    EXPECT_EQ(c.pageInterval, 5);
    EXPECT_TRUE(c.isTested);
    EXPECT_TRUE(c.hiddenWall);
    EXPECT_EQ(c.storeKey, "k");
    // The map holds only "abc". A list from the file replaces the default one instead of being
    // merged with it, so TESTCODE1 is gone; the same goes for products, where one entry remains.
    EXPECT_EQ(c.bonusCodes, (std::map<std::string, std::int64_t>{{"abc", 1}}));
    ASSERT_EQ(c.products.size(), 1u);
    EXPECT_EQ(c.products[0].tickets, 4);
    // An explicit null is a valid value for this field and stays null.
    EXPECT_TRUE(c.rewardOffer.is_null());
    EXPECT_EQ(c.adsSwitch, "icon");
    // The base already ends in a slash and "{base}" is followed directly by "ads/", so the two
    // join without a doubled or missing slash.
    EXPECT_EQ(gameserver::expandBase(c.ads, "http://h:1/side/pimloria/")[0]["url"],
              "http://h:1/side/pimloria/ads/page/footer");
}

TEST(Config, RefusesWhatItCannotUse) {
    // The entries cover wrong types (text or a number where a number or a boolean belongs), values
    // below the minimum, missing required fields, unknown names at both levels and a top level
    // that is no object. Note that page_interval starts at 1, while start_item may be 0.
    const std::vector<json> bad = {
        json::array(),
        {{"start_item", "3"}},
        {{"start_item", -1}},
        {{"page_interval", 0}},
        {{"is_tested", 1}},
        {{"store_key", ""}},
        {{"bonus_codes", {{"abc", "many"}}}},
        {{"products", {{{"store_id", "x"}}}}},
        {{"products", {{{"id", 1}, {"store_id", "x"}, {"colour", "red"}}}}},
        {{"ads", {{{"service", "nend"}}}}},
        {{"share", json::array()}},
        {{"no_such_field", true}},
    };
    for (const auto& config : bad) {
        EXPECT_THROW(Config::fromJson(config), ConfigError) << config.dump();
    }
    testsupport::TempDir dir;
    // The text breaks off after the colon. load must turn the parser's failure into a ConfigError,
    // as any other exception type would fail the expectation.
    testsupport::writeFile(dir.file("broken.json"), "{\"start_item\": ");
    EXPECT_THROW(Config::load(dir.file("broken.json")), ConfigError);
}

// The message of the refusal of `config`, or "" when it is accepted.
std::string refusal(const json& config) {
    try {
        Config::fromJson(config);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "";
}

TEST(Config, RefusesNumbersOutOfRangeInsteadOfWrappingThem) {
    // 2^32 becomes 0 when cut to 32 bits, and 2^32 + 1 becomes 1, which would look like a valid
    // id. Half of it, 2147483648, is one more than a signed 32-bit integer can hold.
    const std::uint64_t two32 = 4294967296ull;
    // Serves as the first entry in the duplicate cases. The entry after it repeats either the id
    // or the store_id, never both, so each message can be tied to one field.
    const json product = {{"id", 1}, {"store_id", "a"}};
    struct Case {
        json config;
        std::string expected;  // part of the message
    };
    // 18446744073709551615 is the largest unsigned 64-bit number and would read as -1 when taken
    // as signed. The share_grant case is the largest signed 64-bit number, so fitting into that
    // type is not enough to be accepted. The product cases also require the message to name the
    // index of the faulty entry.
    const std::vector<Case> cases = {
        {{{"page_interval", two32}}, "'page_interval' must be a whole number from 1 to 2147483647"},
        {{{"ads_stage", two32 / 2}}, "'ads_stage' must be a whole number from 0 to 2147483647"},
        {{{"interstitial_stage", -1}}, "'interstitial_stage' must be a whole number from 0 to 2147483647"},
        {{{"start_item", 18446744073709551615ull}}, "'start_item' must be a whole number from 0 to"},
        {{{"share_grant", 9223372036854775807ll}}, "'share_grant' must be a whole number from 0 to"},
        {{{"page_interval", 3.5}}, "'page_interval' must be a whole number"},
        {{{"products", {{{"id", two32 + 1}, {"store_id", "a"}}}}}, "'products[0].id' must be a whole number from 0 to"},
        {{{"products", {{{"id", 1}, {"store_id", "a"}, {"tickets", two32 * 8}}}}}, "'products[0].tickets'"},
        {{{"products", {product, {{"id", 1}, {"store_id", "b"}}}}}, "'products[1].id' 1 is already used by products[0]"},
        {{{"products", {product, {{"id", 2}, {"store_id", "a"}}}}},
         "'products[1].store_id' \"a\" is already used by products[0]"},
        {{{"products", {{{"id", 1}, {"store_id", ""}}}}}, "'products[0].store_id' must not be empty"},
        {{{"reward_offer", {{"name", "x"}}}}, "'reward_offer.product_id' is missing"},
        {{{"reward_offer", {{"product_id", two32 + 101}}}}, "'reward_offer.product_id' must be a whole number from 0 to"},
        {{{"reward_offer", {{"product_id", "101"}}}}, "'reward_offer.product_id' must be a whole number"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(c.config);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.config.dump() << " gave: " << message;
    }
    // The bounds themselves are fine.
    Config c = Config::fromJson({{"page_interval", 2147483647}, {"ads_stage", 2147483647}, {"interstitial_stage", 0}});
    EXPECT_EQ(c.pageInterval, 2147483647);
    EXPECT_EQ(c.adsStage, 2147483647);
}

TEST(Config, RefusesBonusCodesTheClientCanNeverSend) {
    // The client sends only the ASCII letters and digits that follow "qcode=".
    for (const std::string code : {"SPRING-24", "", "two words", "c\u00f3digo", "abc_1", "CODE!"}) {
        // Each code is tried in a config of its own, so a refusal can only be about that code. The
        // list has a hyphen, no text at all, a space, a letter outside ASCII, an underscore and
        // punctuation.
        const std::string message = refusal({{"bonus_codes", {{code, 1}}}});
        EXPECT_NE(message.find("bonus code \"" + code + "\""), std::string::npos) << code << " gave: " << message;
        EXPECT_NE(message.find("letters and digits"), std::string::npos) << message;
    }
    // Both cases of letters are accepted, with or without capitals.
    Config c = Config::fromJson({{"bonus_codes", {{"SPRING24", 2}, {"a1", 1}}}});
    EXPECT_EQ(c.bonusCodes.size(), 2u);
}

TEST(Config, ShareGrantTypesAreNamesOfLettersDigitsAndUnderscores) {
    EXPECT_EQ(Config::defaults().shareGrantTypes, (std::vector<std::string>{"rewarded_video", "roulette"}));
    // The given list takes the place of the two defaults.
    EXPECT_EQ(Config::fromJson({{"share_grant_types", {"ticket"}}}).shareGrantTypes, std::vector<std::string>{"ticket"});
    // Parentheses make a plain JSON string, which is refused for not being a list; braces make a
    // list with one element. The elements are then wrong by type, by being empty, by a hyphen and
    // by a length of 65.
    for (const json& bad : {json("rewarded_video"), json{1}, json{""}, json{"a-b"}, json{std::string(65, 'a')}}) {
        // The searched text has no closing quote, so it fits a message that names the whole field
        // as well as one that names an element of it.
        EXPECT_NE(refusal({{"share_grant_types", bad}}).find("'share_grant_types"), std::string::npos) << bad.dump();
    }
}

}  // namespace
