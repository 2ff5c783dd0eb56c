/*
 * Shows pages from configured addresses in web views, together with stage objects such as dims,
 * frames and close buttons. init stores the addresses; prepare, show, remove and reveal check the
 * format name and route to that format's methods, which do nothing visible when it has no address.
 * Links tapped in a page come back through its URL listener, where the text of the address decides
 * between opening it outside and closing the ad. The interstitial runs in a cycle: a page is
 * parked off screen, shown, handed to closing_ for its fade, and then replaced by a newly parked
 * one.
 */
#include "Plugin/ads/quarnAds.h"

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

pf::TweenOptions tween(double ms, pf::Easing easing) {
    pf::TweenOptions t;
    t.time = ms;
    t.easing = easing;
    return t;
}

}  // namespace

QuarnAds::QuarnAds(App& app) : app_(app) {
    // Depends on the screen size, so it is set here and not in the struct's defaults; for a 640 x
    // 960 screen the page's centre is (320, 536).
    interstitial_.x = app_.W * 0.5;
    interstitial_.y = app_.H * 0.5 + 56;
}

QuarnAds::~QuarnAds() {
    // frameGroup is listed besides popupGroup because a prepared interstitial that was never shown
    // has its frame outside any popup.
    for (pf::ObjectPtr* o : {&interstitial_.view, &interstitial_.popupGroup, &interstitial_.frameGroup,
                             &closing_.view, &closing_.popup, &tobble_.view, &tobble_.group, &wall_.view,
                             &affiliate_.view, &affiliate_.group}) {
        removeObject(*o);
    }
}

// Takes the caller's pointer by reference and leaves it null. A null pointer or an object already
// removed is accepted, so callers need not check first. Web views have to go through systemUI,
// other objects through Display; the "webView" field tells them apart.
void QuarnAds::removeObject(pf::ObjectPtr& object) {
    if (!object) return;
    if (!object->removed()) {
        if (object->fields.contains("webView")) app_.systemUI.removeWebView(object);
        else pf::Display::remove(object);
    }
    object.reset();
}

void QuarnAds::checkFormat(const std::string& format) const {
    gameAssert(!format.empty(), "ads_typeを指定して下さい");
    gameAssert(format == "wall" || format == "affiliate" || format == "interstitial" || format == "tobble",
               "ads_typeが対応していません");
}

// No address means the format is switched off: the show methods and prepareInterstitial return
// quietly on nullopt.
std::optional<std::string> QuarnAds::address(const std::string& format) const {
    auto it = urls_.find(format);
    if (it == urls_.end()) return std::nullopt;
    return it->second;
}

void QuarnAds::dispatch(const std::string& format, const char* phase) {
    dispatchEvent(json{{"type", "quarnAds"}, {"name", format}, {"phase", phase}});
}

pf::ObjectPtr QuarnAds::webView(double cx, double cy, double width, double height, const std::string& url,
                                pf::UrlRequestListener listener) {
    // newWebView wants the top left corner while callers give the centre: 600 x 500 around (320,
    // 536) is created at (20, 286). Afterwards x and y are set to the centre, which is also what
    // later moves and tweens use.
    pf::ObjectPtr view = app_.systemUI.newWebView(cx - width / 2, cy - height / 2, width, height);
    view->x = cx;
    view->y = cy;
    // Installed before the request, so that no event of the first load is missed.
    app_.systemUI.setUrlListener(view, std::move(listener));
    app_.systemUI.request(view, url);
    return view;
}

// ------------------------------------------------------------ routing

void QuarnAds::init(const json& addresses) {
    // Unlike a merge, a second init drops the former addresses; entries that are not text are
    // skipped.
    urls_.clear();
    if (addresses.is_object()) {
        for (const auto& [format, url] : addresses.items())
            if (url.is_string()) urls_[format] = url.get<std::string>();
    }
    initialized = true;
    if (urls_.count("interstitial")) prepareInterstitial();
}

void QuarnAds::prepare(const std::string& format, PrepareCallback) {
    checkFormat(format);
    // The other formats load their page when shown, so for them only the name is checked.
    if (format == "interstitial") prepareInterstitial();
}

pf::ObjectPtr QuarnAds::show(const std::string& format, const json& options) {
    checkFormat(format);
    if (format == "wall") showVxWall(options);
    else if (format == "affiliate") showAffiliate(options);
    else if (format == "interstitial") showInterstitial(options);
    else showTobble(options);
    return nullptr;
}

void QuarnAds::remove(const std::string& format, const json&) {
    checkFormat(format);
    if (format == "interstitial") removeInterstitial();
    else if (format == "tobble") removeTobble();
}

void QuarnAds::reveal(const std::string& format, const json&) {
    checkFormat(format);
    if (format == "tobble") revealTobble();
}

void QuarnAds::unreveal(const std::string& format) {
    checkFormat(format);
    if (format == "tobble") unrevealTobble();
}

// ------------------------------------------------------------ wall

void QuarnAds::showVxWall(const json& options) {
    const auto url = address("wall");
    if (!url) return;
    const double W = app_.W, H = app_.H;
    const json direction = options.is_object() ? options.value("direction", json("right")) : json("right");
    // The start is the page's centre, one screen away from its resting place: with W = 640 and H =
    // 960, "right" starts at (960, 480), its left edge just touching the screen's right edge. An
    // unknown direction counts as "right".
    pf::Point start{1.5 * W, H / 2};
    if (direction == "left") start = {-W / 2, H / 2};
    else if (direction == "top") start = {W / 2, -H / 2};
    else if (direction == "bottom") start = {1.5 * W, 1.5 * H};

    // Each wall's links act on that wall, so an older one stays closable.
    auto self = std::make_shared<std::weak_ptr<pf::DisplayObject>>();
    // The listener needs the view that webView has yet to return, so it shares a slot filled in
    // afterwards. The slot holds a weak pointer because a strong one would let the view's listener
    // keep the view alive. Until it is filled, lock() gives null and events are ignored.
    pf::ObjectPtr view = webView(start.x, start.y, W, H, *url, [this, self, start](const pf::UrlRequestEvent& e) {
        auto v = self->lock();
        if (!v || e.type != "link") return;
        // "store" is tested first, so an address containing both words opens outside and takes the
        // wall away without a slide.
        if (contains(e.url, "store")) {
            app_.systemUI.openURL(e.url);
            closeWall(v, false, start);
        } else if (contains(e.url, "close")) {
            closeWall(v, true, start);
        }
    });
    *self = view;
    view->fields["hasBackground"] = true;
    // Remembers only the newest wall; older ones are reached through their own listeners.
    wall_ = Wall{view, start};
    pf::TweenOptions t = tween(kWallSlideMs, pf::Easing::InQuad);
    t.x = W / 2;
    t.y = H / 2;
    app_.transitions.to(view, t);
    dispatch("wall", "showed");
}

void QuarnAds::closeWall(const pf::ObjectPtr& view, bool slide, pf::Point start) {
    // The mark sits on the view, not in wall_, so each wall closes once. A second tap on "close"
    // during the 200 ms slide would otherwise report "closed" twice.
    if (view->fields.contains("closing")) return;
    view->fields["closing"] = true;
    auto finish = [this](const pf::ObjectPtr& v) {
        app_.systemUI.removeWebView(v);
        // A newer wall may have taken the record meanwhile, and it must stay there.
        if (wall_.view == v) wall_.view.reset();
        dispatch("wall", "closed");
    };
    if (!slide) {
        // The wall may still be sliding in; its tween has to end before the view is removed.
        app_.transitions.cancel(view);
        finish(view);
        return;
    }
    pf::TweenOptions t = tween(kWallSlideMs, pf::Easing::InQuad);
    t.x = start.x;
    t.y = start.y;
    t.onComplete = finish;
    app_.transitions.to(view, t);
}

// ------------------------------------------------------------ affiliate

void QuarnAds::showAffiliate(const json& options) {
    const auto url = address("affiliate");
    if (!url) return;
    const double W = app_.W, H = app_.H;
    // The defaults put the page's top at H/2 + 50 - (H - 200)/2 = 150 on any screen height, which
    // leaves the strip above it for the close button at height 60.
    const double cx = convert::memberNumber(options, "x").value_or(W / 2), cy = convert::memberNumber(options, "y").value_or(H / 2 + 50);
    const double width = convert::memberNumber(options, "width").value_or(W - 100);
    const double height = convert::memberNumber(options, "height").value_or(H - 200);

    Affiliate a;
    a.group = app_.screen.newGroup();
    a.dim = app_.display.createRect(a.group, 0, 0, W, H);
    a.dim->setFillColor(0, 0, 0, 220);
    a.dim->alpha = 0;
    PushImageOptions close;
    close.image = "Plugin/ads/Images/closeIcon.png";
    close.focusX = W - 90;
    close.focusY = 60;
    close.group = a.group;
    close.action = [this] { removeAffiliate(); };
    a.closeButton = app_.btn.newPushImage(close);
    auto self = std::make_shared<std::weak_ptr<pf::DisplayObject>>();
    a.view = webView(cx, cy, width, height, *url, [this, self](const pf::UrlRequestEvent& e) {
        auto v = self->lock();
        // A page that has been replaced no longer matches affiliate_.view, so its late links
        // cannot close the new one.
        if (!v || e.type != "link" || v != affiliate_.view) return;
        if (contains(e.url, "product")) {
            app_.systemUI.openURL(e.url);
            removeAffiliate();
        } else if (contains(e.url, "close")) {
            removeAffiliate();
        }
    });
    *self = a.view;
    a.view->fields["hasBackground"] = false;
    // A second affiliate page replaces the first.
    removeObject(affiliate_.view);
    // The old page goes only now that the new one is complete, and before affiliate_ is
    // overwritten, since that record holds the pointers needed to remove it.
    removeObject(affiliate_.group);
    affiliate_ = a;

    a.view->xScale = a.view->yScale = 0.1;
    pf::TweenOptions grow = tween(kAffiliateMs, pf::Easing::OutBack);
    grow.xScale = grow.yScale = 1;
    app_.transitions.to(a.view, grow);
    pf::TweenOptions fade = tween(kAffiliateMs, pf::Easing::Linear);
    fade.alpha = 1;
    app_.transitions.to(a.dim, fade);
    dispatch("affiliate", "showed");
}

void QuarnAds::removeAffiliate() {
    // The closing flag makes a second tap during the shrink harmless and keeps "closed" to one
    // event per page.
    if (!affiliate_.group || affiliate_.closing) return;
    affiliate_.closing = true;
    pf::ObjectPtr group = affiliate_.group, view = affiliate_.view;
    pf::TweenOptions shrink = tween(kAffiliateMs, pf::Easing::InBack);
    shrink.xScale = shrink.yScale = 0.1;
    // Group and view are captured by value because affiliate_ may hold another page by the time
    // the shrink ends; the record is cleared only if it still holds this one. The dim's fade needs
    // no callback of its own, as it takes the same 230 ms and the group is removed here.
    shrink.onComplete = [this, group, view](const pf::ObjectPtr&) {
        app_.systemUI.removeWebView(view);
        pf::Display::remove(group);
        if (affiliate_.group == group) affiliate_ = Affiliate{};
    };
    app_.transitions.to(view, shrink);
    pf::TweenOptions fade = tween(kAffiliateMs, pf::Easing::Linear);
    fade.alpha = 0;
    app_.transitions.to(affiliate_.dim, fade);
    // Sent as the shrink starts, not when the page is gone.
    dispatch("affiliate", "closed");
}

// ------------------------------------------------------------ interstitial

void QuarnAds::prepareInterstitial() {
    const auto url = address("interstitial");
    if (!url) return;
    // The shown one is replaced by its own close, which prepares the next.
    if (is_shown_interstitial) return;
    Interstitial& s = interstitial_;
    removeObject(s.frameGroup);
    s.frameGroup = app_.screen.newGroup();
    s.frameGroup->isVisible = false;
    s.prepared = true;
    // Only the newest parked page is kept.
    removeObject(s.view);
    auto self = std::make_shared<std::weak_ptr<pf::DisplayObject>>();
    // Parked with its centre at 2 * W: for W = 640, a 600 wide page begins at 980, beyond the
    // right edge. It would reach into the screen only if wider than 2 * W.
    s.view = webView(2 * app_.W, s.y, s.width, s.height, *url, [this, self](const pf::UrlRequestEvent& e) {
        auto v = self->lock();
        // Closing resets interstitial_.view, so links tapped on a page that is fading out are
        // ignored.
        if (!v || e.type != "link" || v != interstitial_.view) return;
        // Addresses without "html#" lead elsewhere: they open outside and close the ad. Within the
        // page, "page.html#close" closes it and "page.html#top" does nothing.
        if (!contains(e.url, "html#")) {
            app_.systemUI.openURL(e.url);
            removeInterstitial();
        } else if (contains(e.url, "close")) {
            removeInterstitial();
        }
    });
    *self = s.view;
    s.view->fields["hasBackground"] = app_.device.environment == "simulator";
}

void QuarnAds::showInterstitial(const json& options) {
    if (is_shown_interstitial || !address("interstitial")) return;
    // A show during the last close's fade ends that fade at once, so the
    // page to show is a fresh one and not the one fading away.
    if (closing_.popup) finishInterstitialClose();
    Interstitial& s = interstitial_;
    // The old size is kept to see whether the parked page still fits. A new position is simply
    // applied below, but a new size needs a new web view: width 500 after a page prepared at 600
    // loads it again, and later shows reuse the 500.
    const double oldW = s.width, oldH = s.height;
    if (auto v = convert::memberNumber(options, "x")) s.x = *v;
    if (auto v = convert::memberNumber(options, "y")) s.y = *v;
    if (auto v = convert::memberNumber(options, "width")) s.width = *v;
    if (auto v = convert::memberNumber(options, "height")) s.height = *v;
    // Has to come before is_shown_interstitial is set, because prepareInterstitial returns at once
    // while that flag is true.
    if (!s.prepared || !s.view || s.view->removed() || s.width != oldW || s.height != oldH) prepareInterstitial();
    is_shown_interstitial = true;

    const double W = app_.W, H = app_.H;
    removeObject(s.popupGroup);
    s.popupGroup = app_.screen.newGroup();
    s.dim = app_.display.createRect(s.popupGroup, 0, 0, W, H);
    s.dim->setFillColor(0, 0, 0, 200);
    s.dim->alpha = 0;
    // The dim starts at alpha 0 and must catch taps and touches from the first moment, so that
    // they do not reach the game beneath.
    s.dim->isHitTestable = true;
    s.dim->addEventListener("tap", Lib::returnTrueListener());
    s.dim->addEventListener("touch", Lib::returnTrueListener());

    s.view->x = s.x;
    s.view->y = s.y + (app_.device.platformName == "Android" ? 10 : 0);

    // Inserted after the dim, so the frame is drawn above it.
    s.popupGroup->insert(s.frameGroup);
    s.frameGroup->isVisible = true;
    pf::ObjectPtr frame = app_.display.createImage(s.frameGroup, app_.settings.ImgDir + "ads/popup.jpg");
    // A frame picture that cannot be read still gets its close strip where
    // the picture's bottom would be.
    const double frameH = frame->boxHeight > 0 ? frame->boxHeight : 780;
    frame->x = W / 2;
    frame->y = H / 2;
    // With H = 960 and a 780 high picture the bottom is 870, and the close strip covers 790 to
    // 870. The strip belongs to frameGroup, so it scales along with the picture.
    const double bottom = H / 2 + frameH / 2;
    s.closeStrip = app_.display.createRect(s.frameGroup, W / 2 - 300, bottom - 80, 600, 80);
    s.closeStrip->setFillColor(255, 0, 0);
    s.closeStrip->alpha = app_.switches.HitTestAlha;
    s.closeStrip->isHitTestable = true;
    s.closeStrip->addTap([this](pf::TouchEvent&) { return removeInterstitial(); });

    // Makes the frame grow from its middle. The page is a separate view, already in place at full
    // size while the frame grows.
    s.frameGroup->setReferencePoint(pf::ReferencePoint::Center);
    s.frameGroup->xScale = s.frameGroup->yScale = 0.1;
    pf::TweenOptions grow = tween(kInterstitialGrowMs, pf::Easing::OutBack);
    grow.xScale = grow.yScale = 1;
    pf::ObjectPtr popup = s.popupGroup;
    grow.onComplete = [this, popup](const pf::ObjectPtr&) {
        // A popup closed within the 100 ms of growing is no longer the current one, so its
        // "showed" is not sent.
        if (interstitial_.popupGroup == popup) dispatch("interstitial", "showed");
    };
    app_.transitions.to(s.frameGroup, grow);
    pf::TweenOptions fade = tween(kInterstitialGrowMs, pf::Easing::Linear);
    fade.alpha = 1;
    app_.transitions.to(s.dim, fade);
}

// Starts the fade and returns at once; finishInterstitialClose does the removal later. Without a
// popup on screen it only clears the flag and reports "closed". The result is true in either case,
// which is also the close strip's answer to its tap.
bool QuarnAds::removeInterstitial() {
    Interstitial& s = interstitial_;
    if (s.popupGroup && !s.popupGroup->removed()) {
        app_.sound.play(app_.sound.push);
        // The shown popup and page now belong to the fade; the record is
        // free for the next preparation.
        closing_ = ClosingInterstitial{s.popupGroup, s.view};
        s.popupGroup.reset();
        s.frameGroup.reset();
        s.dim.reset();
        s.closeStrip.reset();
        s.view.reset();
        pf::TweenOptions fade = tween(kInterstitialFadeMs, pf::Easing::InBack);
        fade.alpha = 0;
        pf::ObjectPtr popup = closing_.popup;
        fade.onComplete = [this, popup](const pf::ObjectPtr&) {
            // If a show has already ended this fade, closing_ holds another popup or none, and the
            // callback leaves it alone.
            if (closing_.popup == popup) finishInterstitialClose();
        };
        app_.transitions.to(popup, fade);
        if (closing_.view) {
            pf::TweenOptions viewFade = tween(kInterstitialFadeMs, pf::Easing::InBack);
            viewFade.alpha = 0;
            app_.transitions.to(closing_.view, viewFade);
        }
    }
    is_shown_interstitial = false;
    dispatch("interstitial", "closed");
    return true;
}

// Ends a close: takes away what the fade faded, then prepares the next page.
void QuarnAds::finishInterstitialClose() {
    // Moved to a local and cleared first, so a fade callback arriving from here on finds nothing
    // to finish.
    ClosingInterstitial c = std::move(closing_);
    closing_ = ClosingInterstitial{};
    // When a show calls this early the fades are still running, and they must stop before their
    // objects are removed.
    if (c.popup) app_.transitions.cancel(c.popup);
    if (c.view) app_.transitions.cancel(c.view);
    removeObject(c.view);
    removeObject(c.popup);
    // The spent page no longer counts as prepared. The preparation then works because
    // removeInterstitial has already cleared is_shown_interstitial.
    interstitial_.prepared = false;
    prepareInterstitial();
}

// ------------------------------------------------------------ tobble

void QuarnAds::showTobble(const json& options) {
    const auto url = address("tobble");
    if (is_shown_tobble || !url) return;
    is_shown_tobble = true;
    Tobble& t = tobble_;
    if (options.is_object()) {
        if (auto v = convert::memberNumber(options, "x")) t.x = *v;
        if (auto v = convert::memberNumber(options, "y")) t.y = *v;
        // Read after x and y because the frame follows the page unless placed itself: x = 200
        // alone puts it at 235. Without bg_x and bg_y the frame is placed anew for each options
        // object, while the page's own values persist from earlier shows.
        t.bg_x = convert::memberNumber(options, "bg_x").value_or(t.x + 35);
        t.bg_y = convert::memberNumber(options, "bg_y").value_or(t.y);
        if (auto v = convert::memberNumber(options, "width")) t.width = *v;
        if (auto v = convert::memberNumber(options, "height")) t.height = *v;
    }
    removeObject(t.view);
    removeObject(t.group);
    t.group = app_.screen.newGroup();
    t.frame = app_.display.createImage(t.group, app_.settings.ImgDir + "ads/ads.png");
    t.frame->x = t.bg_x;
    t.frame->y = t.bg_y;
    t.view = webView(t.x, t.y, t.width, t.height, *url, [this](const pf::UrlRequestEvent& e) {
        // There is no close link here: outside links open and the page stays up until
        // removeTobble.
        if (e.type == "link" && !contains(e.url, "html#")) app_.systemUI.openURL(e.url);
    });
    t.view->fields["hasBackground"] = app_.device.environment == "simulator";
    dispatch("tobble", "showed");
}

bool QuarnAds::removeTobble() {
    removeObject(tobble_.view);
    removeObject(tobble_.group);
    // The frame picture went with its group, so only the pointer is left to drop.
    tobble_.frame.reset();
    is_shown_tobble = false;
    dispatch("tobble", "closed");
    return true;
}

void QuarnAds::unrevealTobble() {
    if (!is_shown_tobble || !tobble_.view) return;
    // Moves only the page off screen; the picture frame stays. The view is kept, so revealing it
    // needs no new load, and tobble_.x and y still hold the place to return to.
    tobble_.view->x = 2 * app_.W;
    tobble_.view->y = 2 * app_.H;
}

void QuarnAds::revealTobble() {
    if (!is_shown_tobble || !tobble_.view) return;
    tobble_.view->x = tobble_.x;
    tobble_.view->y = tobble_.y;
}

}  // namespace game
