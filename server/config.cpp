/*
 * Builds the server's settings by starting from built-in defaults and letting each field of a JSON
 * object replace one of them. load reads and parses the file and passes the result to fromJson,
 * which looks up each key in a table of setters; these check kind and range through the small
 * helpers and write into one local Config. A failed check throws ConfigError, so a caller gets a
 * complete Config or none. Stored texts keep their {base} markers until expandBase swaps them for
 * a real address.
 */
#include "config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace gameserver {
namespace {

json defaultAds() {
    // Banners are web-view slots filled by this server's ad pages; the
    // full-screen slots go to SDK services, whose desktop simulators show a
    // closable box and a countdown video.
    json ads = json::array();
    for (const char* slot : {"footer", "gacha_footer", "zukan_footer", "charge_footer",
                             "story_footer", "icon_home", "charge_icon_home", "story_icon_home",
                             "native_ads_main", "game_nativead"}) {
        ads.push_back({{"type", slot}, {"service", "nend"}, {"url", std::string("{base}ads/page/") + slot}});
    }
    ads.push_back({{"type", "interstitial"},
                   {"service", "admob"},
                   {"appID", "ca-app-pub-0000000000000000~0000000000"},
                   {"testMode", true},
                   {"url", "{base}ads/page/interstitial"}});
    // Vungle ids are 24 hex digits; the desktop simulator takes any.
    ads.push_back({{"type", "rewardedVideo"},
                   {"service", "vungle"},
                   {"appID", "0000000000000000000000a1"},
                   {"url", "{base}ads/page/rewardedVideo"}});
    return ads;
}

// nlohmann::json turns a braced list into an object when every element is a pair starting with a
// string, and into an array otherwise. That is why the lone url pair has double braces: with
// single ones it would become an array of two texts.
json defaultShare() {
    return {
        {"card", {{"url", "{base}scheme.php"}}},
        {"default", {{"comment", "ピムロリアで遊んでいます！"}, {"url", "{base}scheme.php"}}},
    };
}

// The values follow the field order of Product, so moving a field there shifts them here. This
// list does not pass through checkUnique, so ids and store ids must be kept distinct by hand.
std::vector<Product> defaultProducts() {
    const std::string image = "{base}assets/reward.png";
    return {
        {1, "pimloria.ticket10", "チケット10枚", "ダイスゲームのフィーバーに使えるチケット10枚です。", "¥120", image, 10},
        {2, "pimloria.exp2", "経験値の本", "常に経験値が2倍になります。", "¥360", image, 0},
        {6, "pimloria.rare3", "レア香水", "レアなアイコンの出現率が3倍になります。", "¥360", image, 0},
        {8, "pimloria.exp3", "経験値3倍の本", "常に経験値が3倍になります。", "¥600", image, 0},
        {9, "pimloria.rare5", "激レア香水", "レアなアイコンの出現率が5倍になります。", "¥600", image, 0},
    };
}

json defaultRewardOffer() {
    return {{"name", "おすすめアプリを見てチケットGET"},
            {"image", "{base}assets/reward.png"},
            {"price", "チケット1枚"},
            {"url", "{base}scheme.php"},
            {"product_id", 101}};
}

[[noreturn]] void wrongKind(const std::string& field, const char* kind) {
    throw ConfigError("config field '" + field + "' must be " + kind);
}

// Every count and number of the config fits the client's numbers and a
// 32-bit int, so nothing is cut short or wraps on the way.
constexpr std::int64_t kMaxNumber = 2147483647;

// nlohmann's parser stores whole numbers without a minus sign as unsigned and the others as
// signed, hence two branches. In the unsigned one the maximum is tested before the cast, because
// 18446744073709551615 would turn into -1 as a signed number. With the bounds 0 and 2147483647, 5
// passes, while -1, 2147483648 and 3.0 throw; 3.0 counts as a floating-point number.
std::int64_t wholeNumber(const json& value, const std::string& field, std::int64_t minimum,
                         std::int64_t maximum = kMaxNumber) {
    const bool inRange =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(maximum) &&
                  static_cast<std::int64_t>(value.get<std::uint64_t>()) >= minimum
            : value.is_number_integer() && value.get<std::int64_t>() >= minimum && value.get<std::int64_t>() <= maximum;
    if (!inRange) {
        throw ConfigError("config field '" + field + "' must be a whole number from " + std::to_string(minimum) +
                          " to " + std::to_string(maximum));
    }
    return value.get<std::int64_t>();
}

bool boolean(const json& value, const std::string& field) {
    if (!value.is_boolean()) wrongKind(field, "true or false");
    return value.get<bool>();
}

std::string text(const json& value, const std::string& field) {
    if (!value.is_string()) wrongKind(field, "a text");
    return value.get<std::string>();
}

Product product(const json& value, std::size_t index) {
    const std::string where = "products[" + std::to_string(index) + "]";
    if (!value.is_object()) wrongKind(where, "an object");
    Product p;
    // A missing id would otherwise pass as product 0, the default of the struct. Apart from id and
    // store_id, fields may be left out and keep their defaults.
    if (!value.contains("id")) throw ConfigError("config field '" + where + ".id' is missing");
    if (!value.contains("store_id")) throw ConfigError("config field '" + where + ".store_id' is missing");
    for (const auto& [key, v] : value.items()) {
        const std::string field = where + "." + key;
        if (key == "id") p.id = static_cast<int>(wholeNumber(v, field, 0));
        else if (key == "store_id") p.storeId = text(v, field);
        else if (key == "name") p.name = text(v, field);
        else if (key == "detail") p.detail = text(v, field);
        else if (key == "display_price") p.displayPrice = text(v, field);
        else if (key == "image") p.image = text(v, field);
        else if (key == "tickets") p.tickets = wholeNumber(v, field, 0);
        else throw ConfigError("unknown config field '" + field + "'");
    }
    if (p.storeId.empty()) throw ConfigError("config field '" + where + ".store_id' must not be empty");
    return p;
}

// Each product is found by its id and by its store id, so both are unique.
void checkUnique(const std::vector<Product>& products) {
    for (std::size_t i = 0; i < products.size(); ++i) {
        // Comparing with earlier entries only takes each pair once and blames the later one: with
        // ids 1, 2, 1 the error names products[2] and says that products[0] already uses 1.
        for (std::size_t j = 0; j < i; ++j) {
            const std::string earlier = "products[" + std::to_string(j) + "]";
            const std::string where = "config field 'products[" + std::to_string(i) + "]";
            if (products[i].id == products[j].id) {
                throw ConfigError(where + ".id' " + std::to_string(products[i].id) + " is already used by " + earlier);
            }
            if (products[i].storeId == products[j].storeId) {
                throw ConfigError(where + ".store_id' \"" + products[i].storeId + "\" is already used by " + earlier);
            }
        }
    }
}

// std::isalnum would not do here: it depends on the locale and is undefined for negative char
// values, which bytes of UTF-8 text can be.
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The client sends only the letters and digits that follow "qcode=" in its
// launch link, so any other code could never be redeemed.
void checkBonusCode(const std::string& code) {
    if (code.empty() || !std::all_of(code.begin(), code.end(), isAsciiAlnum)) {
        throw ConfigError("config field 'bonus_codes' has the bonus code \"" + code +
                          "\", which the client can never send: a code is made of letters and digits only "
                          "(A-Z, a-z, 0-9)");
    }
}

std::string shareGrantType(const json& value, const std::string& field) {
    const std::size_t kMaxLength = 64;
    if (!value.is_string()) wrongKind(field, "a text");
    const std::string name = value.get<std::string>();
    // size() counts bytes, which equals characters here because only ASCII passes the last test. A
    // hyphen is refused: it separates the name from the time stamp in the type a client sends.
    if (name.empty() || name.size() > kMaxLength ||
        !std::all_of(name.begin(), name.end(), [](char c) { return isAsciiAlnum(c) || c == '_'; })) {
        throw ConfigError("config field '" + field + "' must be 1 to 64 letters, digits or underscores");
    }
    return name;
}

}  // namespace

// Fills only the fields whose initialisers in Config are not enough; the grants, stages and
// switches keep theirs. The last three must be set to empty objects because a default json is
// null, a kind that their setters in fromJson refuse.
Config Config::defaults() {
    Config c;
    c.bonusCodes = {{"TESTCODE1", 3}};
    c.shareGrantTypes = {"rewarded_video", "roulette"};
    c.products = defaultProducts();
    c.rewardOffer = defaultRewardOffer();
    c.ads = defaultAds();
    c.share = defaultShare();
    c.pushTags = json::object();
    c.pushAlert = json::object();
    c.popup = json::object();
    return c;
}

Config Config::fromJson(const json& object) {
    if (!object.is_object()) throw ConfigError("config must be a JSON object");
    Config c = defaults();
    using Setter = std::function<void(const json&, const std::string&)>;
    // The setters hold c by reference, so the table must not outlive this call. None reads what
    // another wrote, so the order of fields in the object has no effect.
    const std::map<std::string, Setter> setters = {
        {"start_item", [&](const json& v, const std::string& f) { c.startItem = wholeNumber(v, f, 0); }},
        {"page_interval", [&](const json& v, const std::string& f) { c.pageInterval = static_cast<int>(wholeNumber(v, f, 1)); }},
        {"is_tested", [&](const json& v, const std::string& f) { c.isTested = boolean(v, f); }},
        {"is_rewarded", [&](const json& v, const std::string& f) { c.isRewarded = boolean(v, f); }},
        {"hidden_wall", [&](const json& v, const std::string& f) { c.hiddenWall = boolean(v, f); }},
        {"recovery", [&](const json& v, const std::string& f) { c.recovery = boolean(v, f); }},
        {"store_key", [&](const json& v, const std::string& f) {
             // null takes the key away. An empty text is refused below, since the optional would
             // then count as set.
             if (v.is_null()) { c.storeKey.reset(); return; }
             std::string key = text(v, f);
             if (key.empty()) throw ConfigError("config field 'store_key' must not be empty");
             c.storeKey = key;
         }},
        {"bonus_codes", [&](const json& v, const std::string& f) {
             if (!v.is_object()) wrongKind(f, "an object of code -> tickets");
             // A given map replaces the default codes rather than adding to them: {"ABC": 5}
             // leaves ABC as the only code.
             c.bonusCodes.clear();
             for (const auto& [code, tickets] : v.items()) {
                 checkBonusCode(code);
                 c.bonusCodes[code] = wholeNumber(tickets, f + "." + code, 0);
             }
         }},
        {"share_grant", [&](const json& v, const std::string& f) { c.shareGrant = wholeNumber(v, f, 0); }},
        {"reward_grant", [&](const json& v, const std::string& f) { c.rewardGrant = wholeNumber(v, f, 0); }},
        {"review_grant", [&](const json& v, const std::string& f) { c.reviewGrant = wholeNumber(v, f, 0); }},
        {"share_grant_types", [&](const json& v, const std::string& f) {
             if (!v.is_array()) wrongKind(f, "a list of names");
             c.shareGrantTypes.clear();
             for (std::size_t i = 0; i < v.size(); ++i) {
                 c.shareGrantTypes.push_back(shareGrantType(v[i], f + "[" + std::to_string(i) + "]"));
             }
         }},
        {"products", [&](const json& v, const std::string& f) {
             if (!v.is_array()) wrongKind(f, "a list");
             c.products.clear();
             for (std::size_t i = 0; i < v.size(); ++i) c.products.push_back(product(v[i], i));
             checkUnique(c.products);
         }},
        {"reward_offer", [&](const json& v, const std::string& f) {
             if (!v.is_object() && !v.is_null()) wrongKind(f, "an object or null");
             // The offer's product is the one incentive/reward.php grants; the
             // client cannot ask for the reward without it.
             if (v.is_object()) {
                 if (!v.contains("product_id")) throw ConfigError("config field 'reward_offer.product_id' is missing");
                 // Called for its check alone; the offer is stored as given, with any further
                 // fields. The id is not compared with the products list.
                 wholeNumber(v["product_id"], f + ".product_id", 0);
             }
             c.rewardOffer = v;
         }},
        {"ads", [&](const json& v, const std::string& f) {
             if (!v.is_array()) wrongKind(f, "a list");
             for (const auto& entry : v) {
                 // The order matters: operator[] on a const json must not be given a missing key,
                 // so contains comes first.
                 if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
                     throw ConfigError("every entry of config field 'ads' must be an object with a text 'type'");
                 }
             }
             c.ads = v;
         }},
        {"share", [&](const json& v, const std::string& f) {
             if (!v.is_object()) wrongKind(f, "an object");
             c.share = v;
         }},
        {"ads_stage", [&](const json& v, const std::string& f) { c.adsStage = static_cast<int>(wholeNumber(v, f, 0)); }},
        {"interstitial_stage", [&](const json& v, const std::string& f) { c.interstitialStage = static_cast<int>(wholeNumber(v, f, 0)); }},
        {"ads_switch", [&](const json& v, const std::string& f) { c.adsSwitch = text(v, f); }},
        {"push_tags", [&](const json& v, const std::string& f) {
             if (!v.is_object()) wrongKind(f, "an object");
             c.pushTags = v;
         }},
        {"push_alert", [&](const json& v, const std::string& f) {
             if (!v.is_object()) wrongKind(f, "an object");
             c.pushAlert = v;
         }},
        {"popup", [&](const json& v, const std::string& f) {
             if (!v.is_object()) wrongKind(f, "an object");
             c.popup = v;
         }},
    };
    for (const auto& [key, value] : object.items()) {
        auto it = setters.find(key);
        // A misspelt name stops the load here instead of silently leaving a default in force.
        if (it == setters.end()) throw ConfigError("unknown config field '" + key + "'");
        it->second(value, key);
    }
    return c;
}

Config Config::load(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return defaults();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError("cannot read config file " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions turned off, bad syntax gives a discarded value, so the caller sees a
    // ConfigError and not a parser exception. An empty file ends this way too.
    json parsed = json::parse(buffer.str(), nullptr, false);
    if (parsed.is_discarded()) throw ConfigError("config file " + path + " is not valid JSON");
    try {
        return fromJson(parsed);
    } catch (const ConfigError& e) {
        throw ConfigError(path + ": " + e.what());
    }
}

// The pointer leads into products, so it is valid only while this Config lives and the list is
// unchanged. fromJson refuses repeated ids, so the first match is the only one.
const Product* Config::productById(int id) const {
    for (const auto& p : products) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

const Product* Config::productByStoreId(const std::string& storeId) const {
    for (const auto& p : products) {
        if (p.storeId == storeId) return &p;
    }
    return nullptr;
}

// Works on a copy and goes down through arrays and objects. Object keys are left as they are, and
// numbers, booleans and null come back unchanged.
json expandBase(const json& value, const std::string& base) {
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        const std::string marker = "{base}";
        // The search resumes behind the inserted text, so a base that itself holds the marker
        // cannot loop forever. With base "xy/", "{base}a{base}b" becomes "xy/a{base}b", the search
        // goes on from 3, and the result is "xy/axy/b".
        for (std::size_t pos = s.find(marker); pos != std::string::npos; pos = s.find(marker, pos + base.size())) {
            s.replace(pos, marker.size(), base);
        }
        return s;
    }
    if (value.is_array() || value.is_object()) {
        json out = value;
        for (auto it = out.begin(); it != out.end(); ++it) *it = expandBase(*it, base);
        return out;
    }
    return value;
}

}  // namespace gameserver
