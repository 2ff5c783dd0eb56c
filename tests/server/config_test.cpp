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
    Config c = Config::load(dir.file("absent.json"));
    EXPECT_EQ(c.startItem, 0);
    EXPECT_EQ(c.pageInterval, 3);
    EXPECT_FALSE(c.isTested);
    EXPECT_FALSE(c.isRewarded);
    EXPECT_FALSE(c.hiddenWall);
    EXPECT_FALSE(c.recovery);
    EXPECT_FALSE(c.storeKey.has_value());
    EXPECT_EQ(c.bonusCodes, (std::map<std::string, std::int64_t>{{"TESTCODE1", 3}}));
    ASSERT_NE(c.productById(1), nullptr);
    EXPECT_EQ(c.productById(1)->tickets, 10);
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
    EXPECT_EQ(c.bonusCodes, (std::map<std::string, std::int64_t>{{"abc", 1}}));
    ASSERT_EQ(c.products.size(), 1u);
    EXPECT_EQ(c.products[0].tickets, 4);
    EXPECT_TRUE(c.rewardOffer.is_null());
    EXPECT_EQ(c.adsSwitch, "icon");
    EXPECT_EQ(gameserver::expandBase(c.ads, "http://h:1/side/pimloria/")[0]["url"],
              "http://h:1/side/pimloria/ads/page/footer");
}

TEST(Config, RefusesWhatItCannotUse) {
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
    testsupport::writeFile(dir.file("broken.json"), "{\"start_item\": ");
    EXPECT_THROW(Config::load(dir.file("broken.json")), ConfigError);
}

}  // namespace
