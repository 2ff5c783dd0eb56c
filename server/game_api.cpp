#include "game_api.h"

#include "crypto_util.h"
#include "pages.h"
#include "receipt.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

namespace gameserver {
namespace {

// A refusal raised anywhere in a call; becomes the failure answer.
struct Refusal {
    std::string reason;
    json extra = json::object();
};

const std::string& require(const FormFields& f, const std::string& name) {
    auto it = f.find(name);
    if (it == f.end()) throw Refusal{"missing field: " + name};
    return it->second;
}

std::string optional(const FormFields& f, const std::string& name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

// The client sends numbers in their plain text form ("12", "-1"). Anything
// else, or a number outside [minimum, maximum], is no number at all: it is
// never cut down to another one.
std::optional<std::int64_t> wholeNumber(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
    if (text.empty() || !(text[0] == '-' || std::isdigit(static_cast<unsigned char>(text[0])))) return std::nullopt;
    std::int64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < minimum || n > maximum) return std::nullopt;
    return n;
}

constexpr std::int64_t kMaxProductId = std::numeric_limits<std::int32_t>::max();

std::optional<int> productNumber(std::string_view text) {
    auto n = wholeNumber(text, 0, kMaxProductId);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// Texts of the device that are only stored, never read back by the game,
// are kept to a bounded size (cut at a character boundary).
std::string bounded(std::string text, std::size_t maxBytes = 256) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

// Deal transaction ids are 64 hex digits ("-1" when the client had no uid).
const std::string& transactionIdOf(const FormFields& f) {
    const std::string& id = require(f, "transaction_id");
    if (id.size() > 128) throw Refusal{"invalid transaction_id"};
    return id;
}

DeviceInfo deviceFrom(const FormFields& f, const char* deviceIdField) {
    return DeviceInfo{bounded(optional(f, "app_ver")), bounded(optional(f, "platform")), bounded(optional(f, "model")),
                      bounded(optional(f, "platform_ver")), bounded(optional(f, deviceIdField))};
}

// A share type the config grants: one of its names, "-" and the 14 digits
// of the client's local time (YYYYmmddHHMMSS).
bool grantableShareType(const std::string& type, const std::vector<std::string>& names) {
    const std::size_t kStampDigits = 14;
    std::size_t dash = type.rfind('-');
    if (dash == std::string::npos || type.size() - dash - 1 != kStampDigits) return false;
    if (!std::all_of(type.begin() + static_cast<std::ptrdiff_t>(dash) + 1, type.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    return std::find(names.begin(), names.end(), type.substr(0, dash)) != names.end();
}

json success(const Player& player) { return {{"result", "success"}, {"my_item", player.item}}; }

// A new deal token: 32 letters and digits, 10 of them the time in
// microseconds in base 62 (digits, then capitals, then small letters, so
// that later tokens sort after earlier ones) and 22 random ones (131 bits,
// so a token cannot be guessed). New deals then land at the end of the
// deals index: a commit rewrites the same few pages there instead of one
// page anywhere in the index, which keeps the WAL's checkpoints short.
std::string newDealToken() {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    auto micros = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
    std::string token(10, '0');
    for (int i = 9; i >= 0; --i, micros /= 62) token[static_cast<std::size_t>(i)] = digits[micros % 62];
    return token + crypto::randomAlnum(22);
}

}  // namespace

GameApi::GameApi(const Config& config, Database& database) : config_(config), db_(database) {
    auto plain = [this](json (GameApi::*method)(const FormFields&)) {
        return [this, method](const FormFields& f, const std::string&) { return (this->*method)(f); };
    };
    auto withBase = [this](json (GameApi::*method)(const FormFields&, const std::string&)) {
        return [this, method](const FormFields& f, const std::string& base) { return (this->*method)(f, base); };
    };
    handlers_ = {
        {"user/register.php", plain(&GameApi::registerPlayer)},
        {"user/init.php", plain(&GameApi::login)},
        {"ads/init.php", withBase(&GameApi::adsInit)},
        {"ads/get.php", withBase(&GameApi::adsGet)},
        {"ads/get_popup.php", withBase(&GameApi::popup)},
        {"popup/remote.php", withBase(&GameApi::remotePopup)},
        {"notification/init.php", plain(&GameApi::notificationInit)},
        {"item/get_item.php", plain(&GameApi::getItem)},
        {"item/consume_unmanaged.php", plain(&GameApi::consumeUnmanaged)},
        {"item/consume_managed.php", plain(&GameApi::consumeManaged)},
        {"deal/restore.php", plain(&GameApi::restoreDeal)},
        {"incentive/share.php", plain(&GameApi::share)},
        {"incentive/reward.php", plain(&GameApi::reward)},
        {"incentive/review.php", plain(&GameApi::review)},
        {"incentive/scheme.php", plain(&GameApi::scheme)},
        {"store/list.php", withBase(&GameApi::storeList)},
        {"store/purchase.php", plain(&GameApi::storePurchase)},
    };
}

bool GameApi::knows(const std::string& path) const { return handlers_.count(path) != 0; }

json GameApi::failure(const std::string& reason) { return {{"result", "failure"}, {"reason", reason}}; }

json GameApi::post(const std::string& path, const FormFields& fields, const std::string& base) {
    auto it = handlers_.find(path);
    if (it == handlers_.end()) return failure("unknown path");
    try {
        return it->second(fields, base);
    } catch (const Refusal& refusal) {
        json answer = failure(refusal.reason);
        answer.update(refusal.extra);
        return answer;
    }
}

// Every call but registration, push registration and the ads answers
// carries the player's uid and token.
Player GameApi::authenticate(const FormFields& f) {
    const std::string& token = require(f, "token");
    const std::string& uidText = require(f, "uid");
    auto uid = wholeNumber(uidText, 1, std::numeric_limits<std::int64_t>::max());
    std::optional<Player> player;
    if (uid && !token.empty()) player = db_.signedInPlayer(*uid, crypto::sha256Hex(token));
    if (!player) throw Refusal{"invalid token"};
    return *player;
}

json GameApi::profile(const Player& player, const std::string& token) const {
    json p = {
        {"uid", std::to_string(player.uid)},
        {"token", token},
        {"item", player.item},
        {"rare_item", 0},
        {"login_num", player.loginNum},
        {"consume_count", player.consumeCount},
        {"page_interval", config_.pageInterval},
    };
    // Any value but false switches these on in the client, so they are
    // present only when switched on.
    if (config_.isTested) p["is_tested"] = true;
    if (config_.isRewarded) p["is_rewarded"] = true;
    return p;
}

json GameApi::registerPlayer(const FormFields& f) {
    const std::string token = crypto::randomHex(32);
    Player player = db_.createPlayer(crypto::sha256Hex(token), config_.startItem, deviceFrom(f, "__device_id"));
    return {{"result", "success"}, {"type", "register"}, {"profile", profile(player, token)}};
}

json GameApi::login(const FormFields& f) {
    // An account this server does not know (a uid it never gave, or a token
    // that is not that uid's, as after its database was replaced) can never
    // log in: the client is told to drop it, and then registers anew.
    const Refusal deadAccount{"invalid token", {{"forced_logout", true}}};
    std::optional<Player> player;
    try {
        player = authenticate(f);
    } catch (const Refusal& refusal) {
        if (refusal.reason == deadAccount.reason) throw deadAccount;
        throw;
    }
    // The token stays the same: calls that left before this answer carry it.
    auto updated = db_.recordLogin(player->uid, deviceFrom(f, "device_id"));
    if (!updated) throw deadAccount;
    return {{"result", "success"}, {"type", "login"}, {"profile", profile(*updated, f.at("token"))}};
}

json GameApi::adsInit(const FormFields&, const std::string& base) {
    return {
        {"result", "success"},
        {"ads", expandBase(config_.ads, base)},
        {"hidden_wall", config_.hiddenWall},
        {"share", expandBase(config_.share, base)},
        {"ads_stage", config_.adsStage},
        {"interstitial_stage", config_.interstitialStage},
        {"ads_switch", config_.adsSwitch},
    };
}

// The client posts only the slot and the platform here, no token.
json GameApi::adsGet(const FormFields& f, const std::string& base) {
    const std::string& slot = require(f, "type");
    if (!pages::validSlotName(slot)) throw Refusal{"invalid type"};
    return {{"result", "success"}, {"url", base + "ads/page/" + slot}};
}

json GameApi::popup(const FormFields& f, const std::string& base) {
    authenticate(f);
    return expandBase(config_.popup, base);
}

// A remote popup description (a list of elements) for answers whose
// remote_popup names this path: a dim layer, a panel, a title, the
// server's picture and a close button from the client's resources. The
// client posts width, height and platform, no token.
json GameApi::remotePopup(const FormFields&, const std::string& base) {
    const std::string root = base.substr(0, base.find("/side/"));
    return json::array({
        {{"type", "rect"}, {"x", 0}, {"y", 0}, {"width", 640}, {"height", 1136},
         {"r", 0}, {"g", 0}, {"b", 0}, {"alpha", 160}},
        {{"type", "rect"}, {"x", 70}, {"y", 320}, {"width", 500}, {"height", 460}},
        {{"type", "text"}, {"str", "お知らせ"}, {"x", 100}, {"y", 350}, {"size", 36}},
        {{"type", "image"}, {"normalImage", root + "/assets/reward.png"}, {"x", 120}, {"y", 430}},
        {{"type", "image"}, {"normalImage", "local://Images/ads/close.png"}, {"x", 520}, {"y", 290},
         {"releaseAction", "close"}},
    });
}

json GameApi::notificationInit(const FormFields& f) {
    std::string id = optional(f, "id");
    bool usable = !id.empty() && id.size() <= 128 &&
                  std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isgraph(c); });
    if (!usable) id = crypto::randomHex(16);
    db_.savePushRegistration(id, bounded(optional(f, "platform")), bounded(optional(f, "language")),
                             bounded(optional(f, "app_ver")));
    return {{"result", "success"},
            {"id", id},
            {"tags", config_.pushTags},
            {"recovery", config_.recovery},
            {"alert", config_.pushAlert}};
}

json GameApi::getItem(const FormFields& f) {
    Player player = authenticate(f);
    const std::string dealToken = newDealToken();
    db_.addDeal(player.uid, dealToken);
    json answer = success(player);
    answer["consume_count"] = player.consumeCount;
    answer["deal_token"] = dealToken;
    return answer;
}

json GameApi::consumeUnmanaged(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& productId = require(f, "product_id");
    const std::string& transactionId = transactionIdOf(f);
    const std::string& dealToken = require(f, "deal_token");
    if (productId != "-1") throw Refusal{"invalid product_id", {{"my_item", player.item}}};
    if (transactionId.empty()) throw Refusal{"missing field: transaction_id"};

    const std::string next = newDealToken();
    auto result = db_.consumeDeal(player.uid, dealToken, transactionId, next);
    using Outcome = Database::ConsumeOutcome;
    switch (result.outcome) {
        case Outcome::UnknownDeal:
            throw Refusal{"invalid deal token", {{"my_item", result.player.item}}};
        case Outcome::AlreadySpent:
            throw Refusal{"Fatal error already purchased", {{"my_item", result.player.item}}};
        case Outcome::NotEnough:
            throw Refusal{"Fatal error item is not enough", {{"my_item", result.player.item}}};
        case Outcome::Spent: break;
    }
    json answer = success(result.player);
    answer["consume_count"] = result.player.consumeCount;
    answer["next_deal_token"] = next;
    return answer;
}

json GameApi::consumeManaged(const FormFields& f) {
    Player player = authenticate(f);
    auto id = productNumber(require(f, "product_id"));
    const Product* product = id ? config_.productById(*id) : nullptr;
    if (!product) throw Refusal{"unknown product", {{"my_item", player.item}}};
    json answer = success(player);
    answer["item_id"] = product->id;
    if (f.count("status")) answer["status"] = f.at("status");
    return answer;
}

json GameApi::restoreDeal(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& transactionId = transactionIdOf(f);
    const std::string& dealToken = require(f, "deal_token");
    auto result = db_.restoreDeal(player.uid, dealToken, transactionId);
    // Every outcome lets the client delete its deal file, an unknown deal
    // included: a token this server never gave that player can never be
    // settled, so keeping the file would only resend it at every start.
    static const char* const settled[] = {"spent now", "already settled", "void: no ticket to spend",
                                          "unknown deal", "void: the spend was refused"};
    json answer = success(result.player);
    answer["deletable"] = true;
    answer["deal_token"] = dealToken;
    answer["settled"] = settled[static_cast<int>(result.outcome)];
    return answer;
}

json GameApi::share(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& type = require(f, "type");
    if (type.empty()) throw Refusal{"missing field: type", {{"my_item", player.item}}};
    if (!grantableShareType(type, config_.shareGrantTypes)) {
        throw Refusal{"unknown share type", {{"my_item", player.item}}};
    }
    auto result = db_.grantOnce(player.uid, "share", type, config_.shareGrant);
    json answer = success(result.player);
    answer["granted"] = result.granted;
    return answer;
}

json GameApi::reward(const FormFields& f) {
    Player player = authenticate(f);
    // Only the product of the configured reward offer is granted.
    auto productId = productNumber(require(f, "product_id"));
    const json& offer = config_.rewardOffer;
    if (!productId || !offer.is_object() || offer.value("product_id", json()) != *productId) {
        throw Refusal{"unknown reward product", {{"my_item", player.item}}};
    }
    auto result = db_.grantOnce(player.uid, "reward", std::to_string(*productId), config_.rewardGrant);
    json answer = success(result.player);
    answer["granted"] = result.granted;
    return answer;
}

json GameApi::review(const FormFields& f) {
    Player player = authenticate(f);
    auto result = db_.grantOnce(player.uid, "review", "review", config_.reviewGrant);
    json answer = success(result.player);
    answer["granted"] = result.granted;
    return answer;
}

json GameApi::scheme(const FormFields& f) {
    Player player = authenticate(f);
    // The client leaves `qcode` out when its link had no code; that is no valid code either.
    const std::string code = optional(f, "qcode");
    auto it = config_.bonusCodes.find(code);
    if (code.empty() || it == config_.bonusCodes.end()) {
        throw Refusal{"invalid code", {{"my_item", player.item}}};
    }
    auto result = db_.grantOnce(player.uid, "code", code, it->second);
    if (!result.granted) throw Refusal{"already published", {{"my_item", result.player.item}}};
    return success(result.player);
}

json GameApi::storeList(const FormFields& f, const std::string& base) {
    Player player = authenticate(f);
    json rows = json::array();
    json storeIds = json::array();
    for (const auto& p : config_.products) {
        rows.push_back({{"id", p.id},
                        {"store_id", p.storeId},
                        {"name", p.name},
                        {"detail", p.detail},
                        {"display_price", p.displayPrice},
                        {"image", p.image},
                        {"tickets", p.tickets}});
        storeIds.push_back(p.storeId);
    }
    json bought = json::array();
    for (const auto& record : db_.purchasesOf(player.uid)) {
        bought.push_back({{"transaction_id", record.transactionId},
                          {"product_id", record.productId},
                          {"tickets", record.tickets}});
    }
    // `purchases` are the shop's cells and `product_data` the store ids the
    // client asks its store to consume; what this player bought is `bought`.
    json answer = {{"result", "success"},
                   {"purchases", expandBase(rows, base)},
                   {"product_data", storeIds},
                   {"bought", bought},
                   {"my_item", player.item}};
    if (!config_.rewardOffer.is_null()) answer["reward"] = expandBase(config_.rewardOffer, base);
    return answer;
}

json GameApi::storePurchase(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& receipt = require(f, "receipt");
    const json current = {{"item", player.item}};
    // A receipt that no later try can make good says `deletable`, so the
    // client drops its receipt file; any other refusal keeps the file.
    const json never = {{"item", player.item}, {"deletable", true}};
    if (!config_.storeKey) throw Refusal{"store key not configured", current};
    auto payload = verifyReceipt(receipt, *config_.storeKey);
    if (!payload) throw Refusal{"invalid receipt", never};

    auto textOf = [](const json& v) -> std::string {
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return v.dump();  // exact, unsigned ones too
        return {};
    };
    const std::string transactionId = textOf(payload->value("transaction_id", json()));
    const std::string productKey = textOf(payload->value("product_id", json()));
    if (transactionId.empty() || transactionId.size() > 256 || productKey.empty()) {
        throw Refusal{"invalid receipt", never};
    }

    // A receipt granted before is answered like the first time, without
    // granting twice, even when its product has left the shop since.
    auto replayed = [&](const Player& now, int productId) -> json {
        return {{"result", "success"}, {"item", now.item}, {"product_id", productId}, {"granted", false}};
    };
    if (auto earlier = db_.purchaseByTransaction(transactionId)) {
        if (earlier->uid != player.uid) throw Refusal{"already purchased", never};
        return replayed(player, earlier->productId);
    }

    // Receipts name the store's product id; a plain numeric id is accepted too.
    const Product* product = config_.productByStoreId(productKey);
    if (!product) {
        if (auto id = productNumber(productKey)) product = config_.productById(*id);
    }
    if (!product) throw Refusal{"unknown product", never};

    std::string platform = textOf(payload->value("platform", json()));
    if (platform.empty()) platform = optional(f, "platform");
    auto result = db_.recordPurchase(player.uid, transactionId, product->id, bounded(platform, 64), product->tickets);
    switch (result.outcome) {
        case Database::PurchaseOutcome::OtherPlayer:
            throw Refusal{"already purchased", {{"item", result.player.item}, {"deletable", true}}};
        case Database::PurchaseOutcome::Replayed: return replayed(result.player, result.productId);
        case Database::PurchaseOutcome::Granted: break;
    }
    return {{"result", "success"}, {"item", result.player.item}, {"product_id", result.productId}, {"granted", true}};
}

}  // namespace gameserver
