// The energy counter of the dice game, charge_model: a count (objNum) that
// refills by one every 8 seconds up to a limit (objLimit), kept in the
// player record's "obj" with its last refill time in "recoveryTime".
//
// Nothing in the game starts it: the dice scene and its screen listen to it
// and the scene calls stopTimer when it leaves, which finds no timer. Its
// events ("charge_model-init-finish", "charge_model-startTimerListener-
// finish", "charge_model-fullCharge-finish", each with objNum) change
// nothing on screen.
#pragma once

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class ChargeModel : public EventEmitter {
public:
    static constexpr double kRefillSeconds = 8;

    explicit ChargeModel(App& app);
    ~ChargeModel();
    ChargeModel(const ChargeModel&) = delete;
    ChargeModel& operator=(const ChargeModel&) = delete;

    // reload, the offline refill, the running flag off.
    void init();
    // objLimit from the record's objLimit when present; objNum from its obj,
    // or objLimit when absent.
    void reload();
    // Only when no tick is held and the counter is not running: an endless
    // 1000 ms tick that adds one every 8th tick below the limit and stops
    // at the limit.
    void startTimer();
    void add() { setNum(objNum + 1); }
    void setNum(double n);
    // Cancels the held tick and forgets it.
    void stopTimer();
    void pauseTimer() {}
    // objNum = objLimit (20 when the limit is unset).
    void fullCharge();

    double objLimit = 5;
    double objNum = 0;
    bool running = false;
    pf::TimerId tick = 0;  // the held tick event's timer; 0 when none

private:
    void store();

    App& app_;
    double lastElapsed_ = 0;  // the previous refill's elapsed seconds
};

}  // namespace game
