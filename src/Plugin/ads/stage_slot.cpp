/*
 * Decides from the player record whether a screen's ad appears and which of its two slots carries
 * it, then hands place and size to app.ads. The overload without a stage takes it from the same
 * record and ends in the other one.
 */
#include "Plugin/ads/stage_slot.h"

#include "App.h"
#include "Module/convert/convert.h"

namespace game {

bool StageSlot::show(App& app, double stage) const {
    const json& record = app.playerInfoData;
    // Strictly greater: with ads_stage 5, stage 5 shows nothing and stage 6 does.
    if (!(stage > convert::memberNumber(record, "ads_stage", 0))) return false;
    if (tallScreensOnly && app.H < kTallScreen) return false;
    const bool android = app.device.platformName == "Android";
    const double dx = android ? 0 : -10, dy = android ? 0 : -20, a = android ? androidDrop : 0;
    if (record.value("ads_switch", json()) == "banner") {
        app.ads.show(footer, {{"x", 0}, {"y", app.H - footerRise + a}, {"width", app.W},
                              {"height", kFooterHeight}, {"service", "nend"}});
    } else {
        app.ads.show(icon, {{"x", 0 + dx}, {"y", app.H - kIconRise + dy}, {"width", app.W},
                            {"height", kIconHeight}, {"service", "nend"}});
    }
    return true;
}

bool StageSlot::show(App& app) const { return show(app, convert::memberNumber(app.playerInfoData, "play_stage", 1)); }

void StageSlot::remove(App& app) const {
    // Both go because ads_switch may have changed since show picked one.
    app.ads.remove(footer);
    app.ads.remove(icon);
}

}  // namespace game
