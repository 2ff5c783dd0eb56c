// The shop overlay's view: one for the run, built anew at each opening.
//
// create() lays over everything a black dim (it swallows taps and touches)
// and popupGroup: the frame "Images/shop/popup.png" centred on the content,
// a vertical scroll view (left 0, top 200, W x H - 400) holding the cells,
// and the back zone ("back"), 240 x 80 with its centre 30 above the frame's
// bottom edge. popupGroup pops in from scale 0.2 in 300 ms and then
// "shop_view-create-finish" goes out.
//
// The view listens to shop_model (modelHundler, added in create, after the
// scene's own listener, so on every event the scene acts first): the list
// answer fills the cells, the store's outcomes bring their alerts, and
// every event closes the purchase modal.
//
// Taps go out as {name "shop_view-tapEventListener", value, params}: "back",
// and "goods" with the product row as params. The reward cell opens its
// link and posts "incentive/reward.php" itself and sends no value.
//
// Events: "shop_view-tapEventListener", "shop_view-create-finish",
// "shop_view-hideModal-finish" (the purchase modal has gone).
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"
#include "platform/widgets.h"

namespace game {

using json = nlohmann::json;

class App;

class ShopView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "shop_view-tapEventListener";
    static constexpr double kScrollTop = 200;
    static constexpr double kCellStep = 220;  // one cell below the other
    static constexpr double kCellWidth = 600, kCellHeight = 200;  // "Images/shop/cell.png"
    static constexpr double kBackWidth = 240, kBackHeight = 80, kBackAboveBottom = 30;
    static constexpr double kBuyWidth = 200, kBuyHeight = 80, kBuyX = 450, kBuyAboveBottom = 50;
    static constexpr double kScrollToY = -350;
    // The reward offer's title when it has no name (the default is ours).
    static constexpr const char* kRewardTitle = "おすすめアプリ";

    explicit ShopView(App& app);

    // Creates the banner picture from its address and removes it at once
    // (the download into the image cache goes on), sets the ready flag,
    // then calls callback when given.
    void prepare(std::function<void()> callback = {});
    bool ready() const { return ready_; }

    // Builds the overlay when it is not built and returns its group; while
    // it is built, builds nothing and returns it. An overlay still fading
    // out from a close is removed at once and a new one built.
    pf::ObjectPtr create();
    // When built: the purchase modal goes at once, popupGroup fades to alpha
    // 0 in 300 ms (in-back) and then the whole overlay is removed. In every
    // case modelHundler leaves shop_model. (The name is the system's own.)
    void destory();
    // The cells of a "store/list.php" answer: the reward cell (when the
    // player is neither rewarded nor in the hidden-wall mode and the answer
    // has a reward), then one cell per product row.
    void createContents(const json& answer);
    // The purchase-in-progress modal; only when none exists (also while one
    // fades out). It takes no input: taps reach the shop beneath.
    void showLoadingModal();
    // Fades the modal out in 200 ms, then removes it and sends
    // "shop_view-hideModal-finish"; nothing when there is none.
    void closeLoadingModal();
    bool hasLoadingModal() const { return modal_ != nullptr; }
    // Plays push (silent), sends the tapped part's value and params, stops the tap.
    bool tapEventListener(pf::TouchEvent& event);
    // No shop popup is ever made: this does nothing while there is none.
    void closeShopPopup();
    // Would close the shop popup and send "store_view-closeShopPopup";
    // nothing calls it.
    void shopPopupCloseBtn();

    // The listener on shop_model.
    Listener modelHundler;

    pf::ObjectPtr group;  // null while the overlay is not built
    pf::ObjectPtr popupGroup, frame, contents, back;
    std::shared_ptr<pf::ScrollView> scrollView;
    pf::ObjectPtr rewardCell;  // null when the list has none
    // The modal's group and spinner (null when there is none).
    pf::ObjectPtr modal() const { return modal_; }
    std::shared_ptr<pf::Spinner> spinner() const { return spinner_; }

private:
    void onModelEvent(const json& event);
    void purchaseAlerts(const json& answer);
    void alert(const std::string& message);
    pf::ObjectPtr productCell(const json& row, double centreY);
    pf::ObjectPtr createRewardCell(const json& offer, double centreY);
    pf::ObjectPtr text(const pf::ObjectPtr& parent, const std::string& s, double size, double width = 0,
                       pf::TextAlign align = pf::TextAlign::Center);
    pf::ObjectPtr zone(const pf::ObjectPtr& parent, double cx, double cy, double w, double h);
    void removeModal();
    void finishClose();

    App& app_;
    bool ready_ = false;
    Scope scope_;              // the pop-ins, the scroll and the modal's fade
    bool closing_ = false;     // the overlay fades out after destory
    pf::ObjectPtr modal_;
    std::shared_ptr<pf::Spinner> spinner_;
    bool modalFading_ = false;
};

}  // namespace game
