// Bonus code redemption: a link that opened the app with "qcode=<code>" in
// its query has the server redeem that code once ("incentive/scheme.php"),
// tells the player the outcome in an alert and takes over the ticket count
// the server answers.
//
// Events: "scheme-call" with phase = the answer's result, data = the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

class Yoyaku : public EventEmitter {
public:
    struct Options {
        std::optional<std::string> url;   // the launch URL
        std::function<void()> listener;   // called once an answer has been handled
    };

    explicit Yoyaku(App& app);

    // Nothing without a url (or with an empty one); otherwise the redemption.
    void init(const Options& options);

    // The ASCII letters and digits right after the first "qcode=" that is
    // followed by at least one of them; nullopt when there is none.
    static std::optional<std::string> codeOf(const std::string& url);

private:
    void onAnswer(const json& answer, const std::function<void()>& listener);
    void alert(const std::string& title, const std::string& message);
    App& app_;
};

}  // namespace game
