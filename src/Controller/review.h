// The review-request popup, as far as start-up uses it: prepare preloads
// its picture and marks it ready. (Nothing in the game shows it.)
#pragma once

#include <functional>

#include "Module/object/EventEmitter.h"

namespace game {

class App;

class Review : public EventEmitter {
public:
    explicit Review(App& app) : app_(app) {}
    // Loads ImgDir + "review.jpg" once and removes it at once, sets the
    // ready flag, then calls callback when given.
    void prepare(std::function<void()> callback = {});
    bool ready() const { return ready_; }

private:
    App& app_;
    bool ready_ = false;
};

}  // namespace game
