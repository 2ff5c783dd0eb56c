// The collection book's screen: four tabs, one page per rarity, the cards
// of the page three to a row in a list that scrolls, each owned card in a
// frame (its tap reports the card's id) and each other one behind a lock;
// a back zone (value "back") and the reward banner ("reward-ticket"). One
// view for the run; taps go out as {name "zukan_view-tapEventListener",
// value}. Tab taps are handled here and send nothing.
#pragma once

#include <memory>
#include <vector>

#include "Module/object/EventEmitter.h"
#include "View/reward_banner.h"
#include "platform/display.h"
#include "platform/widgets.h"

namespace game {

class App;

class ZukanView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "zukan_view-tapEventListener";
    static constexpr double kListTop = 210, kTabTop = 114;
    static constexpr double kCellWidth = 190, kCellHeight = 200;
    static constexpr double kColumnStep = 200, kRowStep = 230, kFirstColumn = 30;
    static constexpr double kCardScale = 0.35;

    explicit ZukanView(App& app);

    // Builds the screen on top of everything, shows page 1 and returns the
    // group; when it is already built, nothing (null).
    pf::ObjectPtr create();
    // Shows the page of rarity r, built from the player record as it is now,
    // from its top.
    void setContents(int rarity);
    // A new cell for card id: a lock, or the framed picture that reports id.
    pf::ObjectPtr createCard(int id);
    // Removes the screen and ends everything it started.
    void destroy();
    // Dispatches the tapped object's value; the tap goes no further.
    bool tapEventListener(pf::TouchEvent& event);
    // The reward banner's moves.
    void showReward() { banner_.showReward(); }
    void hideReward() { banner_.hideReward(); }
    RewardBanner& banner() { return banner_; }

    pf::ObjectPtr group;                     // null while not built
    std::shared_ptr<pf::ScrollView> scroll;  // the list
    pf::ObjectPtr contents;                  // the current page, inside the list
    pf::ObjectPtr bg_tab;                    // the group of the tab picture
    pf::ObjectPtr tabPicture;                // the current page's tab picture
    std::vector<pf::ObjectPtr> tab;          // the four tab zones
    pf::ObjectPtr back;                      // the back zone
    pf::ObjectPtr reward;                    // the reward banner's group
    int page = 0;                            // the rarity shown

private:
    App& app_;
    RewardBanner banner_;
};

}  // namespace game
