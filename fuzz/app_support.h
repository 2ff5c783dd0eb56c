// A headless app whose game server answers with the current input, and
// tidying it between inputs, so that what one input left on screen
// (alerts, a web popup, a simulated ad) does not pile up over a long run.
#pragma once

#include <memory>

#include "App.h"
#include "fuzz_support.h"
#include "game_app.h"
#include "platform/ad_networks.h"
#include "platform/system_ui.h"

namespace fuzzsupport {

// A test app on the virtual clock signed in as player 7, talking to an
// AnswerServer on loopback.
struct AnsweredApp {
    AnswerServer server;
    std::unique_ptr<testsupport::TestApp> app;

    explicit AnsweredApp(testsupport::TestAppOptions options = {}) {
        options.apiHost = server.host();
        app = std::make_unique<testsupport::TestApp>(options);
        (**app).userInfoData["id"] = "7";
        (**app).userInfoData["token"] = "fuzz-token";
    }
    game::App& operator*() { return **app; }
};

template <class Simulated, class Sdk>
void closeSimulated(Sdk* sdk) {
    if (auto* s = dynamic_cast<Simulated*>(sdk)) {
        for (int i = 0; i < 8 && s->close(); ++i) {
        }
    }
}

inline void tidy(game::App& app) {
    for (const auto& alert : app.systemUI.alerts()) app.systemUI.cancelAlert(alert.id);
    app.systemUI.hideWebPopup();
    closeSimulated<pf::SimulatedAdLibrary>(app.adNetworks.admob.get());
    if (app.adNetworks.admob) app.adNetworks.admob->hide();
    closeSimulated<pf::SimulatedAdLibrary>(app.adNetworks.vungle.get());
    closeSimulated<pf::SimulatedAppLovin>(app.adNetworks.applovin.get());
    closeSimulated<pf::SimulatedChartboost>(app.adNetworks.chartboost.get());
    closeSimulated<pf::SimulatedFyber>(app.adNetworks.fyber.get());
}

}  // namespace fuzzsupport
