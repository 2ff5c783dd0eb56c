// The prize wheel popup: a wheel picture on a physics body, spun by one
// torque and braked in two steps by opposite torques after random delays;
// the sector under the pointer decides the prize (roulette_model.h).
//
//     Roulette roulette(app);                   // the module: hears every wheel's taps
//     auto wheel = roulette.new_();
//     wheel->show();                            // the popup on top of everything
//     roulette.addEventListener(...)            // "roulette-tapEventListener", value
//                                               // "play", "stop" or "back": the owner
//                                               // answers with play(), stop(), remove()
//
// The wheel picture ("Module/roulette/Images/wheel.png"), as drawn at
// rotation 0 with the pointer at its top: twelve sectors of 30 degrees,
// sector 1 from straight up (12 o'clock) to 30 degrees clockwise of it
// (1 o'clock), then sectors 2, 3, ... 12 going on clockwise, so sector 12
// ends at 12 o'clock. The spin's torque is negative, so the wheel turns
// anticlockwise on screen and its rotation runs negative: at rotation -r
// the picture's point r degrees clockwise of its top stands under the
// pointer, which is the sector rule's |rotation| (sector boundaries belong
// to the sector clockwise of them).
//
// Lifetimes: the physics world runs from show() to remove() (or the
// wheel's end). The brake's timers, the popup's tweens and the body end
// with the wheel: remove(), the wheel's destruction, or the exit of the
// scene given to endWith() ends them, and a prize not yet read is then never
// granted. The module must outlive its wheels.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "Module/roulette/roulette_model.h"
#include "platform/display.h"
#include "platform/physics.h"

namespace game {

using json = nlohmann::json;

class App;
class Roulette;

class RouletteWheel : public EventEmitter {
public:
    static constexpr const char* kImages = "Module/roulette/Images/";
    // The module's event for a tap on a button, with its `value`.
    static constexpr const char* kTapEvent = "roulette-tapEventListener";
    static constexpr double kSpinTorque = -10800000;
    static constexpr double kFirstBrakeTorque = 6000000;
    static constexpr double kLastBrakeTorque = 4800000;
    static constexpr int kBrakeDelayMin = 1000, kBrakeDelayMax = 2000;  // ms, each of the two

    RouletteWheel(App& app, Roulette& module);
    ~RouletteWheel() override;

    // Starts the physics world (no gravity) and builds the popup on top of
    // everything; returns its group. Then "roulette-create-finish" on this
    // wheel once the popup has grown. A second call returns the same group.
    pf::ObjectPtr show();
    // Spins the wheel when it is still and shown: true when it did.
    bool play();
    // Starts the two-step brake while the wheel spins and is not braking:
    // true when it did.
    bool stop();
    // Ends the physics world and every step, timer and tween of the wheel;
    // the popup fades out in 300 ms and goes. Harmless twice.
    void remove();
    // Removes the wheel at once (no fade) when scene is left.
    void endWith(pf::Scene& scene);

    bool is_playing = false;
    bool is_stoping = true;

    // For tests and screenshots.
    pf::ObjectPtr group() const { return group_; }
    pf::ObjectPtr wheel() const { return wheel_; }
    pf::ObjectPtr startButton() const { return start_; }
    pf::ObjectPtr stopButton() const { return stop_; }
    pf::ObjectPtr closeButton() const { return close_; }
    pf::BodyId body() const { return body_; }
    bool removed() const { return removed_; }

private:
    void brake();
    void settle();
    void endPhysics();
    void removeNow();
    pf::ObjectPtr button(const pf::ObjectPtr& parent, const char* file, double x, double y, const char* value);

    App& app_;
    Roulette& module_;
    pf::ObjectPtr group_, wheel_, start_, stop_, close_;
    pf::BodyId body_ = 0;
    bool physicsStarted_ = false;
    bool removed_ = false;
    Scope scope_;
    Scope sceneScope_;  // last: it ends first, while the rest still stands
};

// The module: makes wheels and hears their taps. Holds the prize model.
class Roulette : public EventEmitter {
public:
    explicit Roulette(App& app);
    std::shared_ptr<RouletteWheel> new_();
    RouletteModel& model() { return model_; }

private:
    App& app_;
    RouletteModel model_;
};

}  // namespace game
