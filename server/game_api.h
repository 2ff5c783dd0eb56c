// The answers of every path the game client posts. Each call takes the
// decoded form fields and returns the JSON object to send with HTTP 200;
// refusals are {"result": "failure", "reason": ...}.
#pragma once

#include "config.h"
#include "database.h"
#include "multipart.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace gameserver {

using json = nlohmann::json;

class GameApi {
public:
    GameApi(const Config& config, Database& database);

    // True for a path this server answers ("user/init.php", ...).
    bool knows(const std::string& path) const;

    // `base` is this server's address as the client reaches it
    // ("http://127.0.0.1:8080/side/pimloria/"), for the links in answers.
    json post(const std::string& path, const FormFields& fields, const std::string& base);

    static json failure(const std::string& reason);

private:
    using Handler = std::function<json(const FormFields&, const std::string& base)>;

    json registerPlayer(const FormFields& f);
    json login(const FormFields& f);
    json adsInit(const FormFields& f, const std::string& base);
    json adsGet(const FormFields& f, const std::string& base);
    json popup(const FormFields& f, const std::string& base);
    json remotePopup(const FormFields& f, const std::string& base);
    json notificationInit(const FormFields& f);
    json getItem(const FormFields& f);
    json consumeUnmanaged(const FormFields& f);
    json consumeManaged(const FormFields& f);
    json restoreDeal(const FormFields& f);
    json share(const FormFields& f);
    json reward(const FormFields& f);
    json review(const FormFields& f);
    json scheme(const FormFields& f);
    json storeList(const FormFields& f, const std::string& base);
    json storePurchase(const FormFields& f);

    Player authenticate(const FormFields& f);
    json profile(const Player& player, const std::string& token) const;

    const Config& config_;
    Database& db_;
    std::map<std::string, Handler> handlers_;
};

}  // namespace gameserver
