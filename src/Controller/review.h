// The review-request popup: a dim layer, a picture, a close button and a
// review zone over everything on the stage. prepare preloads its picture;
// show pops it in (the dim layer fading in, the rest growing from 0.1 over
// 300 ms with out-back easing); remove fades it out.
//
// Events: "review-show" when the pop-in has finished, "review-remove",
// "review-tapEventListener" with value "close" or "review".
#pragma once

#include <functional>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"
#include "platform/transition.h"

namespace game {

class App;

class Review : public EventEmitter {
public:
    static constexpr double kPopInMs = 300;
    static constexpr double kGrowFrom = 0.1;
    static constexpr double kFadeOutMs = 230;

    explicit Review(App& app);
    ~Review() override;

    // Loads ImgDir + "review.jpg" once and removes it at once, sets the
    // ready flag, then calls callback when given.
    void prepare(std::function<void()> callback = {});
    bool ready() const { return ready_; }
    // Pops the popup in unless one is shown or the server switches
    // (isRewarded, isDeveloped) keep it away; prepares first when needed.
    void show();
    // Fades the shown popup out and dispatches "review-remove"; true always.
    bool remove();

    // The shown popup's group and parts (null while none is shown).
    const pf::ObjectPtr& group() const { return group_; }
    const pf::ObjectPtr& effect() const { return effect_; }
    const pf::ObjectPtr& closeButton() const { return close_; }
    const pf::ObjectPtr& reviewZone() const { return zone_; }

private:
    void tapped(const char* value);

    App& app_;
    bool ready_ = false;
    pf::ObjectPtr group_, dim_, effect_, close_, zone_;
    std::vector<pf::TweenId> tweens_;
};

}  // namespace game
