// Helpers for the ad tests: a wrapper that records what ads asks of it and
// sends events on demand, and a game on the virtual clock whose
// "ads/init.php" is answered by a scripted server on loopback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "Plugin/ads/AdWrapper.h"
#include "Plugin/ads/quarnAds.h"
#include "Plugin/ads/webviewAds.h"
#include "game_app.h"
#include "road_support.h"
#include "Plugin/ads/ads.h"

namespace adstest {

using json = nlohmann::json;

// Records every call as "<name>.<operation> <slot>" into a shared log.
class RecordingWrapper : public game::AdWrapper {
public:
    RecordingWrapper(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    void init(const json& s) override {
        initialized = true;
        settings = s;
        log_->push_back(name_ + ".init");
    }
    void prepare(const std::string& slot, PrepareCallback) override { log_->push_back(name_ + ".prepare " + slot); }
    pf::ObjectPtr show(const std::string& slot, const json& options) override {
        log_->push_back(name_ + ".show " + slot);
        lastOptions = options;
        return nullptr;
    }
    void remove(const std::string& slot, const json&) override { log_->push_back(name_ + ".remove " + slot); }
    void unreveal(const std::string& slot) override { log_->push_back(name_ + ".unreveal " + slot); }
    void reveal(const std::string& slot, const json&) override { log_->push_back(name_ + ".reveal " + slot); }

    void emit(json event) { dispatchEvent(event); }

    json settings;
    json lastOptions;

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

inline testsupport::TestAppOptions withHost(testsupport::TestAppOptions o, const std::string& host) {
    o.apiHost = host;
    return o;
}

// A phone with a 640 x 1136 screen, so the content is exactly 640 x 1136.
inline pf::DeviceInfo phone(const std::string& platform = "Android") {
    return testsupport::contentPhone(platform == "Android" ? pf::DeviceInfo::android() : pf::DeviceInfo::iPhone());
}

// Print on (the tests read the log), on a 640 x 1136 phone.
inline testsupport::TestAppOptions debugOptions(const std::string& platform = "Android") {
    testsupport::TestAppOptions o = testsupport::TestAppOptions::debug();
    o.device = phone(platform);
    return o;
}

// The game with its "ads/init.php" answered by answer (as JSON text).
class AdsRig {
public:
    explicit AdsRig(json answer = json::object(), testsupport::TestAppOptions options = adstest::debugOptions())
        : answer_(std::make_shared<std::string>(answer.dump())),
          server([a = answer_](const roadtest::Received&, int) { return roadtest::Answer{200, *a, false}; }),
          t(withHost(options, server.host())),
          log(std::make_shared<std::vector<std::string>>()) {}

    static testsupport::TestAppOptions debugOptions(const std::string& platform = "Android") {
        return adstest::debugOptions(platform);
    }

    game::App& app() { return *t; }
    game::Ads& ads() { return t->ads; }

    // A recording wrapper in place of service's.
    RecordingWrapper& install(const std::string& service) {
        auto w = std::make_unique<RecordingWrapper>(service, log);
        RecordingWrapper& ref = *w;
        t->ads.setWrapper(service, std::move(w));
        return ref;
    }

    // The account has an id; ads posts and applies the answer.
    void configure() {
        t->userInfoData["id"] = "42";
        t->ads.init();
        ASSERT_TRUE(roadtest::settle(*t));
        ASSERT_TRUE(t->ads.configured());
    }

    // What the game posted to "ads/init.php".
    gameserver::FormFields posted() const {
        for (const auto& r : server.received())
            if (r.path == "ads/init.php") return r.fields;
        return {};
    }

    bool logged(const std::string& part) const {
        for (const auto& line : t.log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<std::string> answer_;

public:
    roadtest::ScriptedServer server;
    testsupport::TestApp t;
    std::shared_ptr<std::vector<std::string>> log;
};

// The events an emitter dispatched, in order.
// Records what an emitter sends while it lives; its listener goes with it.
struct Heard {
    explicit Heard(game::EventEmitter& emitter) {
        listener = game::makeListener([this](json& e) { events.push_back(e); });
        subscription = emitter.subscribe(listener);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.value("name", ""));
        return out;
    }
    std::vector<json> events;
    game::Listener listener;
    game::Subscription subscription;
};

}  // namespace adstest
