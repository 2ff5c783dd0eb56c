/*
 * Keeps one record per slot, with page address, shown flag and web view, and turns show calls into
 * native web views. show works out a box and goes to finishShow at once when the address is known;
 * otherwise the request waits in pending_ until prepare finds one. Requests made by a view come to
 * handleUrlRequest, which lets them pass, closes the wall, or opens the browser and calls show
 * again. wallFlag_ links the two, since finishShow makes views for the ad host's pages while it is
 * set. Rewarded video uses no view: it leaves through the browser and returns as an
 * applicationOpen event.
 */
#include "Plugin/ads/webviewAds.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <regex>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/vxutil/vxutil.h"
#include "platform/crypto.h"

namespace game {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The host of an absolute address ("http://host:port/path" -> "host").
std::string hostOf(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    auto start = scheme + 3;
    auto end = url.find_first_of(":/?#", start);
    return lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// The letters and digits after key ("solt=") in url; empty when none.
std::string valueAfter(const std::string& url, const std::string& key) {
    std::smatch m;
    // key goes into the pattern unescaped, so it must hold no regex metacharacters. The value ends
    // at the first other character: "solt=ab1&hash=9f" gives "ab1" for "solt=".
    const std::regex re(key + "([A-Za-z0-9]+)");
    if (std::regex_search(url, m, re)) return m[1].str();
    return "";
}

}  // namespace

WebviewAds::WebviewAds(App& app) : app_(app) {
    // The listener captures this, so the destructor has to take it off appEvents.
    openListener_ = pf::makeSystemEventListener([this](const pf::SystemEvent& e) { onSystemEvent(e); });
    app_.appEvents.addListener(openListener_);
}

WebviewAds::~WebviewAds() {
    app_.appEvents.removeListener(openListener_);
    for (auto& [name, slot] : slots_) {
        if (slot.view) app_.systemUI.removeWebView(slot.view);
    }
}

void WebviewAds::init(const json& addresses) {
    slots_.clear();
    if (addresses.is_object()) {
        for (const auto& [slot, address] : addresses.items()) {
            if (address.is_string()) slots_[slot].url = address.get<std::string>();
        }
    }
    initialized = true;
}

void WebviewAds::prepare(const std::string& slot, PrepareCallback) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定してください");
    auto it = slots_.find(slot);
    // A record alone is not enough: show creates one without an address.
    const bool known = it != slots_.end() && it->second.url;
    const char* outcome = known ? "prepared" : "fail";
    dispatchEvent(json{{"name", "webviewAds"}, {"response", outcome}, {"phase", outcome}, {"ads_type", slot}});
    if (!known) return;
    // A show that waited for the page address goes on now.
    auto wait = pending_.find(slot);
    if (wait == pending_.end()) return;
    // Moved out and erased before finishShow, so a waiting show is carried out once and finishShow
    // works on data no longer in the map.
    Pending p = std::move(wait->second);
    pending_.erase(wait);
    finishShow(slot, p.box, p.options);
}

// Starts from the slot's default and lets the options replace single values. With W 640 and H
// 1136, "icon" sits at y 578 and "footer" at y 1036. Another slot name starts with an empty box,
// so its options must give all four values.
WebviewAds::Box WebviewAds::boxFor(const std::string& slot, const json& options) const {
    Box box;
    const double W = app_.W, H = app_.H;
    if (slot == "icon") box = {0, H / 2 + 10, W, 120};
    else if (slot == "header") box = {0, 0, W, 100};
    else if (slot == "footer") box = {0, H - 100, W, 100};
    else if (slot == "wall" || slot == "interstitial") box = {0, 0, W, H};
    if (auto v = convert::memberNumber(options, "x")) box.x = v;
    if (auto v = convert::memberNumber(options, "y")) box.y = v;
    if (auto v = convert::memberNumber(options, "width")) box.width = v;
    if (auto v = convert::memberNumber(options, "height")) box.height = v;
    return box;
}

pf::ObjectPtr WebviewAds::show(const std::string& slot, const json& options) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    const Box box = boxFor(slot, options);
    // Kept for the rebuild after a tapped link, which calls show with these options again. A show
    // without an options object leaves the earlier ones in place.
    if (options.is_object()) option[slot] = options;
    Slot& record = slots_[slot];
    record.isVisible = true;
    if (record.url) return finishShow(slot, box, options);
    // No page yet: the show waits for this slot's "prepared".
    pending_[slot] = Pending{box, options};
    // With no address this dispatches "fail" and the pending entry stays until a later prepare
    // finds one.
    prepare(slot);
    return nullptr;
}

pf::ObjectPtr WebviewAds::finishShow(const std::string& slot, const Box& box, const json& options) {
    Slot& record = slots_[slot];
    if (!record.isVisible || !record.url) return nullptr;
    const std::string address = *record.url;
    // Must come before the box check: this slot has no default box and would throw there, though
    // it needs none.
    if (slot == "rewardedVideo") {
        showRewardedVideo(address);
        return nullptr;
    }
    // The members are optionals, so this tests presence: the header's x 0 and y 0 pass.
    gameAssert(box.x && box.y && box.width && box.height, "ERROR : 座標、サイズが指定されていません");

    // A page of the AppliPromotion ad host shows only while its wall is open.
    bool visible = record.isVisible;
    // When this hides the page, a view the slot already has is left alone and returned below;
    // without one the result is null.
    if (onAdHost(address) && !wallFlag_) visible = false;
    if (visible) {
        // One view per slot: a show of a slot already up replaces its view.
        removeView(record);
        pf::ObjectPtr view = app_.systemUI.newWebView(*box.x, *box.y, *box.width, *box.height);
        view->fields["ads_type"] = slot;
        view->fields["hasBackground"] = app_.device.environment == "simulator";
        record.view = view;
        record.remembered.reset();
        // Held weakly, because a strong pointer in the listener would keep its own view alive.
        std::weak_ptr<pf::DisplayObject> weak = view;
        app_.systemUI.setUrlListener(view, [this, slot, weak](const pf::UrlRequestEvent& e) {
            if (auto v = weak.lock()) handleUrlRequest(slot, v, e);
        });
        // Requested after the listener is set, so the page's first request already reaches
        // handleUrlRequest.
        app_.systemUI.request(view, address);
        app_.analytics.trackEvent("ads-show", {{"type", slot}, {"url", vxutil::basename(address)}});
        dispatchEvent(json{{"name", "webviewAds"}, {"phase", "showed"}, {"ads_type", slot}});
    }
    (void)options;  // group and table would hold display objects, which options cannot carry
    return record.view;
}

bool WebviewAds::onAdHost(const std::string& url) const {
    // An empty host setting matches no address, so no page is then tied to the wall flag.
    const std::string host = lower(app_.settings.appliPromotionHost);
    return !host.empty() && hostOf(url) == host;
}

// Addresses on the ad host are decided entirely in the first block, and the tapped-link part below
// sees the other hosts. wallFlag_ works as a toggle: the first matching "wall" request sets it and
// goes on, the next one clears it, is stopped and takes the wall down.
bool WebviewAds::handleUrlRequest(const std::string& slot, const pf::ObjectPtr& view,
                                  const pf::UrlRequestEvent& event) {
    bool goOn = true;
    const std::string& url = event.url;
    const std::string& platform = app_.device.platformName;
    if (event.errorCode != 0) {
        goOn = false;
        wallFlag_ = false;
    }
    if (onAdHost(url)) {
        // Android counts link events alone, while the iPhone OS branch toggles on every event
        // type. "wall" is tested before "open", so an iPhone OS address with both words toggles
        // the wall and opens no browser.
        if (contains(url, "wall") && event.type == "link" && platform == "Android") {
            if (wallFlag_) {
                goOn = false;
                wallFlag_ = false;
            } else {
                wallFlag_ = true;
            }
        } else if (contains(url, "wall") && platform == "iPhone OS") {
            if (wallFlag_) {
                goOn = false;
                wallFlag_ = false;
            } else {
                wallFlag_ = true;
            }
        } else if (contains(url, "open")) {
            goOn = false;
            wallFlag_ = false;
            app_.systemUI.openURL(url);
        }
        if (!goOn) {
            // Every stopped request on the ad host takes down both full-screen slots, whichever
            // slot's view it came from.
            for (const char* name : {"wall", "interstitial"}) {
                auto it = slots_.find(name);
                if (it != slots_.end()) removeView(it->second);
            }
            // Needed after an error too: the wall branch may have just set the flag for the failed
            // request.
            wallFlag_ = false;
        }
        return goOn;
    }
    // A link containing "html#" stays inside the web view.
    if (event.type == "link" && !contains(url, "html#")) {
        app_.analytics.trackEvent("ads-action", {{"type", slot}, {"url", vxutil::basename(url)}});
        app_.systemUI.openURL(url);
        app_.systemUI.removeWebView(view);
        auto it = slots_.find(slot);
        // The record may already hold a newer view than the one that sent this event; that one
        // must not be forgotten.
        if (it != slots_.end() && it->second.view == view) it->second.view.reset();
        const json remembered = option.contains(slot) ? option[slot] : json();
        // show can throw, for example on an incomplete box, and that must not escape into the web
        // view's callback. The slot then stays without a view.
        try {
            show(slot, remembered);
        } catch (const std::exception& e) {
            app_.print("webviewAds: cannot rebuild " + slot, std::string(e.what()));
        }
        wallFlag_ = false;
    }
    return goOn;
}

// Leaves isVisible alone, because finishShow calls this to replace a view and the slot still
// counts as shown; remove clears the flag itself. The pointer is reset even when the platform call
// throws.
void WebviewAds::removeView(Slot& slot) {
    if (!slot.view) return;
    try {
        app_.systemUI.removeWebView(slot.view);
    } catch (const std::exception& e) {
        app_.print("webviewAds: remove", std::string(e.what()));
    }
    slot.view.reset();
    slot.remembered.reset();
}

void WebviewAds::remove(const std::string& slot, const json&) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    auto it = slots_.find(slot);
    if (it == slots_.end() || !it->second.view) return;
    removeView(it->second);
    it->second.isVisible = false;
}

// With W 640 and H 1136 the view goes to (1280, 2272). A slot without a view also gives 0.
int WebviewAds::unrevealSlot(const std::string& slot) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    auto it = slots_.find(slot);
    if (it == slots_.end() || !it->second.view) return 0;
    pf::DisplayObject& v = *it->second.view;
    const double offX = 2 * app_.W, offY = 2 * app_.H;
    // Without this check a second call would remember the off-screen place, and reveal could not
    // bring the view back.
    if (v.x == offX || v.y == offY) return -1;
    it->second.remembered = pf::Point{v.x, v.y};
    v.x = offX;
    v.y = offY;
    return 0;
}

void WebviewAds::reveal(const std::string& slot, const json&) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    auto it = slots_.find(slot);
    if (it == slots_.end() || !it->second.view || !it->second.remembered) return;
    it->second.view->x = it->second.remembered->x;
    it->second.view->y = it->second.remembered->y;
    // Forgetting the place makes a second reveal do nothing, so it cannot undo a later move.
    it->second.remembered.reset();
}

pf::ObjectPtr WebviewAds::view(const std::string& slot) const {
    auto it = slots_.find(slot);
    // The view may have been removed from its tree while the record still points to it.
    if (it == slots_.end() || !it->second.view || it->second.view->removed()) return nullptr;
    return it->second.view;
}

std::optional<std::string> WebviewAds::url(const std::string& slot) const {
    auto it = slots_.find(slot);
    return it == slots_.end() ? std::nullopt : it->second.url;
}

bool WebviewAds::isVisible(const std::string& slot) const {
    auto it = slots_.find(slot);
    return it != slots_.end() && it->second.isVisible;
}

// ------------------------------------------------------------ web rewarded video

void WebviewAds::showRewardedVideo(const std::string& pageAddress) {
    const std::string& platform = app_.device.platformName;
    if (platform != "iPhone OS" && platform != "Android") return;
    const std::string session = pf::crypto::randomText(kSessionLength, kSessionAlphabet);
    // Written before the browser opens, since the return is checked against this file and not
    // against a value in memory.
    app_.lib.writeText(kSessionFile, session);
    app_.systemUI.openURL(pageAddress + "?session=" + session);
}

void WebviewAds::onSystemEvent(const pf::SystemEvent& event) {
    if (event.type != "applicationOpen") return;
    // Other addresses that open the app are ignored here; they must not be reported as a failed
    // video.
    if (valueAfter(event.url, "solt=").empty() || valueAfter(event.url, "hash=").empty()) return;
    endedRewardedVideo(event.url);
}

void WebviewAds::endedRewardedVideo(const std::string& returnUrl) {
    // The hash covers the session id directly followed by the solt: session "abc1234" and solt
    // "x9" are hashed as "abc1234x9". The texts are compared exactly, including letter case.
    const std::string solt = valueAfter(returnUrl, "solt="), hash = valueAfter(returnUrl, "hash=");
    const std::optional<std::string> session = app_.lib.readText(kSessionFile);
    // Without a stored id there is nothing the hash could prove.
    const bool good = session && !session->empty() && !hash.empty() &&
                      pf::crypto::sha256Hex(*session + solt) == hash;
    if (good) {
        // Once the file is gone, opening the same address again finds no session and gives
        // "failed".
        app_.lib.deleteDocument(std::string(kSessionFile));
        dispatchEvent(json{{"type", "webviewAds"}, {"name", "reward"}});
    } else {
        dispatchEvent(json{{"type", "webviewAds"}, {"name", "failed"}});
    }
}

void WebviewAds::prepare_prev(const std::string& slot) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定してください");
    app_.qnetwork.call("ads/get.php", {{"type", slot}, {"platform", app_.device.platformName}},
                          [this, slot](const json& answer) {
                              const json* address = convert::member(answer, "url");
                              // An answer without a text url ends here: no event, and the stored
                              // address stays as it was.
                              if (!address || !address->is_string()) return;
                              slots_[slot].url = address->get<std::string>();
                              prepare(slot);
                          });
}

}  // namespace game
