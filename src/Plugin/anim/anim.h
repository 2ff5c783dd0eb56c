// The tween helpers: endless looping animations for any display object.
//
//     app.anim.new_(button);                       // makes it animated
//     app.anim.punipuni(button, {.delay = 300});   // squash pulse
//     app.anim.updown(arrow);                      // bob 16 units down and back
//     app.anim.shake(item);                        // jitter to the lower right
//     app.anim.stopAnim(item);                     // ends every loop on it
//     app.anim.stopWith(scope, item);              // ... when the screen's scope ends
//
// Every step is a linear tween on the app's transitions; a step's
// completion starts the next one, so a loop runs until stopAnim. The tweens
// running on an object's loops are its trans list: a step joins it when it
// starts and leaves it when it completes, so the list stays short however
// long a loop runs.
//
// A loop also ends with its object: once the object is removed, no step is
// started on it again and its running step is dropped by the transitions,
// so the object is never touched after removal. Nothing is restored when a
// loop ends: the object keeps the scale and place it had.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/display.h"
#include "platform/transition.h"

namespace game {

class App;
class Scope;

struct PunipuniOptions {
    double xScale = 1.06;
    double yScale = 0.96;
    double delay = 1000;  // ms before every second squash
};

class Anim {
public:
    explicit Anim(App& app);

    // Makes object animated, with an empty trans list (emptied again when
    // called on an animated object; its loops go on). A null object is
    // ignored.
    void new_(const pf::ObjectPtr& object);
    bool isAnimated(const pf::ObjectPtr& object) const;

    // The loops; each needs an animated object, otherwise it throws
    // std::logic_error. On a removed object they (and stopAnim) do nothing.
    //
    // Squash pulse: 300 ms to (xScale, yScale), 300 ms back to (1, 1), again
    // and again; the 2nd, 4th, 6th, ... squash waits delay ms first. Logs
    // its options through print.
    void punipuni(const pf::ObjectPtr& object, const PunipuniOptions& options = {});
    // Bob: 300 ms to y0 + 16, 300 ms back to y0 (y0: y at the call).
    void updown(const pf::ObjectPtr& object);
    // Jitter: 40 ms to (x0 + a, y0 + b) with a, b drawn afresh from 0..10 for
    // each out step, 40 ms back to (x0, y0) (x0, y0: the place at the call).
    void shake(const pf::ObjectPtr& object);
    // Cancels every tween of the object's loops and empties trans.
    void stopAnim(const pf::ObjectPtr& object);
    // Ends the object's loops (stopAnim) when scope ends: a view that lives
    // for the whole run stops animating when its screen is left or purged.
    void stopWith(Scope& scope, const pf::ObjectPtr& object);

    // The object's trans list (empty for an object that is not animated).
    std::vector<pf::TweenId> trans(const pf::ObjectPtr& object) const;

private:
    struct Loop {
        pf::TweenId current = 0;
        int squashes = 0;  // punipuni: squash steps started so far
    };
    struct State {
        std::weak_ptr<pf::DisplayObject> object;
        std::vector<pf::TweenId> trans;
        std::vector<std::shared_ptr<Loop>> loops;
    };

    State* state(const pf::ObjectPtr& object);
    const State* state(const pf::ObjectPtr& object) const;
    State& animated(const pf::ObjectPtr& object);
    // Forgets objects that are gone or removed.
    void prune();
    using Next = std::function<void(const pf::ObjectPtr&, const std::shared_ptr<Loop>&)>;
    // Starts one step of loop on object; next runs when the step completes
    // while the object is still on its tree and the loop has not been stopped.
    void step(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop,
              pf::TweenOptions tween, Next next);

    void squash(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop,
                PunipuniOptions options);
    void down(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop, double y0);
    void out(const pf::ObjectPtr& object, const std::shared_ptr<Loop>& loop, double x0, double y0);

    App& app_;
    std::map<const pf::DisplayObject*, State> states_;
};

}  // namespace game
