// The shop overlay's view, as far as start-up uses it: prepare puts the
// shop's reward banner picture (urlBase + "/assets/reward.png") into the
// image cache. (No control of the game opens the shop.)
#pragma once

#include <functional>

#include "Module/object/EventEmitter.h"

namespace game {

class App;

class ShopView : public EventEmitter {
public:
    explicit ShopView(App& app) : app_(app) {}
    // Creates the banner picture from its address and removes it at once
    // (the download into the image cache goes on), sets the ready flag,
    // then calls callback when given.
    void prepare(std::function<void()> callback = {});
    bool ready() const { return ready_; }

private:
    App& app_;
    bool ready_ = false;
};

}  // namespace game
