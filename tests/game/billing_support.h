// Helpers for the billing and push tests: an App on a phone whose documents
// survive from one run to the next, with a scripted or simulated store and
// push service chosen per run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "game_app.h"
#include "test_support.h"

namespace billingtest {

using json = nlohmann::json;

// The key the tests' simulated store signs with and the test server checks.
inline const std::string kStoreKey = "billing-test-key";

// A store that remembers which receipt files existed at each consume and
// finish call, to show that the receipt was saved first.
class WatchingStore : public pf::ScriptedStore {
public:
    WatchingStore(pf::StoreKind kind, const pf::Files& files) : ScriptedStore(kind), files_(files) {}
    void consumePurchase(const std::vector<std::string>& ids) override {
        filesAtConsume.push_back(receipts());
        ScriptedStore::consumePurchase(ids);
    }
    void finishTransaction(const pf::StoreTransaction& tx) override {
        filesAtFinish.push_back(receipts());
        ScriptedStore::finishTransaction(tx);
    }
    std::vector<std::string> receipts() const { return files_.list("receipt", pf::BaseDir::Documents); }
    std::vector<std::vector<std::string>> filesAtConsume, filesAtFinish;

private:
    pf::Files files_;
};

struct RunOptions {
    pf::DeviceInfo device = pf::DeviceInfo::android();
    std::string host;            // the game server's host:port
    bool scriptedStore = false;  // a WatchingStore instead of the simulator
    bool scriptedPush = false;   // a ScriptedPush instead of the simulator
    bool isDebug = false;
};

class Phone {
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};  // the phone's folders, then each run

public:
    // Ends the previous run, then starts a new App on the same documents.
    game::App& launch(RunOptions o = {}) {
        store = nullptr;
        push = nullptr;
        t_.stop();
        t_.log.clear();
        testsupport::TestAppOptions a;
        a.device = o.device;
        a.device.deviceId = "billing-device";
        a.apiHost = o.host;
        a.isDebug = o.isDebug;
        a.storeKey = kStoreKey;
        a.adjust = [this, o](game::AppOptions& app) {
            if (o.scriptedStore) {
                const pf::StoreKind kind =
                    o.device.platformName == "iPhone OS" ? pf::StoreKind::Apple : pf::StoreKind::Google;
                auto s = std::make_unique<WatchingStore>(kind, pf::Files(app.folders));
                store = s.get();
                app.store = std::move(s);
            }
            if (o.scriptedPush) {
                auto p = std::make_unique<pf::ScriptedPush>();
                push = p.get();
                app.push = std::move(p);
            }
        };
        return t_.start(std::move(a));
    }
    game::App& app() { return *t_; }

    std::string path(const std::string& relative) const { return t_.documents(relative); }
    std::vector<std::string> receipts() const {
        return pf::Files(t_.folders().folders()).list("receipt", pf::BaseDir::Documents);
    }
    void writeReceipt(const std::string& name, const std::string& text) {
        testsupport::writeFile(path("receipt/" + name), text);
    }

    WatchingStore* store = nullptr;  // set when the run has a scripted store
    pf::ScriptedPush* push = nullptr;
    // print's lines of the current run
    std::vector<std::string>& log = t_.log;
};

inline void signIn(game::App& app) { app.userInfoData = {{"id", "12"}, {"token", "secret"}}; }

// Records every event of an emitter.
struct Heard {
    std::vector<json> events;
    game::Listener listener = game::makeListener([this](json& e) { events.push_back(e); });
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.value("name", ""));
        return out;
    }
};

}  // namespace billingtest
