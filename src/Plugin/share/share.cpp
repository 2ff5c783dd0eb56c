/*
 * Shares a text, link and picture through the platform's popup or through LINE, and reports the
 * outcome to the listener in the share's options. twitter, line and post move their options into
 * current_, let fill put in the server's text, then open the target; later callbacks use whatever
 * current_ holds by then. Opening LINE brings no answer, so a return is inferred from the app's
 * suspend and resume events, which listen subscribes to and stopListeningLater drops after a
 * delay. check and save stand apart and keep a once-a-day flag in the player's data.
 */
#include "Plugin/share/share.h"

#include <cstdlib>

#include "App.h"
#include "Module/convert/convert.h"
#include "Module/lib/Lib.h"
#include "Module/vxutil/vxutil.h"

namespace game {

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains from is not
// replaced again and the loop ends. from must not be empty, since find would then match at every
// position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string asText(const json& value) {
    return value.is_string() ? value.get<std::string>() : vxutil::tostring(value);
}

// The major version: the number before the first point ("9.3.1" -> 9).
int majorVersion(const std::string& version) { return std::atoi(version.c_str()); }

}  // namespace

Share::Share(App& app) : app_(app) {
    systemListener_ = pf::makeSystemEventListener([this](const pf::SystemEvent& e) { onSystemEvent(e); });
    lineFinish_ = makeListener([this](json& event) {
        if (event.value("name", "") != "line-post-finish") return;
        // Gives a LINE return the fields of a popup's answer, so one listener can handle both.
        // limitReached is the text "nil", not a JSON null.
        if (current_.listener)
            current_.listener(
                json{{"name", "popup"}, {"type", "social"}, {"action", "sent"}, {"limitReached", "nil"}});
    });
    lineEmitter.addEventListener(lineFinish_);
}

Share::~Share() {
    // The listener and the pending timers both call back into this object, so they have to go
    // before it does.
    app_.appEvents.removeListener(systemListener_);
    for (pf::TimerId id : stopTimers_) app_.runtime.cancel(id);
}

// ---------------------------------------------------------------- front end

const json* Share::textEntry(const std::string& type) const {
    const json& data = app_.switches.share_data;
    if (!data.is_object()) return nullptr;
    auto it = data.find(type);
    if (it == data.end() || !it->is_object()) return nullptr;
    return &*it;
}

void Share::fill(ShareOptions& o) const {
    if (const json* entry = textEntry(o.type)) {
        if (const json* comment = convert::member(*entry, "comment")) {
            if (comment->is_string()) {
                o.message = comment->get<std::string>();
            } else if (comment->is_array()) {
                // An index past the list's end finds no text: the message is empty.
                auto at = [&](int position) {
                    return position >= 1 && position <= static_cast<int>(comment->size())
                               ? asText((*comment)[position - 1])
                               : std::string();
                };
                // stage counts from 1: in a list of three, 2 picks the second text and 5 gives an
                // empty message. random, when present, overwrites that choice; with neither, the
                // caller's message stays.
                if (o.stage) o.message = at(*o.stage);
                if (convert::member(*entry, "random") && !comment->empty())
                    o.message = at(app_.runtime.randomInt(1, static_cast<int>(comment->size())));
            }
        }
        if (const json* url = convert::member(*entry, "url")) o.url = asText(*url);
    }
    // Comes after the server's text is in place, so placeholders are filled in that text as well
    // as in the caller's own.
    replaceAll(o.message, "@name", o.name);
    replaceAll(o.message, "@rarity", o.rarity);
    replaceAll(o.message, "@action", o.action);
    replaceAll(o.message, "@response", o.response);
}

ShareOptions Share::stdRecord() const {
    return bannerRecord("std", convert::memberNumber(app_.playerInfoData, "play_stage", 1));
}

ShareOptions Share::bannerRecord(const std::string& type, double stage) const {
    const json number = convert::numberValue(stage);
    ShareOptions options;
    options.type = type;
    options.message = kGameMessage;
    options.stage = number.is_number_integer() ? number.get<int>() : 1;
    options.image = pf::ShareImage{"Images/share/banner/" + number.dump() + ".jpg"};
    options.url = app_.settings.urlBase + "scheme.php";
    options.listener = [](const json&) {};
    return options;
}

void Share::twitter(ShareOptions options) {
    current_ = std::move(options);
    // fill may replace the url, so it has to run before prepareTwitter appends the suffix.
    fill(current_);
    prepareTwitter();
    const bool opened = postTwitter();
    listen();
    // When the popup did not open, _post has already told the listener "cancelled", so the
    // shortcut is left out.
    if (opened) simulatorShortcut();
}

void Share::prepareTwitter() {
    if (app_.device.platformName != "Android") current_.service = "twitter";
    const json* entry = textEntry(current_.type);
    if (entry && convert::member(*entry, "image")) current_.image.reset();
    // The suffix makes every shared link distinct; any three will do, so
    // they come from the game's one generator.
    current_.url += "?s=" + vxutil::random(app_.runtime.generator(), 3, "%l%d");
}

bool Share::postTwitter() {
    // Copied first, because the listener may run inside _post and start another share, which would
    // change current_.type before it is tracked.
    const std::string page = current_.type;
    if (!_post(current_)) return false;
    track("twitter", page);
    return true;
}

void Share::line(ShareOptions options) {
    current_ = std::move(options);
    fill(current_);
    openLine();
    listen();
    simulatorShortcut();
}

void Share::openLine() {
    const bool ios9 = app_.device.platformName == "iPhone OS" && majorVersion(app_.device.platformVersion) >= 9;
    std::string address;
    if (ios9) {
        // LINE's own scheme no longer opens from iOS 9 on: a page of the game
        // server hands the text over.
        address = app_.settings.urlBase + "line.php?line_message=" +
                  *Lib::url_encode(current_.message + current_.url);
    } else {
        address = "line://msg/text/" + *Lib::url_encode(current_.message + "\u3000" + current_.url);
    }
    track("line");
    app_.systemUI.openURL(address);
    // Lets the next applicationSuspend note its time; without that time a resume is not taken for
    // a LINE return.
    linePending_ = true;
}

void Share::post(ShareOptions options) {
    current_ = std::move(options);
    fill(current_);
    const bool android = app_.device.platformName == "Android";
    const std::string& icon = app_.settings.charge_icon_name;
    const std::string& potion = app_.settings.charge_potion_name;
    const std::string freeItem = "SNSにシェアすると無料で" + potion + "をGETできます!!";
    std::string title = "SNSシェア", text = "シェアするSNSを選んで下さい";
    // The flags are tried in this order and the first one set decides the wording; the buttons do
    // not depend on them.
    if (current_.fever) {
        title = "☆フィーバータイム☆";
        text = "シェアしてフィーバータイム突入";
    } else if (current_.recover) {
        title = "☆フィーバー回復☆";
        text = "シェアしてフィーバータイム回復";
    } else if (current_.geted) {
        title = "☆新" + icon + "GET☆";
        text = freeItem;
    } else if (current_.growth) {
        title = "☆進化時限定☆";
        text = freeItem;
    }
    app_.systemUI.showAlert(title, text, {android ? "その他SNS" : "Twitter", "LINE", "戻る"},
                            [this](const pf::AlertEvent& e) {
                                if (e.action != "clicked") return;
                                // Buttons count from 1. The third closes the alert without telling
                                // the listener. fill is not run again here, as current_ already
                                // holds the finished text.
                                if (e.index == 1) {
                                    prepareTwitter();
                                    if (postTwitter()) simulatorShortcut();
                                } else if (e.index == 2) {
                                    openLine();
                                    simulatorShortcut();
                                }
                            });
    listen();
}

// ---------------------------------------------------------------- base post

bool Share::_post(const ShareOptions& options) {
    const bool android = app_.device.platformName == "Android";
    const std::string service = options.service.value_or(android ? "share" : "twitter");
    pf::ShareOptions popup;
    popup.message = options.message;
    popup.url = options.url;
    popup.image = options.image;
    // The platform's popup has no use for tags; they are only logged.
    app_.print("share", service, popup.message, popup.url, options.tags.value_or(kDefaultTags));
    // Counts as opened although no popup is shown: postTwitter tracks it, but the listener gets no
    // answer from here.
    if (service == "vexlo") return true;
    // The answer goes to the share current when it comes.
    const bool opened = app_.shareSheet->showPopup(service, popup, [this](const pf::SharePopupEvent& e) {
        app_.print("share answer", e.name, e.type, e.action, e.limitReached);
        if (current_.listener) current_.listener(e.toJson());
    });
    if (!opened) {
        app_.print("share: the popup could not open", service);
        pf::SharePopupEvent cancelled;
        cancelled.action = "cancelled";
        // A copy: the listener may start another share, which replaces options.
        const ShareListener listener = options.listener;
        if (listener) listener(cancelled.toJson());
    }
    return opened;
}

void Share::track(const std::string& service) { track(service, current_.type); }

void Share::track(const std::string& service, const std::string& page) {
    app_.analytics.trackEvent("share", json{{"type", service}, {"page", page}});
}

void Share::simulatorShortcut() {
    // In the simulator the listener is called with a JSON null instead of an event object, so it
    // must accept one.
    if (app_.device.isSimulator() && current_.listener) current_.listener(nullptr);
}

// ---------------------------------------------------------------- LINE return

bool Share::listening() const { return app_.appEvents.hasListener(systemListener_); }

// A new LINE share listens afresh: a stop still pending from an earlier
// resume would otherwise end it early and lose its return.
void Share::listen() {
    for (pf::TimerId id : stopTimers_) app_.runtime.cancel(id);
    stopTimers_.clear();
    app_.appEvents.addListener(systemListener_);
}

void Share::stopListeningLater() {
    // Each resume or exit adds a timer, so ids that are no longer active are dropped first to keep
    // the list short.
    std::erase_if(stopTimers_, [this](pf::TimerId id) { return !app_.runtime.isActive(id); });
    stopTimers_.push_back(app_.runtime.performWithDelay(
        kStopListeningMs, [this](const pf::TimerEvent&) { app_.appEvents.removeListener(systemListener_); }));
}

void Share::onSystemEvent(const pf::SystemEvent& event) {
    const double nowSeconds = app_.runtime.now() / 1000.0;
    if (event.type == "applicationSuspend") {
        if (linePending_) suspendTime_ = nowSeconds;
    } else if (event.type == "applicationResume") {
        // Suspended at 100 s and resumed at 130 s, the app was away for 30 s; only an absence
        // longer than kLineAwaySeconds counts as a LINE post. After a shorter one linePending_
        // stays set, so the next suspend starts the measurement afresh.
        if (suspendTime_ && nowSeconds - *suspendTime_ > kLineAwaySeconds) {
            // Cleared before the dispatch, so a listener that shares again
            // starts from a clean slate, and together, so a later resume
            // cannot report this return a second time.
            linePending_ = false;
            suspendTime_.reset();
            lineEmitter.dispatchEvent(json{{"name", "line-post-finish"}});
        }
        stopListeningLater();
    } else if (event.type == "applicationExit") {
        stopListeningLater();
    }
}

// ---------------------------------------------------------------- daily flag

int Share::check() {
    // With the year first, then month and day, a later day is a larger number. A missing
    // share_date counts as 0, so the flag is set; on the same day, or with the clock set back,
    // nothing is written.
    const json today = convert::numberOr(app_.runtime.formatLocal("%Y%m%d"), 0);
    const json* stored = convert::member(app_.playerInfoData, "share_date");
    const json last = convert::numberOr(stored ? *stored : json(), 0);
    if (today.get<double>() > last.get<double>()) {
        app_.playerInfo.set(std::string("is_share"), 1);
        return 0;
    }
    return -1;
}

// Once playerInfoData carries this date, check returns -1 for the rest of the local day.
void Share::save() {
    app_.playerInfo.set(std::string("share_date"), app_.runtime.formatLocal("%Y%m%d"));
    app_.playerInfo.set(std::string("is_share"), 0);
}

}  // namespace game
