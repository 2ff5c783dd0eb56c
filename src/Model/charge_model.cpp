/*
 * Keeps the energy count in step with the player record: init reads it and adds what time away has
 * earned, and startTimer adds more while the game runs. Changes from the tick go through setNum,
 * which stores the count before it tells the listeners.
 */
#include "Model/charge_model.h"

#include <algorithm>
#include <cmath>

#include "App.h"
#include "Controller/playerInfo.h"
#include "Module/convert/convert.h"

namespace game {

ChargeModel::ChargeModel(App& app) : app_(app) {}

ChargeModel::~ChargeModel() {
    // The tick's callback holds this object's address, so it must not outlive it.
    if (tick) app_.runtime.cancel(tick);
}

void ChargeModel::store() { app_.playerInfo.set("obj", convert::numberValue(objNum)); }

void ChargeModel::init() {
    reload();
    const json& record = app_.playerInfoData;
    double elapsed = lastElapsed_;
    if (const json* since = convert::member(record, "recoveryTime")) {
        const auto at = convert::toNumber(*since);
        const double now = std::floor(app_.runtime.epochSeconds());
        elapsed = at ? now - at->get<double>() : 0;
        app_.playerInfo.set("recoveryTime", convert::numberValue(now));
    }
    lastElapsed_ = elapsed;
    // With 2 of 5 and 20 seconds away, floor(20 / 8) = 2 gives 4; 100 seconds would give 14, cut
    // to 5. A clock set back gives a negative time, which counts as 0.
    objNum = std::min(objLimit, objNum + std::floor(std::max(0.0, elapsed) / kRefillSeconds));
    store();
    dispatchEvent(json{{"name", "charge_model-init-finish"}, {"objNum", convert::numberValue(objNum)}});
    running = false;
}

void ChargeModel::reload() {
    const json& record = app_.playerInfoData;
    if (const json* limit = convert::member(record, "objLimit")) objLimit = convert::numberOr(*limit, objLimit).get<double>();
    objNum = convert::memberNumber(record, "obj", objLimit);
}

void ChargeModel::startTimer() {
    if (tick || running) return;
    running = true;
    tick = app_.runtime.performWithDelay(
        1000,
        [this](const pf::TimerEvent& e) {
            if (objNum < objLimit) {
                // Eight ticks of 1000 ms make one refill, the same pace as kRefillSeconds; the two
                // must change together.
                if (e.count % 8 == 0) add();
            } else {
                stopTimer();
                running = false;
            }
        },
        0);
}

void ChargeModel::setNum(double n) {
    objNum = n;
    store();
    dispatchEvent(json{{"name", "charge_model-startTimerListener-finish"}, {"objNum", convert::numberValue(objNum)}});
}

void ChargeModel::stopTimer() {
    if (!tick) return;
    app_.runtime.cancel(tick);
    tick = 0;
}

void ChargeModel::fullCharge() {
    objNum = objLimit > 0 ? objLimit : 20;
    store();
    dispatchEvent(json{{"name", "charge_model-fullCharge-finish"}, {"objNum", convert::numberValue(objNum)}});
}

}  // namespace game
