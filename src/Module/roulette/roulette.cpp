/*
 * Runs one prize wheel popup from the tap to the prize. A button tap becomes an event on the
 * module, whose owner answers with play(), stop() or remove(); stop() arms two chained timers, and
 * the second ends in settle(), which hands the wheel's rotation to the module's model. The two
 * public flags, is_playing and is_stoping, hold the state: still (false, true), spinning (true,
 * true), braking (true, false). show() must come first, since play() needs the body made there.
 */
#include "Module/roulette/roulette.h"

#include "App.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

Roulette::Roulette(App& app) : app_(app), model_(app) {}

std::shared_ptr<RouletteWheel> Roulette::new_() { return std::make_shared<RouletteWheel>(app_, *this); }

RouletteWheel::RouletteWheel(App& app, Roulette& module)
    : app_(app), module_(module), scope_(app), sceneScope_(app) {}

RouletteWheel::~RouletteWheel() { removeNow(); }

pf::ObjectPtr RouletteWheel::button(const pf::ObjectPtr& parent, const char* file, double x, double y,
                                    const char* value) {
    auto b = app_.display.createCentredImage(parent, std::string(kImages) + file, x, y);
    b->fields["value"] = value;
    // The module, not the wheel: a listener may end the wheel while it runs.
    b->addTap([&module = module_, v = std::string(value)](pf::TouchEvent&) {
        module.dispatchEvent(json{{"name", kTapEvent}, {"value", v}});
        return true;
    });
    return b;
}

pf::ObjectPtr RouletteWheel::show() {
    // After remove() nothing is built again: the result is the fading group, or null once it is
    // gone.
    if (group_ || removed_) return group_;
    const double W = app_.W, H = app_.H;
    app_.physics.start(0, 0);
    physicsStarted_ = true;

    group_ = app_.screen.newGroup(nullptr);
    auto black = app_.display.createRect(group_, 0, app_.screen.screen.visibleTop(), W, H);
    black->setFillColor(0, 0, 0);
    black->alpha = 0;
    app_.display.swallowTaps(black);

    auto effect = app_.screen.newGroup(group_.get());
    app_.display.createCentredImage(effect, std::string(kImages) + "popup.png", W / 2, H / 2);
    wheel_ = app_.display.createCentredImage(effect, std::string(kImages) + "wheel.png", W / 2, H / 2 - 10);
    const double wheelTop = wheel_->y - wheel_->height() / 2;
    app_.display.createCentredImage(effect, std::string(kImages) + "pointer.png", W / 2, wheelTop);
    start_ = button(effect, "start.png", W / 2, H - 220, "play");
    stop_ = button(effect, "stop.png", W / 2, H - 220, "stop");
    // Start and stop share one spot, so only one of them may be visible at a time.
    stop_->isVisible = false;
    close_ = button(effect, "close.png", W / 2, H - 80, "back");

    pf::BodyOptions body;
    body.type = pf::BodyOptions::Type::Dynamic;
    body.density = 1;
    body.friction = 0.3;
    body.bounce = 1;
    body.halfWidth = wheel_->width() / 2;
    body.halfHeight = wheel_->height() / 2;
    wheel_->rotation = 0;
    body_ = app_.physics.addBody(wheel_, body);

    // The effect group grows about the content's centre.
    scope_.to(black, {.time = 200, .easing = pf::Easing::OutBack, .alpha = 0.8});
    pf::TweenOptions grow = app_.display.popIn(effect, 0.2, 300);
    grow.onComplete = [this](const pf::ObjectPtr&) { dispatchEvent(json{{"name", "roulette-create-finish"}}); };
    scope_.to(effect, grow);
    return group_;
}

bool RouletteWheel::play() {
    // A second spin torque would break the zero sum that settle() relies on, so play() is refused
    // until the brake has finished.
    if (removed_ || body_ == 0 || is_playing || !is_stoping) return false;
    is_playing = true;
    app_.physics.applyTorque(body_, kSpinTorque);
    start_->isVisible = false;
    stop_->isVisible = true;
    return true;
}

bool RouletteWheel::stop() {
    if (removed_ || !is_playing || !is_stoping) return false;
    // Lowered before the timers are armed, so a second stop() cannot start another brake.
    is_stoping = false;
    brake();
    return true;
}

void RouletteWheel::brake() {
    // With 1000 to 2000 ms drawn for each step, the prize comes roughly 2 to 4 seconds after
    // stop().
    const int first = app_.runtime.randomInt(kBrakeDelayMin, kBrakeDelayMax);
    scope_.performWithDelay(first, [this](const pf::TimerEvent&) {
        // -10800000 + 6000000 leaves -4800000, which settle() takes off with the last torque.
        app_.physics.applyTorque(body_, kFirstBrakeTorque);
        const int second = app_.runtime.randomInt(kBrakeDelayMin, kBrakeDelayMax);
        // The sound cues have no wheel sound to end after `second`: the
        // brake goes on without one.
        scope_.performWithDelay(second, [this](const pf::TimerEvent&) { settle(); });
    });
}

void RouletteWheel::settle() {
    is_playing = false;
    is_stoping = true;
    app_.physics.applyTorque(body_, kLastBrakeTorque);
    start_->isVisible = true;
    stop_->isVisible = false;
    // Read at once, in the step of the last torque: the three torques add up
    // to zero, so the wheel rests where it stands now.
    RouletteModel& model = module_.model();
    model.publish(model.get(wheel_->rotation));
}

void RouletteWheel::endPhysics() {
    if (body_) app_.physics.removeBody(body_);
    // Clearing the id and the flag makes a second call do nothing, and play() refuses a wheel
    // without a body.
    body_ = 0;
    if (physicsStarted_) app_.physics.stop();
    physicsStarted_ = false;
}

void RouletteWheel::remove() {
    if (removed_) return;
    removed_ = true;
    scope_.end();
    endPhysics();
    if (!group_) return;
    // Through the scope, which may be used again: the wheel's end during the
    // fade cancels it and removes the popup at once.
    scope_.to(group_, {.time = 300, .alpha = 0, .onComplete = [this](const pf::ObjectPtr&) {
                           app_.display.removeDisplayObject(group_);
                           group_.reset();
                       }});
}

void RouletteWheel::removeNow() {
    // No early return on removed_: this must also cut short a fade that remove() has begun, whose
    // completion uses this wheel.
    removed_ = true;
    scope_.end();
    endPhysics();
    if (group_) app_.display.removeDisplayObject(group_);
    group_.reset();
}

void RouletteWheel::endWith(pf::Scene& scene) {
    // A scope of its own, because remove() ends scope_ while leaving the scene must still be
    // noticed during the fade.
    sceneScope_.endOn(scene, "exitScene");
    sceneScope_.onEnd([this] { removeNow(); });
}

}  // namespace game
