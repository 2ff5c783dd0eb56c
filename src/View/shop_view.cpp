/*
 * Builds the shop overlay, fills it from the model's answers and turns taps into events. create
 * lays out the dim, frame, scroll view and back zone and starts listening to shop_model;
 * onModelEvent then passes the list answer to createContents and the purchase answer to
 * purchaseAlerts. Taps on back and on goods go through tapEventListener, which plays a sound and
 * dispatches but starts no purchase itself. destory stops the listening straight away, yet the
 * group lives on until finishClose, which runs when the fade ends or when create is called during
 * it.
 */
#include "View/shop_view.h"

#include <algorithm>
#include <stdexcept>

#include "App.h"
#include "Controller/sound.h"
#include "Model/shop_model.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"
#include "Module/print/Print.h"
#include "Module/vxutil/vxutil.h"
#include "platform/system_ui.h"

namespace game {

namespace {

constexpr double kPopMs = 300;
constexpr double kCloseMs = 300;
constexpr double kModalFadeMs = 200;
const pf::Color kBrown{84, 68, 64, 255};

// A field of a row as the text a cell shows; fallback when it is missing.
std::string textOf(const json& row, const char* key, const std::string& fallback) {
    const json* v = convert::member(row, key);
    return v ? vxutil::tostring(*v) : fallback;
}

}  // namespace

ShopView::ShopView(App& app) : app_(app), scope_(app) {
    // Made once and kept for the life of the view, because create and destory must add and remove
    // the same listener.
    modelHundler = makeListener([this](json& e) { onModelEvent(e); });
}

void ShopView::prepare(std::function<void()> callback) {
    app_.display.removeDisplayObject(app_.display.createImage(nullptr, app_.settings.urlBase + "/assets/reward.png"));
    // Set before the callback runs, so code in the callback already sees ready() as true.
    ready_ = true;
    if (callback) callback();
}

pf::ObjectPtr ShopView::create() {
    // A reopening while the last close still fades: that overlay goes now,
    // so this opening is not left without one.
    if (closing_) finishClose();
    if (group) return group;
    const double W = app_.W, H = app_.H;
    auto tap = [this](pf::TouchEvent& e) { return tapEventListener(e); };

    group = app_.screen.newGroup(nullptr);
    auto dim = app_.display.createRect(group, 0, 0, W, H);
    dim->setFillColor(0, 0, 0, 200);
    app_.display.swallowTaps(dim);

    // The dim stays outside popupGroup, so the pop-in and the closing fade change only the popup.
    // It goes on blocking what lies behind it until finishClose removes the whole group.
    popupGroup = app_.screen.newGroup(group.get());
    frame = app_.display.createCentredImage(popupGroup, app_.settings.ImgDir + "shop/popup.png", W / 2, H / 2);

    pf::ScrollViewOptions o;
    o.left = 0;
    o.top = kScrollTop;
    o.width = W;
    o.height = H - 2 * kScrollTop;
    o.hideBackground = true;
    o.hideScrollBar = true;
    o.horizontalScrollDisabled = true;
    scrollView = app_.widgets.newScrollView(o, popupGroup.get());
    contents = app_.screen.newGroup(nullptr);
    scrollView->insert(contents);

    // Measured from the frame's real height. With H 960 and a frame 800 high the bottom edge is at
    // 880, the zone's centre at 850, and the zone runs from 810 to 890, 10 past the frame.
    const double frameBottom = H / 2 + frame->height() / 2;
    back = zone(popupGroup, W / 2, frameBottom - kBackAboveBottom, kBackWidth, kBackHeight);
    back->setFillColor(0, 0, 255);
    back->fields["value"] = "back";
    back->addTap(tap);

    // Reached only when a new overlay is built, past the early return above, so calling create
    // again on an open shop does not register the listener twice.
    app_.shop_model.addEventListener(modelHundler);

    pf::TweenOptions pop = DisplayHelpers::popIn(popupGroup, 0.2, kPopMs);
    pop.onComplete = [this](const pf::ObjectPtr&) { dispatchEvent(json{{"name", "shop_view-create-finish"}}); };
    scope_.to(popupGroup, pop);
    return group;
}

void ShopView::destory() {
    if (group && !closing_) {
        // The modal belongs to this opening: a purchase that never gets an
        // answer must not leave it over the screen the shop returns to.
        removeModal();
        // Blocks a second fade when destory is called again, and tells create that the group it
        // finds is on its way out and must not be reused.
        closing_ = true;
        pf::TweenOptions fade;
        fade.time = kCloseMs;
        fade.easing = pf::Easing::InBack;
        fade.alpha = 0;
        fade.onComplete = [this](const pf::ObjectPtr&) { finishClose(); };
        scope_.to(popupGroup, fade);
    }
    // Done before the fade ends, so an answer that arrives while the shop is closing adds no cells
    // and shows no alert.
    app_.shop_model.removeEventListener(modelHundler);
}

void ShopView::finishClose() {
    closing_ = false;
    scope_.end();  // the fade, when it has not ended yet
    removeModal();
    app_.display.removeDisplayObject(group);
    // A null group is what lets create build again; null contents and scrollView make
    // createContents ignore an answer when no overlay stands.
    group = popupGroup = frame = contents = back = rewardCell = nullptr;
    scrollView = nullptr;
}

// Takes the centre of the zone, while createRect wants the left and top edges, hence the half
// sizes. isHitTestable keeps the rectangle tappable at whatever alpha HitTestAlha gives it.
pf::ObjectPtr ShopView::zone(const pf::ObjectPtr& parent, double cx, double cy, double w, double h) {
    auto z = app_.display.createRect(parent, cx - w / 2, cy - h / 2, w, h);
    z->isHitTestable = true;
    z->alpha = app_.switches.HitTestAlha;
    return z;
}

pf::ObjectPtr ShopView::text(const pf::ObjectPtr& parent, const std::string& s, double size, double width,
                             pf::TextAlign align) {
    auto t = app_.screen.newText(parent.get(), {.text = s, .left = 0, .top = 0, .width = width,
                                                .font = {pf::Font::Face::SystemBold, ""}, .fontSize = size,
                                                .align = align});
    t->setFillColor(kBrown.r, kBrown.g, kBrown.b);
    return t;
}

void ShopView::createContents(const json& answer) {
    if (!contents || !scrollView) return;
    double offset = 0;
    const json* reward = convert::member(answer, "reward");
    if (!app_.switches.isRewarded && !app_.switches.isDeveloped && reward) {
        rewardCell = createRewardCell(*reward, kCellStep);
        // Moves the products down one step to make room. Without a reward their centres are at
        // 220, 440, 660; with one, the reward cell takes 220 and the products begin at 440.
        offset = kCellStep;
    }
    if (const json* rows = convert::member(answer, "purchases"); rows && rows->is_array()) {
        double i = 1;
        for (const json& row : *rows) productCell(row, kCellStep * i++ + offset);
    }
    // Set once all the cells are in, since it depends on their total height: 640 of cells gives a
    // scroll height of 960, which leaves room below the last one.
    scrollView->setScrollHeight(contents->height() * 1.5);
    // The top edge of the cells at the top of the scroll view.
    contents->setReferencePoint(pf::ReferencePoint::TopLeft);
    contents->y = 0;
    scrollView->scrollToY(kScrollToY, 100);
}

pf::ObjectPtr ShopView::productCell(const json& row, double centreY) {
    auto cell = app_.screen.newGroup(contents.get());
    auto picture = app_.display.createImage(cell, app_.settings.ImgDir + "shop/cell.png", 0, 0);
    // A picture without a size would collapse the positions worked out from its height, so the
    // constants 600 x 200 stand in for both dimensions together.
    const bool sized = picture->width() > 0 && picture->height() > 0;
    const double cw = sized ? picture->width() : kCellWidth, ch = sized ? picture->height() : kCellHeight;
    auto tap = [this](pf::TouchEvent& e) { return tapEventListener(e); };

    const json* image = convert::member(row, "image");
    if (image && image->is_string()) app_.display.createCentredImage(cell, image->get<std::string>(), 70, 100);

    auto name = text(cell, textOf(row, "name", "商品"), 39);
    name->x = app_.W / 2 + 10;
    name->y = 42;

    auto detail = text(cell, textOf(row, "detail", "この商品はすばらしい。おかいどくだと"), 21, 400, pf::TextAlign::Left);
    detail->setReferencePoint(pf::ReferencePoint::TopLeft);
    detail->x = 135;
    detail->y = ch / 2 - 35;

    auto price = text(cell, textOf(row, "display_price", ""), 28);
    price->setFillColor(0, 0, 0);
    price->x = 300;
    price->y = ch - 38;

    // In a cell 200 high the zone's centre is at (450, 150), so it covers x 350 to 550 and y 110
    // to 190.
    auto buy = zone(cell, kBuyX, ch - kBuyAboveBottom, kBuyWidth, kBuyHeight);
    buy->setFillColor(0, 0, 255);
    buy->fields["value"] = "goods";
    // The whole product row travels with the tap, so a listener needs no lookup to know what was
    // chosen.
    buy->fields["params"] = row;
    buy->addTap(tap);

    // Its pivot at the centre of the cell picture.
    cell->x = app_.W / 2 - cw / 2;
    // Children are placed from the cell's top-left corner, so the cell moves up by half its
    // height: centre 220 and height 200 give y 120.
    cell->y = centreY - ch / 2;
    return cell;
}

pf::ObjectPtr ShopView::createRewardCell(const json& offer, double centreY) {
    // The list may arrive before prepare has been called. The banner is then requested here, and
    // ready_ keeps later reward cells from asking again.
    if (!ready_) prepare();
    auto cell = app_.screen.newGroup(contents.get());
    auto banner = app_.display.createImage(cell, app_.settings.urlBase + "/assets/reward.png", 0, 0);
    // The offer's parts are placed on the banner's box. A banner smaller
    // than a product cell (one still on its way has no size yet; the local
    // server's stand-in is a single pixel) would put them off the cell, so
    // the box is at least the product cell's.
    const double bw = std::max(banner->width(), kCellWidth), bh = std::max(banner->height(), kCellHeight);
    const double cy = bh / 2;

    auto name = text(cell, textOf(offer, "name", kRewardTitle), 30, 160, pf::TextAlign::Left);
    name->setReferencePoint(pf::ReferencePoint::TopLeft);
    name->x = 150;
    name->y = 80;

    const json* image = convert::member(offer, "image");
    if (image && image->is_string()) app_.display.createCentredImage(cell, image->get<std::string>(), 80, cy + 15);

    auto price = text(cell, textOf(offer, "price", "ねこ缶１個"), 27);
    // Scales the font so that the price comes out about 180 wide whatever its length: a text 270
    // wide at size 27 drops to 18, one 90 wide grows to 54. The check avoids dividing by zero.
    if (price->width() > 0) price->setFontSize(27 * 180 / price->width());
    price->x = 425;
    price->y = cy + bh / 4 - 50;

    // With the smallest box, 200 high, cy is 100: the price sits at y 100 and this zone's centre
    // at 160, covering 125 to 195.
    auto z = zone(cell, 430, cy + bh / 4 + 10, 200, 70);
    z->setFillColor(255, 0, 0);
    z->fields["params"] = offer;
    // Has its own handler instead of tapEventListener, so it plays no push sound and its event
    // carries neither value nor params.
    z->addTap([this](pf::TouchEvent& e) {
        const json params = e.target ? e.target->fields.value("params", json()) : json();
        if (const json* url = convert::member(params, "url"); url && url->is_string())
            app_.systemUI.openURL(url->get<std::string>());
        // Posted whether or not a link was opened. json::value throws on anything but an object,
        // hence the check; a missing product_id is passed on as null.
        app_.shop_model.reward(params.is_object() ? params.value("product_id", json()) : json());
        dispatchEvent(json{{"name", kTapEvent}});
        return true;
    });

    cell->x = app_.W / 2 - bw / 2;
    cell->y = centreY - bh / 2;
    return cell;
}

bool ShopView::tapEventListener(pf::TouchEvent& event) {
    app_.sound.play(app_.sound.push);
    const json& fields = event.target ? event.target->fields : json::object();
    json e = {{"name", kTapEvent}, {"value", fields.value("value", json())}};
    // Copied only when present: a goods tap carries its row, while the event for back has no
    // params key at all.
    if (fields.contains("params")) e["params"] = fields["params"];
    dispatchEvent(e);
    return true;
}

void ShopView::showLoadingModal() {
    if (modal_) return;
    const double W = app_.W, H = app_.H, cx = W / 2, cy = H / 2;
    // Inside group the modal is removed together with the overlay; without an overlay it stands
    // alone and goes only through removeModal.
    modal_ = group ? app_.screen.newGroup(group.get()) : app_.screen.newGroup(nullptr);
    // Takes no input: no listener, so taps go on to the shop beneath.
    auto cover = app_.display.createRect(modal_, 0, 0, W, H);
    cover->isVisible = false;

    auto box = app_.display.createRoundedRect(modal_, cx - 220, cy - 150, 440, 300, 8);
    box->setFillColor(0, 0, 0, 200);

    auto title = app_.screen.newText(modal_.get(), {.text = "購入処理中", .font = {pf::Font::Face::SystemBold, ""},
                                                    .fontSize = 36});
    title->x = cx;
    title->y = cy - 100;
    auto note = app_.screen.newText(
        modal_.get(),
        {.text = "処理中はアプリを閉じたり、電源を切ったりしないでください。購入が失敗する恐れがあります。",
         .width = W - 240, .fontSize = 24, .align = pf::TextAlign::Center});
    note->x = cx;
    note->y = cy + 80;

    // The spinner is placed by its top-left corner: subtracting half of its size, 25, centres it
    // at (cx, cy - 20), between the title and the note.
    spinner_ = app_.widgets.newSpinner(modal_.get(), cx - 25, cy - 20 - 25, 50);
    // A spinner that fails to start costs only the animation; the error is logged and the modal
    // still pops in.
    try {
        spinner_->start();
    } catch (const std::exception& err) {
        app_.print("error", err.what());
    }
    scope_.to(modal_, DisplayHelpers::popIn(modal_, 0.2, kPopMs));
}

void ShopView::closeLoadingModal() {
    // One purchase answer calls this twice, from purchaseAlerts and again at the end of
    // onModelEvent. modalFading_ turns the second call away, so there is one fade and one finish
    // event.
    if (!modal_ || modalFading_) return;
    modalFading_ = true;
    pf::TweenOptions fade;
    fade.time = kModalFadeMs;
    fade.easing = pf::Easing::InBack;
    fade.alpha = 0;
    fade.onComplete = [this](const pf::ObjectPtr&) {
        // Removed before the event goes out, so a listener finds hasLoadingModal() false and may
        // show a new modal at once.
        removeModal();
        dispatchEvent(json{{"name", "shop_view-hideModal-finish"}});
    };
    scope_.to(modal_, fade);
}

void ShopView::removeModal() {
    app_.display.removeSpinner(spinner_);
    app_.display.removeDisplayObject(modal_);
    modal_ = nullptr;
    // Reset here and not only at the end of the fade, because destory can remove a modal in
    // mid-fade; a flag left set would keep the next modal from ever closing.
    modalFading_ = false;
}

void ShopView::closeShopPopup() {}

void ShopView::shopPopupCloseBtn() {
    closeShopPopup();
    dispatchEvent(json{{"name", "store_view-closeShopPopup"}});
}

void ShopView::alert(const std::string& message) { app_.systemUI.showAlert("", message, {"OK"}); }

void ShopView::purchaseAlerts(const json& answer) {
    // An answer that is not an object leaves result and reason null. Null equals none of the
    // strings below, so it ends in the last branch with the failure alert.
    const json result = answer.is_object() ? answer.value("result", json()) : json();
    const json reason = answer.is_object() ? answer.value("reason", json()) : json();
    const bool popup = answer.is_object() && convert::member(answer, "remote_popup");
    if (result == "success" && !popup) {
        // a verified purchase: the scene has said what it delivered
    } else if (reason == "invalid status") {
        alert("購入に失敗しました");
    } else if (reason == "already purchased") {
        alert("既に購入済みです");
    } else {
        alert("購入に失敗しました");
    }
    closeShopPopup();
    closeLoadingModal();
}

void ShopView::onModelEvent(const json& event) {
    const std::string name = event.value("name", "");
    if (name == "store_model-getList") {
        // This is the modal held by lib, separate from modal_, which the call at the end of this
        // method closes.
        app_.lib.hideModal();
        createContents(event.value("res", json()));
    } else if (name == "store_model-purchaseEventListener") {
        purchaseAlerts(event.value("data", json()));
    } else if (name == "store_model-cancelledEventListener") {
        alert("購入がキャンセルされました");
    } else if (name == "store_model-failedEventListener" || name == "store_model-errorEventListener") {
        alert("購入に失敗しました");
    }
    closeLoadingModal();
}

}  // namespace game
