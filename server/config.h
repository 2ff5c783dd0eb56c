// The server's settings: one JSON file, every field optional. A missing
// file means the defaults, so a new player needs no file at all.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gameserver {

using json = nlohmann::json;

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Product {
    int id = 0;               // the number the shop and item/consume_managed.php use
    std::string storeId;      // the store's product id, as in receipts
    std::string name;
    std::string detail;
    std::string displayPrice;
    std::string image;
    std::int64_t tickets = 0;  // granted by a verified purchase
};

struct Config {
    std::int64_t startItem = 0;
    int pageInterval = 3;
    // Profile switches, sent only when true (the client treats any value but
    // false as on, so "off" is best said by leaving the field out).
    bool isTested = false;
    bool isRewarded = false;
    // Ads answer switches.
    bool hiddenWall = false;
    bool recovery = false;
    // HMAC key of store receipts; purchases are refused while it is unset.
    std::optional<std::string> storeKey;

    std::map<std::string, std::int64_t> bonusCodes;  // code -> tickets
    std::int64_t shareGrant = 1;   // per distinct share type
    std::int64_t rewardGrant = 1;  // per reward product
    std::int64_t reviewGrant = 1;  // once
    // incentive/share.php grants a `type` made of one of these names, "-"
    // and a time stamp of 14 digits ("rewarded_video-20240101120000").
    std::vector<std::string> shareGrantTypes;

    std::vector<Product> products;
    json rewardOffer;  // object, or null for none

    // The ads answer. Texts anywhere in these may hold "{base}", replaced by
    // this server's address ("http://127.0.0.1:8080/side/pimloria/").
    json ads;    // list of slot entries
    json share;  // share type -> text entry
    int adsStage = 0;
    int interstitialStage = 0;
    std::string adsSwitch = "banner";

    json pushTags;   // map, the tags of every push registration
    json pushAlert;  // map, local notification name -> text
    json popup;      // the answer of ads/get_popup.php

    static Config defaults();
    // Defaults overridden by the fields of `object`. Throws ConfigError on an
    // unknown field, a value of the wrong kind, a number out of range, a
    // product id or store id used twice, or a bonus code the client cannot
    // send (anything but letters and digits).
    static Config fromJson(const json& object);
    // Reads a file; a file that does not exist gives the defaults.
    static Config load(const std::string& path);

    const Product* productById(int id) const;
    const Product* productByStoreId(const std::string& storeId) const;
};

// Replaces "{base}" in every text inside `value`.
json expandBase(const json& value, const std::string& base);

}  // namespace gameserver
