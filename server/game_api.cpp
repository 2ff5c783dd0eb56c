#include "game_api.h"

#include "crypto_util.h"
#include "pages.h"
#include "receipt.h"

#include <algorithm>
#include <cctype>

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

// The client sends numbers in their plain text form ("12", "-1").
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    return std::stoll(text);
}

DeviceInfo deviceFrom(const FormFields& f, const char* deviceIdField) {
    return DeviceInfo{optional(f, "app_ver"), optional(f, "platform"), optional(f, "model"),
                      optional(f, "platform_ver"), optional(f, deviceIdField)};
}

json success(const Player& player) { return {{"result", "success"}, {"my_item", player.item}}; }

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
    auto uid = wholeNumber(uidText);
    if (!uid || *uid <= 0 || token.empty() || !db_.tokenMatches(*uid, crypto::sha256Hex(token))) {
        throw Refusal{"invalid token"};
    }
    auto player = db_.findPlayer(*uid);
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
    Player player = authenticate(f);
    // The token stays the same: calls that left before this answer carry it.
    auto updated = db_.recordLogin(player.uid, deviceFrom(f, "device_id"));
    if (!updated) throw Refusal{"invalid token"};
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

json GameApi::notificationInit(const FormFields& f) {
    std::string id = optional(f, "id");
    bool usable = !id.empty() && id.size() <= 128 &&
                  std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isgraph(c); });
    if (!usable) id = crypto::randomHex(16);
    db_.savePushRegistration(id, optional(f, "platform"), optional(f, "language"), optional(f, "app_ver"));
    return {{"result", "success"},
            {"id", id},
            {"tags", config_.pushTags},
            {"recovery", config_.recovery},
            {"alert", config_.pushAlert}};
}

json GameApi::getItem(const FormFields& f) {
    Player player = authenticate(f);
    const std::string dealToken = crypto::randomAlnum(32);
    db_.addDeal(player.uid, dealToken);
    json answer = success(player);
    answer["consume_count"] = player.consumeCount;
    answer["deal_token"] = dealToken;
    return answer;
}

json GameApi::consumeUnmanaged(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& productId = require(f, "product_id");
    const std::string& transactionId = require(f, "transaction_id");
    const std::string& dealToken = require(f, "deal_token");
    if (productId != "-1") throw Refusal{"invalid product_id", {{"my_item", player.item}}};
    if (transactionId.empty()) throw Refusal{"missing field: transaction_id"};

    const std::string next = crypto::randomAlnum(32);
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
    auto id = wholeNumber(require(f, "product_id"));
    const Product* product = id ? config_.productById(static_cast<int>(*id)) : nullptr;
    if (!product) throw Refusal{"unknown product", {{"my_item", player.item}}};
    json answer = success(player);
    answer["item_id"] = product->id;
    if (f.count("status")) answer["status"] = f.at("status");
    return answer;
}

json GameApi::restoreDeal(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& transactionId = require(f, "transaction_id");
    const std::string& dealToken = require(f, "deal_token");
    auto result = db_.restoreDeal(player.uid, dealToken, transactionId);
    // Every outcome lets the client delete its deal file, an unknown deal
    // included: a token this server never gave that player can never be
    // settled, so keeping the file would only resend it at every start.
    static const char* const settled[] = {"spent now", "already settled", "void: no ticket to spend",
                                          "unknown deal"};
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
    auto result = db_.grantOnce(player.uid, "share", type, config_.shareGrant);
    json answer = success(result.player);
    answer["granted"] = result.granted;
    return answer;
}

json GameApi::reward(const FormFields& f) {
    Player player = authenticate(f);
    const std::string& productId = require(f, "product_id");
    auto result = db_.grantOnce(player.uid, "reward", productId, config_.rewardGrant);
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
    if (!config_.storeKey) throw Refusal{"store key not configured", current};
    auto payload = verifyReceipt(receipt, *config_.storeKey);
    if (!payload) throw Refusal{"invalid receipt", current};

    auto textOf = [](const json& v) -> std::string {
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
        return {};
    };
    const std::string transactionId = textOf(payload->value("transaction_id", json()));
    const std::string productKey = textOf(payload->value("product_id", json()));
    if (transactionId.empty() || productKey.empty()) throw Refusal{"invalid receipt", current};

    // Receipts name the store's product id; a plain numeric id is accepted too.
    const Product* product = config_.productByStoreId(productKey);
    if (!product) {
        if (auto id = wholeNumber(productKey)) product = config_.productById(static_cast<int>(*id));
    }
    if (!product) throw Refusal{"unknown product", current};

    std::string platform = textOf(payload->value("platform", json()));
    if (platform.empty()) platform = optional(f, "platform");
    auto result = db_.recordPurchase(player.uid, transactionId, product->id, platform, product->tickets);
    if (result.outcome == Database::PurchaseOutcome::OtherPlayer) {
        throw Refusal{"already purchased", {{"item", result.player.item}}};
    }
    // A receipt sent again (a leftover receipt file) is answered like the
    // first time, without granting twice.
    return {{"result", "success"},
            {"item", result.player.item},
            {"product_id", result.productId},
            {"granted", result.outcome == Database::PurchaseOutcome::Granted}};
}

}  // namespace gameserver
