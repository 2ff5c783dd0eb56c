/*
 * Routes named ad slots to the service wrappers and keeps track of which ads are showing or moved
 * away. The constructor places the wrappers; init then polls for the player's id, posts the
 * request and applies the answer, which fills option["service"], announces the wall switch and
 * starts the services named there. Until that is done show only schedules retries; afterwards it
 * looks up the slot's service and calls its wrapper. Wrapper events come back through the
 * listeners set in attach and go out again from here. showing_ads and hidden_ carry the state
 * between show, hide and display.
 */
#include "Plugin/ads/ads.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Plugin/ads/admob.h"
#include "Plugin/ads/applovin.h"
#include "Plugin/ads/chartboost.h"
#include "Plugin/ads/fyber.h"
#include "Plugin/ads/quarnAds.h"
#include "Plugin/ads/vungle.h"
#include "Plugin/ads/webviewAds.h"

namespace game {

namespace {

// The order ads listens to its wrappers, and so the order a screen hears
// events that several of them send at once.
const std::vector<std::string>& listeningOrder() {
    static const std::vector<std::string> order = {"admob",   "chartboost", "fyber", "vungle",
                                                   "applovin", "webview",   "quarn"};
    return order;
}

bool isWebView(const std::string& service) { return service == "nend" || service == "applipromotion"; }

std::string text(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

json crossPromotion(const std::string& urlBase) {
    const json entry = {{"id", 1},
                        {"title", "ピムロリア　カードコレクション"},
                        {"image", urlBase + "/assets/native_icon.png"}};
    return json::array({entry, entry});
}

}  // namespace

Ads::Ads(App& app) : app_(app), scope_(app) {
    // These services hold for every slot the answer does not mention. "interstitial" and
    // "rewardedVideo" have no default, so without an assignment no wrapper is found for them.
    option = {{"service",
               {{"banner", "nend"}, {"header", "nend"}, {"footer", "nend"}, {"icon", "nend"},
                {"wall", "applipromotion"}}},
              {"chartboost_appID", ""},
              {"chartboost_appSignature", ""},
              {"fyber_appID", ""},
              {"fyber_token", ""},
              {"vungle_appID", ""},
              {"applovin_appID", ""},
              {"nend_appID", ""}};
    native_icon = crossPromotion(app_.settings.urlBase);
    native_chara = crossPromotion(app_.settings.urlBase);

    // The network wrappers; Chartboost and Fyber exist on iOS only.
    place("admob", std::make_unique<Admob>(app_));
    if (app_.device.platformName == "iPhone OS") {
        place("chartboost", std::make_unique<Chartboost>(app_));
        place("fyber", std::make_unique<Fyber>(app_));
    }
    place("vungle", std::make_unique<Vungle>(app_));
    place("applovin", std::make_unique<Applovin>(app_));
    auto webview = std::make_unique<WebviewAds>(app_);
    // The plain pointer is taken before ownership moves into wrappers_. It stays valid for the
    // life of ads because setWrapper refuses to replace the "webview" and "quarn" entries.
    webviewAds_ = webview.get();
    place("webview", std::move(webview));
    auto quarn = std::make_unique<QuarnAds>(app_);
    quarnAds_ = quarn.get();
    place("quarn", std::move(quarn));
}

Ads::~Ads() {
    // Timers and the request hold this, so they are ended before the wrappers are detached and the
    // members go away.
    scope_.end();
    for (auto& [slot, scope] : slotScopes_) scope->end();
    for (auto& entry : wrappers_) detach(entry);
}

Scope& Ads::slotScope(const std::string& slot) {
    // Created at the slot's first delayed show. The entry stays in the map after remove ends its
    // work.
    auto& scope = slotScopes_[slot];
    if (!scope) scope = std::make_unique<Scope>(app_);
    return *scope;
}

void Ads::cancelTimer(pf::TimerId& id) {
    // 0 stands for no timer, and resetting the caller's id makes a second cancel do nothing.
    if (id) app_.runtime.cancel(id);
    id = 0;
}

// ------------------------------------------------------------ wrappers

void Ads::attach(Entry& entry) {
    // The listener captures its own copy of the key, not the entry, because inserting another
    // wrapper can move the entries of wrappers_ in memory.
    const std::string service = entry.service;
    entry.listener = makeListener([this, service](json& event) {
        // An AdMob interstitial on iOS lies over the web views, which would
        // otherwise stay on top of it: they step aside while it shows.
        if (service == "admob" && app_.device.platformName == "iPhone OS" && event.is_object() &&
            event.value("phase", json()) == "shown" && !convert::present(event.value("isError", json()))) {
            // Runs before the event is passed on, so "ads-hide" goes out ahead of the "shown" that
            // caused it. The display that follows does nothing if something else has already
            // brought the ads back.
            hide("interstitial");
            scope_.performWithDelay(kAdmobRedisplayMs, [this](const pf::TimerEvent&) { display("interstitial"); });
        }
        eventHandler(event);
    });
    entry.wrapper->addEventListener(entry.listener);
    if (service == "quarn") {
        entry.quarnListener = makeListener([this](json& event) { quarnAdsListener(event); });
        entry.wrapper->addEventListener(entry.quarnListener);
    }
}

void Ads::detach(Entry& entry) {
    if (!entry.wrapper) return;
    if (entry.listener) entry.wrapper->removeEventListener(entry.listener);
    if (entry.quarnListener) entry.wrapper->removeEventListener(entry.quarnListener);
}

// Takes ownership of w. The refusals come before anything is changed, so a throw leaves the
// current wrapper in place and listened to.
void Ads::setWrapper(const std::string& service, std::unique_ptr<AdWrapper> w) {
    if (!w) throw std::invalid_argument("ads: a wrapper is required");
    if (isWebView(service) || service == "webview" || service == "quarn")
        throw std::invalid_argument("ads: the web-view ads and the in-house formats are ads' own");
    place(service, std::move(w));
}

void Ads::place(const std::string& service, std::unique_ptr<AdWrapper> w) {
    auto rank = [](const std::string& s) {
        const auto& order = listeningOrder();
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), s) - order.begin());
    };
    for (auto& entry : wrappers_) {
        if (entry.service != service) continue;
        // The listeners must come off first, since the assignment destroys the old wrapper. The
        // entry keeps its position, and with it the listening order.
        detach(entry);
        entry.wrapper = std::move(w);
        attach(entry);
        return;
    }
    // Inserts before the first entry of higher rank. With admob (0) and vungle (3) present, a new
    // "fyber" (2) lands between them. A key missing from the order ranks past its end and goes
    // last.
    auto at = std::find_if(wrappers_.begin(), wrappers_.end(),
                           [&](const Entry& e) { return rank(e.service) > rank(service); });
    at = wrappers_.insert(at, Entry{service, std::move(w), nullptr, nullptr});
    attach(*at);
}

// The pointer stays owned by wrappers_ and is good only until setWrapper replaces that service.
AdWrapper* Ads::wrapper(const std::string& service) const {
    const std::string key = isWebView(service) ? "webview" : service;
    for (const auto& entry : wrappers_)
        if (entry.service == key) return entry.wrapper.get();
    return nullptr;
}

// Gives "" for a slot without a service, for which wrapper then finds nothing. The const lookup
// needs option to contain "service", as the constructor sets it up.
std::string Ads::serviceOf(const std::string& slot) const {
    const json& services = option["service"];
    auto it = services.find(slot);
    return it != services.end() && it->is_string() ? it->get<std::string>() : "";
}

// ------------------------------------------------------------ configuration

void Ads::init() {
    if (initCalled_) return;
    // Set before the wait begins, so a second init during the wait does not start another polling
    // loop.
    initCalled_ = true;
    waitForUser();
}

// Checks at once, then every kUserIdWaitMs with no limit on the number of tries; nothing is posted
// while the id is missing.
void Ads::waitForUser() {
    if (convert::present(app_.userInfoData.value("id", json()))) {
        post();
        return;
    }
    scope_.performWithDelay(kUserIdWaitMs, [this](const pf::TimerEvent&) { waitForUser(); });
}

void Ads::post() {
    const json loginNum = app_.userInfoData.value("login_num", json());
    json fields = {
        {"platform", app_.device.platformName},
        {"language", app_.device.language},
        {"height", app_.device.pixelHeight},
        {"uid", app_.userInfoData["id"]},
        {"ver", app_.settings.app_ver},
        {"login_num", convert::present(loginNum) ? loginNum : json(app_.runtime.randomInt(1, 100))},
    };
    // Unsigned: the profile's uid only, no token.
    scope_.call("ads/init.php", fields, [this](const json& answer) {
        // Once configured, a further answer is dropped, so the services are not started again.
        if (!configured_) apply(answer);
    });
}

void Ads::apply(const json& received) {
    // An answer that is no map, or has no slot list, leaves the default
    // services in place; the switch still goes out once, as off.
    const json answer = received.is_object() ? received : json::object();
    json webviewUrls = json::object(), quarnUrls = json::object(), admobSlots = json::object();

    const json* list = convert::member(answer, "ads");
    if (list && list->is_array()) {
        for (const json& entry : *list) {
            if (!entry.is_object()) continue;
            const std::string type = text(entry, "type"), service = text(entry, "service");
            if (type.empty() || service.empty()) continue;
            // Overrides one slot at a time: an answer naming only "banner" leaves "header" and
            // "footer" on their defaults. When a type is listed twice, the later entry wins.
            option["service"][type] = service;
            if (auto url = entry.find("url"); url != entry.end() && url->is_string()) {
                (service == "quarn" ? quarnUrls : webviewUrls)[type] = *url;
            }
            // A missing id becomes an empty text, which startServices leaves out of the settings.
            // The ids are kept per service, so with several entries for one service the last
            // decides.
            auto id = [&](const char* key) { return entry.value(key, json("")); };
            if (service == "chartboost") {
                option["chartboost_appID"] = id("appID");
                option["chartboost_appSignature"] = id("appSignature");
            } else if (service == "fyber") {
                option["fyber_appID"] = id("appID");
                option["fyber_token"] = id("token");
            } else if (service == "vungle") {
                option["vungle_appID"] = id("appID");
            } else if (service == "applovin") {
                option["applovin_appID"] = id("appID");
            } else if (service == "admob") {
                // Both values come from the entry's "appID": nend_appID ends up with that of the
                // last admob entry, while each slot keeps its own.
                option["nend_appID"] = id("appID");
                admobSlots[type] = {{"appId", entry.value("appID", json())},
                                    {"testMode", entry.value("testMode", json())}};
            }
        }
    }

    ads_stage = convert::memberNumber(answer, "ads_stage", 0);
    interstitial_stage = convert::memberNumber(answer, "interstitial_stage", 0);
    const json adsSwitch = answer.value("ads_switch", json());
    switch_ = adsSwitch.is_string() ? adsSwitch.get<std::string>() : "banner";
    auto wall = answer.find("hidden_wall");
    hidden_wall = wall != answer.end() ? *wall : json();

    // Listeners hear false when the answer has no value, though the hidden_wall member stays null.
    // "share" is present only if the answer had it.
    json event = {{"name", "hidden_wall"}, {"result", hidden_wall.is_null() ? json(false) : hidden_wall}};
    if (auto share = answer.find("share"); share != answer.end()) event["share"] = *share;
    dispatchEvent(event);

    startServices(webviewUrls, quarnUrls, admobSlots);
    // Set last, after the event and the service starts. A show called from a "hidden_wall"
    // listener therefore still takes the retry path and does not reach a wrapper that has not been
    // started.
    configured_ = true;
}

void Ads::startServices(const json& webviewUrls, const json& quarnUrls, const json& admobSlots) {
    // Collects the services of all slots, defaults included, so each is started once however many
    // slots it fills. An answer without a list still starts the web-view ads, because the default
    // slots name them.
    std::vector<std::string> named;
    for (const auto& [slot, service] : option["service"].items())
        if (service.is_string()) named.push_back(service.get<std::string>());
    auto isNamed = [&](const std::string& s) { return std::find(named.begin(), named.end(), s) != named.end(); };
    // Only the ids the answer gave: a wrapper keeps its built-in ones otherwise.
    auto ids = [&](std::initializer_list<const char*> keys) {
        json settings = json::object();
        for (const char* key : keys) {
            const json& v = option[key];
            if (convert::present(v) && !(v.is_string() && v.get<std::string>().empty())) settings[key] = v;
        }
        return settings;
    };
    auto start = [&](const std::string& service, const json& settings) {
        AdWrapper* w = wrapper(service);
        // A service may be assigned on a platform that has no wrapper for it, such as "chartboost"
        // outside iOS; it is skipped.
        if (!w) return;
        // A service that fails to start goes unnoticed; the others still start.
        try {
            w->init(settings);
        } catch (const std::exception& e) {
            app_.print("ads: " + service + " did not start", std::string(e.what()));
        }
    };
    if (isNamed("chartboost")) start("chartboost", ids({"chartboost_appID", "chartboost_appSignature"}));
    if (isNamed("fyber")) start("fyber", ids({"fyber_appID", "fyber_token"}));
    if (isNamed("vungle")) start("vungle", ids({"vungle_appID"}));
    if (isNamed("applovin")) start("applovin", ids({"applovin_appID"}));
    if (isNamed("admob")) {
        json settings = ids({"nend_appID"});
        settings["slots"] = admobSlots;
        start("admob", settings);
    }
    // Both keys lead to the same web-view wrapper, so one start serves them.
    if (isNamed("nend") || isNamed("applipromotion")) start("nend", webviewUrls);
    if (isNamed("quarn")) start("quarn", quarnUrls);
}

json Ads::retryRecord(const std::string& slot) const {
    auto it = retries_.find(slot);
    if (it == retries_.end()) return nullptr;
    return {{"count", it->second.count}, {"option", it->second.option}};
}

// ------------------------------------------------------------ routing

// The server assigns slots to services: a wrapper's refusal of a slot it
// cannot serve (or of a web-view slot shown without a box) comes from that
// assignment, not from the screen, so it is logged and nothing is shown;
// the screen or scene change that asked goes on.
void Ads::routed(const char* operation, const std::string& slot, const std::function<void()>& call) {
    // Only AssertionError is absorbed; any other exception goes on to the caller.
    try {
        call();
    } catch (const AssertionError& e) {
        app_.print(std::string("ads: ") + operation + " " + slot + " refused", std::string(e.what()));
    }
}

void Ads::prepare(const std::string& slot, AdWrapper::PrepareCallback argument) {
    const std::string service = serviceOf(slot);
    // This service takes no preloading. Before the answer arrives the default table is used, so
    // preparing "rewardedVideo" that early finds no service and does nothing.
    if (service == "applipromotion") return;
    if (AdWrapper* w = wrapper(service)) routed("prepare", slot, [&] { w->prepare(slot, std::move(argument)); });
}

pf::ObjectPtr Ads::show(const std::string& slot, const json& options) {
    gameAssert(!slot.empty(), "指定されたads_typeがありません");
    if (!configured_) {
        auto [it, fresh] = retries_.try_emplace(slot);
        Retry& retry = it->second;
        // The retries use the options of the first call; later calls before configuration only
        // raise the count.
        if (fresh) retry.option = options;
        retry.count++;
        // One pending retry per slot, so remove always stops the slot.
        cancelTimer(retry.timer);
        // Attempts 1 to 9 each schedule the next and the tenth does not, so an unanswered show
        // gives up about 900 ms after the first call. Repeated calls from a screen use up the same
        // ten attempts.
        if (retry.count < kShowAttempts) {
            retry.timer = slotScope(slot).performWithDelay(kShowRetryMs, [this, slot](const pf::TimerEvent&) {
                auto r = retries_.find(slot);
                if (r == retries_.end()) return;
                // This timer has fired; clearing its id keeps the nested show from cancelling a
                // spent one.
                r->second.timer = 0;
                // A copy is needed because show erases the record once ads is configured, which
                // would leave a reference dangling.
                const json again = r->second.option;
                // A retry runs from the clock: a slot the service cannot
                // serve is logged here rather than stopping the loop.
                try {
                    show(slot, again);
                } catch (const std::exception& e) {
                    app_.print("ads: cannot show " + slot, std::string(e.what()));
                }
            });
        }
        return nullptr;
    }

    // A direct show can arrive while a retry is still pending; cancelling that retry keeps the
    // slot from being shown twice.
    if (auto r = retries_.find(slot); r != retries_.end()) {
        cancelTimer(r->second.timer);
        retries_.erase(r);
    }
    const std::string service = serviceOf(slot);
    if (isWebView(service) && options.is_object() && options.value("return_obj", json()) == true) {
        // This path bypasses routed, so a refusal reaches the caller. The slot is not entered in
        // showing_ads either, so hide does not move this web view and its holder has to manage it.
        return webviewAds_->show(slot, options);
    }
    showNow(slot, options);
    // Entered for an in-house interstitial too while it is still waiting for its delay. Options
    // that are no record are stored as {}.
    showing_ads[slot] = options.is_object() ? options : json::object();
    return nullptr;
}

void Ads::showNow(const std::string& slot, const json& options) {
    const std::string service = serviceOf(slot);
    if (service == "quarn" && slot == "interstitial") {
        // A new request replaces the waiting one, so two quick calls bring up one interstitial,
        // with the later options.
        cancelTimer(quarnDelay_);
        quarnDelay_ = slotScope(slot).performWithDelay(kQuarnInterstitialDelayMs, [this, options](const pf::TimerEvent&) {
            quarnDelay_ = 0;
            if (AdWrapper* w = wrapper("quarn")) routed("show", "interstitial", [&] { w->show("interstitial", options); });
        });
        return;
    }
    if (AdWrapper* w = wrapper(service)) routed("show", slot, [&] { w->show(slot, options); });
}

void Ads::remove(const std::string& slot, const json& options) {
    // The slot's pending retry and delayed show end with it; its retry
    // record and the attempts it used stay.
    if (auto it = slotScopes_.find(slot); it != slotScopes_.end()) it->second->end();
    if (auto r = retries_.find(slot); r != retries_.end()) r->second.timer = 0;
    if (slot == "interstitial") quarnDelay_ = 0;
    const std::string service = serviceOf(slot);
    // The slot is still forgotten below, but its wrapper is not told to remove anything.
    if (service != "applipromotion") {
        if (AdWrapper* w = wrapper(service)) routed("remove", slot, [&] { w->remove(slot, options); });
    }
    showing_ads.erase(slot);
}

void Ads::unreveal(const std::string& slot) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    const std::string service = serviceOf(slot);
    // Only these two services move ads off screen; for the others the call does nothing. The
    // constructor places both wrappers, so the lookup cannot give null here.
    if (service == "nend" || service == "quarn") routed("unreveal", slot, [&] { wrapper(service)->unreveal(slot); });
}

void Ads::reveal(const std::string& slot, const json& options) {
    gameAssert(!slot.empty(), "ERROR : ads_typeを指定して下さい");
    const std::string service = serviceOf(slot);
    // Wider than unreveal: an "applipromotion" slot is passed to its wrapper here although
    // unreveal leaves it alone.
    if (isWebView(service) || service == "quarn")
        routed("reveal", slot, [&] { wrapper(service)->reveal(slot, options); });
}

void Ads::hide(const std::string& exceptSlot) {
    const json showing = showing_ads;  // unreveal may change it
    for (const auto& [slot, options] : showing.items()) {
        if (slot == exceptSlot) continue;
        // Adds to what earlier hides recorded, so two hides in a row are undone by one display.
        // Slots whose service cannot be moved are recorded as well.
        hidden_[slot] = options;
        unreveal(slot);
    }
    // Set even when no ad was showing, so the next display still sends "ads-display".
    displayed_ = false;
    dispatchEvent(json{{"name", "ads-hide"}});
}

void Ads::display(const std::string& exceptSlot) {
    if (displayed_) return;
    const json hidden = hidden_;
    for (const auto& [slot, options] : hidden.items()) {
        if (slot == exceptSlot || slot == "rewardedVideo") continue;
        reveal(slot, options);
    }
    // The whole set is emptied, skipped slots included. With "footer" and "rewardedVideo" hidden,
    // display reveals the footer and forgets both, so a later display does not bring the video
    // back.
    hidden_ = json::object();
    displayed_ = true;
    dispatchEvent(json{{"name", "ads-display"}});
}

// displayed_ is left alone: after a hide and a destroy, the next display reveals nothing but still
// sends its event.
void Ads::destroy() { hidden_ = json::object(); }

void Ads::slideShow(const std::string&) {}
void Ads::slideHide(const std::string&) {}

void Ads::eventHandler(json& event) { dispatchEvent(event); }

void Ads::quarnAdsListener(json& event) {
    if (!event.is_object()) return;
    const json name = event.value("name", json());
    if (!name.is_string() || name == "tobble") return;
    // The event's name doubles as the slot name. "showed" from "wall" moves the other ads away and
    // spares the wall; its "closed" brings them back with their recorded options and drops the
    // wall from showing_ads. Other phases change nothing.
    const std::string format = name.get<std::string>();
    const json phase = event.value("phase", json());
    if (phase == "closed") {
        display(format);
        showing_ads.erase(format);
    } else if (phase == "showed") {
        hide(format);
    }
}

}  // namespace game
