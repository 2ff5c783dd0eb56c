/*
 * Stands in for mobile ad networks on the desktop by drawing labelled panels in the display's
 * overlay and sending the game the JSON events a network would. Each simulator owns an
 * AdSimulatorCore, which draws the no-fill chance, delays loads, shows panels and runs the video
 * countdown. Outcomes go back to the simulator as callbacks, become events in its emit() and are
 * posted, so the listener runs after the call that caused them. Listeners arrive through init(),
 * and loading or showing before that does nothing. The scripted networks at the end draw nothing:
 * they record calls, and a test sends their events by hand.
 */
#include "platform/ad_networks.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "panels.h"

namespace pf {

// What every desktop simulator shares: the "no fill" draw, timers and posts
// that end with the simulator, and the ad panels in the display's overlay.
class AdSimulatorCore {
public:
    using Colour = Color;

    // The generator is seeded from std::random_device, so a fill chance strictly between 0 and 1
    // gives different results from run to run; 0 and 1 give fixed ones.
    AdSimulatorCore(Runtime& runtime, Display& display, AdSimulatorSettings settings, std::string network,
                    Colour colour)
        : runtime_(runtime),
          display_(display),
          settings_(settings),
          network_(std::move(network)),
          colour_(colour),
          rng_(std::random_device{}()) {}

    // The flag is cleared first, then the timers are cancelled and the panels removed. Tasks
    // already posted cannot be taken back from the runtime; they find the flag gone and do
    // nothing.
    ~AdSimulatorCore() {
        *alive_ = false;
        for (TimerId t : timers_) runtime_.cancel(t);
        runtime_.cancel(countdownTimer_);
        Display::remove(banner_);
        Display::remove(full_);
    }

    const std::string& network() const { return network_; }
    void setColour(Colour colour) { colour_ = colour; }

    // True when this fill finds no ad. With a chance of 0 nothing is drawn.
    bool noFill() {
        // Written as !(chance > 0) so that a NaN chance also counts as "always fills". With 0.25,
        // a draw of 0.1 means no ad and a draw of 0.6 means an ad.
        const double chance = settings_.noFillChance;
        if (!(chance > 0)) return false;
        if (chance >= 1) return true;
        return std::uniform_real_distribution<double>(0, 1)(rng_) < chance;
    }

    // Runs fn on the event thread after the current call, while the
    // simulator exists.
    void post(std::function<void()> fn) {
        // The task holds the flag weakly because it may still be queued after this object is
        // destroyed, and fn usually captures a bare pointer to the simulator that owns this core.
        std::weak_ptr<bool> alive = alive_;
        runtime_.post([alive, fn = std::move(fn)] {
            auto a = alive.lock();
            if (a && *a) fn();
        });
    }

    // Runs fn after a load's time.
    void afterLoad(std::function<void()> fn) {
        std::weak_ptr<bool> alive = alive_;
        // The callback needs its own timer id, which is known only once performWithDelay has
        // returned, so the id lives in a shared cell that is filled in afterwards.
        auto id = std::make_shared<TimerId>(0);
        *id = runtime_.performWithDelay(settings_.loadMs, [this, alive, id, fn = std::move(fn)](const TimerEvent&) {
            auto a = alive.lock();
            if (!a || !*a) return;
            // A fired timer leaves the list before fn runs, so timers_ holds just the loads still
            // pending, and fn may start another load that adds to it.
            std::erase(timers_, *id);
            fn();
        });
        timers_.push_back(*id);
    }

    // ------------------------------------------------------------ banner

    void showBanner(const std::string& label, double left, double top) {
        // There is at most one banner; a new one replaces the old without any event.
        removeBanner();
        auto group = display_.newGroup(&display_.overlay());
        auto box = display_.newRect(group.get(), left, top, kBannerWidth, kBannerHeight);
        box->setFillColor(colour_.r, colour_.g, colour_.b);
        box->setStrokeColor(255, 255, 255);
        box->strokeWidth = 3;
        // A native ad view takes the touches that land on it.
        box->addEventListener("touch", panels::swallow());
        box->addEventListener("tap", panels::swallow());
        auto text = display_.newText(group.get(), {.text = label + "  (テスト広告)", .font = {}, .fontSize = 26});
        text->setFillColor(255, 255, 255);
        // The label is placed at the middle of the box: with left 0 and top 0 that is (320, 50).
        text->x = left + kBannerWidth / 2;
        text->y = top + kBannerHeight / 2;
        banner_ = group;
    }

    // Clearing banner_ makes a second call return false, so the result tells whether a banner was
    // really taken away.
    bool removeBanner() {
        if (!banner_) return false;
        Display::remove(banner_);
        banner_ = nullptr;
        return true;
    }

    // ------------------------------------------------------------ full screen

    // A full-screen box with a close button; onClose runs when it closes,
    // by the button or close().
    void showFullScreen(const std::string& label, std::function<void()> onClose) {
        // drawPanel must come before onEnd_ is set, because it drops any earlier panel and clears
        // onEnd_ with it. The callback of a replaced panel is never called.
        drawPanel(label, /*video=*/false);
        // The wrapper discards the completed flag, since a plain full-screen ad has just one way
        // to end.
        onEnd_ = [onClose = std::move(onClose)](bool) {
            if (onClose) onClose();
        };
    }

    // A rewarded video: a countdown of videoSeconds; onEnd(true) when it
    // ran to its end, onEnd(false) when it was closed before.
    void showVideo(const std::string& label, std::function<void(bool completed)> onEnd) {
        drawPanel(label, /*video=*/true);
        onEnd_ = std::move(onEnd);
        // Rounds up to whole seconds and shows at least one: 4.2 becomes 5, and 0 becomes 1.
        const int seconds = std::max(1, static_cast<int>(std::ceil(settings_.videoSeconds)));
        left_ = seconds;
        countdown_->setText(std::to_string(left_));
        std::weak_ptr<bool> alive = alive_;
        // Ticks once a second, as many times as there are seconds. Starting from 5, the ticks show
        // 4, 3, 2 and 1, and the fifth reaches 0 and completes the video.
        countdownTimer_ = runtime_.performWithDelay(
            1000,
            [this, alive](const TimerEvent&) {
                auto a = alive.lock();
                if (!a || !*a) return;
                left_--;
                if (left_ > 0) {
                    countdown_->setText(std::to_string(left_));
                    return;
                }
                // This is the timer's last tick, so its id is forgotten before finish() would
                // cancel it through dropFullScreen().
                countdownTimer_ = 0;
                finish(true);
            },
            seconds);
    }

    bool fullScreenShowing() const { return static_cast<bool>(full_); }

    // Closes the full-screen panel as its button would; false when none.
    bool close() {
        if (!full_) return false;
        // For a video, false means it was closed before the end and earns no reward; for a plain
        // full-screen ad the flag is ignored.
        finish(false);
        return true;
    }

    // Takes the full-screen panel away without telling anyone.
    void dropFullScreen() {
        // The countdown is cancelled together with the panel because its ticks write to
        // countdown_, which is null from here on.
        runtime_.cancel(countdownTimer_);
        countdownTimer_ = 0;
        Display::remove(full_);
        full_ = closeButton_ = countdown_ = nullptr;
        onEnd_ = nullptr;
    }

    // Views that are not on screen are null; countdown_ is set only while a video is showing.
    SimulatedAdViews views() const { return {banner_, full_, closeButton_, countdown_}; }

private:
    static constexpr double kBannerWidth = 640;
    static constexpr double kBannerHeight = 100;

    // Ends the current panel and reports the result once. The callback is moved out first, since
    // dropFullScreen() clears onEnd_, and it runs last, so it may open a new panel without having
    // that panel or its callback wiped.
    void finish(bool completed) {
        auto onEnd = std::move(onEnd_);
        dropFullScreen();
        if (onEnd) onEnd(completed);
    }

    void drawPanel(const std::string& label, bool video) {
        // One full-screen panel at a time for each core. This also resets countdown_, which stays
        // null when the new panel is not a video.
        dropFullScreen();
        const Screen& sc = display_.screen;
        auto group = display_.newGroup(&display_.overlay());
        auto back = panels::newDimLayer(display_, group.get());
        // A video gets an opaque backdrop (255), while other ads get a translucent black one
        // (200).
        back->setFillColor(video ? 10 : 0, video ? 10 : 0, video ? 16 : 0, video ? 255 : 200);

        // The ad itself: a coloured box in the middle of the screen.
        const double boxW = 560, boxH = video ? 420 : 760;
        // Centres the box in the content area. For 640 by 1136, a plain ad starts at (40, 188) and
        // a video at (40, 358).
        const double boxLeft = (sc.contentWidth - boxW) / 2;
        const double boxTop = (sc.contentHeight - boxH) / 2;
        auto box = display_.newRoundedRect(group.get(), boxLeft, boxTop, boxW, boxH, 16);
        box->setFillColor(colour_.r, colour_.g, colour_.b);
        box->setStrokeColor(255, 255, 255);
        box->strokeWidth = 4;
        auto title = display_.newText(group.get(), {.text = label,
                                                    .width = boxW - 40,
                                                    .font = {Font::Face::SystemBold, ""},
                                                    .fontSize = 40});
        title->setFillColor(255, 255, 255);
        title->x = sc.contentWidth / 2;
        title->y = boxTop + (video ? 90 : boxH / 2 - 40);
        auto note = display_.newText(group.get(), {.text = video ? "最後まで見ると報酬がもらえます" : "テスト広告",
                                                   .width = boxW - 40,
                                                   .font = {},
                                                   .fontSize = 26});
        note->setFillColor(255, 255, 255);
        note->x = sc.contentWidth / 2;
        note->y = boxTop + (video ? boxH - 60 : boxH / 2 + 30);
        // The text stays empty until showVideo() writes the first number, right after this panel
        // is drawn.
        if (video) {
            countdown_ = display_.newText(group.get(), {.text = "", .font = {Font::Face::SystemBold, ""},
                                                        .fontSize = 120});
            countdown_->setFillColor(255, 255, 255);
            countdown_->x = sc.contentWidth / 2;
            countdown_->y = boxTop + boxH / 2 + 10;
        }

        // The close button, at the top right of the visible area.
        const double bw = 150, bh = 64;
        // Measured from the visible top rather than from the content box, so the button follows
        // the visible area when the window's shape changes it.
        const double bLeft = sc.contentWidth - bw - 20, bTop = sc.visibleTop() + 60;
        auto button = display_.newRoundedRect(group.get(), bLeft, bTop, bw, bh, 32);
        button->setFillColor(255, 255, 255, 230);
        // A tap takes the same path as close(), so a test that calls close() gets the same events
        // as a user pressing the button.
        button->addTap([this](TouchEvent&) {
            close();
            return true;
        });
        auto x = display_.newText(group.get(), {.text = "閉じる ×", .font = {}, .fontSize = 28});
        x->setFillColor(30, 30, 30);
        x->x = bLeft + bw / 2;
        x->y = bTop + bh / 2;

        full_ = group;
        closeButton_ = button;
    }

    Runtime& runtime_;
    Display& display_;
    AdSimulatorSettings settings_;
    std::string network_;
    Colour colour_;
    std::mt19937 rng_;
    // This is the only lasting strong reference; tasks and timers keep weak ones, which expire
    // with the core.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Loads that have not fired yet; the countdown is kept apart in countdownTimer_.
    std::vector<TimerId> timers_;
    ObjectPtr banner_, full_, closeButton_, countdown_;
    // Called when the panel ends, with true only for a video that ran out; empty when no panel is
    // up.
    std::function<void(bool)> onEnd_;
    // 0 when no countdown is running.
    TimerId countdownTimer_ = 0;
    int left_ = 0;
};

namespace {

// Anything but a numeric value under the key gives 0, including parameters that are not an object,
// so a banner shown without a position lands at the top-left origin.
double number(const json& params, const char* key) {
    if (!params.is_object()) return 0;
    auto it = params.find(key);
    return it != params.end() && it->is_number() ? it->get<double>() : 0;
}

}  // namespace

// ---------------------------------------------------------------- ad library

SimulatedAdLibrary::SimulatedAdLibrary(Runtime& runtime, Display& display, AdSimulatorSettings settings)
    : core_(std::make_unique<AdSimulatorCore>(runtime, display, settings, "ads", Color{66, 133, 244, 255})) {}

// Defined here, where AdSimulatorCore is a complete type, because the unique_ptr holding it needs
// that to delete it.
SimulatedAdLibrary::~SimulatedAdLibrary() = default;

// Builds the panel's caption: "vungle" with "incentivized" gives "Vungle 動画広告", and "admob" with
// "banner" gives "AdMob banner". An unknown provider appears under its own name.
std::string SimulatedAdLibrary::label(const std::string& adType) const {
    const std::string name = provider_ == "vungle" ? "Vungle" : provider_ == "admob" ? "AdMob" : provider_;
    if (adType == "incentivized") return name + " 動画広告";
    return name + " " + adType;
}

// Adds the fields common to this library's events; isError defaults to false unless the caller has
// set it. The provider is fixed now, but the listener is looked up at delivery, so an event still
// queued when init() runs again goes to the new listener.
void SimulatedAdLibrary::emit(json event) {
    event["name"] = "adsRequest";
    event["provider"] = provider_;
    if (!event.contains("isError")) event["isError"] = false;
    core_->post([this, event] {
        if (listener_) {
            // The copy keeps the callable alive if it calls init() and thereby replaces listener_
            // while it is running.
            AdListener listener = listener_;
            listener(event);
        }
    });
}

void SimulatedAdLibrary::init(const std::string& provider, const std::string&, AdListener listener) {
    provider_ = provider;
    listener_ = std::move(listener);
    // Other providers keep the colour given in the constructor.
    if (provider_ == "vungle") core_->setColour({150, 40, 160, 255});
    if (provider_ == "vungle") {
        // The first ad is fetched with the start.
        core_->afterLoad([this] {
            // A no-fill here is silent, unlike in load(), which reports a "failed" phase.
            if (core_->noFill()) return;
            available_ = true;
            emit({{"type", "cachedAdAvailable"}});
        });
    }
}

void SimulatedAdLibrary::load(const std::string& adType, const json&) {
    if (!listener_) return;
    core_->afterLoad([this, adType] {
        if (core_->noFill()) {
            emit({{"phase", "failed"}, {"type", adType}, {"isError", true}, {"response", "no fill"}});
            return;
        }
        // One flag serves all ad types, so a loaded banner also makes isAdAvailable() true.
        available_ = true;
        emit({{"phase", "loaded"}, {"type", adType}, {"response", "loaded"}});
    });
}

// Draws its own fill and does not require an earlier load. Returns 0 before init() or when there
// is no ad, otherwise a new id. That id is returned for banners and interstitials too, though only
// the video events carry it.
AdId SimulatedAdLibrary::show(const std::string& adType, const json& params) {
    if (!listener_) return 0;
    // Vungle shows a video whatever type is asked for.
    const bool video = provider_ == "vungle" || adType == "incentivized";
    if (core_->noFill()) {
        // The two kinds report failure in different shapes: a video as an "adStart" with isError
        // set, the others as a "failed" phase with their type.
        if (video)
            emit({{"type", "adStart"}, {"isError", true}});
        else
            emit({{"phase", "failed"}, {"type", adType}, {"isError", true}, {"response", "no fill"}});
        return 0;
    }
    available_ = false;
    const AdId id = nextId_++;
    if (video) {
        core_->showVideo(label("incentivized"), [this, id](bool completed) {
            emit({{"type", "adEnd"}, {"completedView", completed}, {"adId", id}});
        });
        // Posted within this call, whereas "adEnd" is posted only when the countdown or the close
        // button ends the video, so the start is queued first. Both carry the same adId.
        emit({{"type", "adStart"}, {"adId", id}});
    } else if (adType == "banner") {
        core_->showBanner(label("banner"), number(params, "x"), number(params, "y"));
        emit({{"phase", "shown"}, {"type", adType}, {"response", "shown"}});
    } else {
        core_->showFullScreen(label(adType), [this, adType] {
            emit({{"phase", "closed"}, {"type", adType}, {"response", "closed"}});
        });
        emit({{"phase", "shown"}, {"type", adType}, {"response", "shown"}});
    }
    return id;
}

// Takes down whatever is showing without a "closed" or "adEnd" event, since dropping the panel
// also discards its callback.
void SimulatedAdLibrary::hide() {
    core_->removeBanner();
    core_->dropFullScreen();
}

bool SimulatedAdLibrary::isAdAvailable() { return available_; }

SimulatedAdViews SimulatedAdLibrary::views() const { return core_->views(); }
bool SimulatedAdLibrary::close() { return core_->close(); }

// ---------------------------------------------------------------- AppLovin

namespace {

// The response text for each phase. emit() looks phases up with at(), which throws
// std::out_of_range for one not listed, so a new phase needs an entry here.
const std::map<std::string, std::string>& appLovinResponses() {
    static const std::map<std::string, std::string> texts = {
        {"init", "sdkInitialized"},        {"loaded", "adReceived"},
        {"failed", "noFill"},              {"displayed", "adDisplayed"},
        {"playbackBegan", "videoPlaybackBegan"}, {"playbackEnded", "videoPlaybackEnded"},
        {"hidden", "adHidden"},            {"clicked", "adClicked"},
    };
    return texts;
}

}  // namespace

SimulatedAppLovin::SimulatedAppLovin(Runtime& runtime, Display& display, AdSimulatorSettings settings)
    : core_(std::make_unique<AdSimulatorCore>(runtime, display, settings, "applovin", Color{0, 122, 204, 255})) {}

SimulatedAppLovin::~SimulatedAppLovin() = default;

void SimulatedAppLovin::emit(const std::string& phase, bool incentivized, bool isError) {
    json event = {{"name", "applovin"},
                  {"phase", phase},
                  {"type", incentivized ? "incentivizedInterstitial" : "interstitial"},
                  {"isError", isError},
                  {"response", appLovinResponses().at(phase)}};
    // A video closed early replaces the table's "videoPlaybackEnded" with its own text.
    if (phase == "playbackEnded" && isError) event["response"] = "videoPlaybackIncomplete";
    core_->post([this, event] {
        if (listener_) {
            AdListener listener = listener_;
            listener(event);
        }
    });
}

// The key and the logging flag are not used. The "init" event carries the incentivized type simply
// because emit() always needs one.
void SimulatedAppLovin::init(const std::string&, bool, AdListener listener) {
    listener_ = std::move(listener);
    emit("init", true);
}

void SimulatedAppLovin::load(bool incentivized) {
    if (!listener_) return;
    core_->afterLoad([this, incentivized] {
        if (core_->noFill()) {
            emit("failed", incentivized, true);
            return;
        }
        // Readiness is kept separately for each kind, indexed by the flag.
        loaded_[incentivized] = true;
        emit("loaded", incentivized);
    });
}

bool SimulatedAppLovin::isLoaded(bool incentivized) { return loaded_[incentivized]; }

void SimulatedAppLovin::show(bool incentivized) {
    if (!listener_) return;
    // Unlike the ad library, an ad must have been loaded first; showing without one is answered as
    // a no-fill.
    if (!loaded_[incentivized]) {
        emit("failed", incentivized, true);
        return;
    }
    // A load is good for one showing.
    loaded_[incentivized] = false;
    if (incentivized) {
        core_->showVideo("AppLovin 動画広告", [this](bool completed) {
            // Leaving early sets isError, so the game can tell an earned reward from a skipped
            // video. "hidden" follows in both cases.
            emit("playbackEnded", true, !completed);
            emit("hidden", true);
        });
        emit("displayed", true);
        emit("playbackBegan", true);
    } else {
        core_->showFullScreen("AppLovin interstitial", [this] { emit("hidden", false); });
        emit("displayed", false);
    }
}

SimulatedAdViews SimulatedAppLovin::views() const { return core_->views(); }
bool SimulatedAppLovin::close() { return core_->close(); }

// ---------------------------------------------------------------- Chartboost

SimulatedChartboost::SimulatedChartboost(Runtime& runtime, Display& display, AdSimulatorSettings settings)
    : core_(std::make_unique<AdSimulatorCore>(runtime, display, settings, "chartboost", Color{0, 150, 90, 255})) {}

SimulatedChartboost::~SimulatedChartboost() = default;

void SimulatedChartboost::emit(const std::string& response, const std::string& adType, bool isError) {
    json event = {{"name", "chartboost"}, {"response", response}, {"type", adType}, {"isError", isError}};
    core_->post([this, event] {
        if (listener_) {
            AdListener listener = listener_;
            listener(event);
        }
    });
}

void SimulatedChartboost::init(const std::string&, const std::string&, AdListener listener) {
    listener_ = std::move(listener);
}

void SimulatedChartboost::startSession(const std::string&, const std::string&) { session_ = true; }

void SimulatedChartboost::cache(const std::string& adType) {
    if (!listener_) return;
    core_->afterLoad([this, adType] {
        if (core_->noFill()) {
            emit("failed", adType, true);
            return;
        }
        // Each type is listed once however often it is cached, so repeated caching still yields a
        // single immediate showing.
        if (std::find(cached_.begin(), cached_.end(), adType) == cached_.end()) cached_.push_back(adType);
        emit("cached", adType);
    });
}

void SimulatedChartboost::show(const std::string& adType) {
    if (!listener_) return;
    // A kind that was cached shows at once; any other is fetched on the spot.
    auto it = std::find(cached_.begin(), cached_.end(), adType);
    // The fill for a cached ad was already drawn in cache(), so it cannot fail here; showing it
    // uses up the entry.
    if (it != cached_.end())
        cached_.erase(it);
    else if (core_->noFill()) {
        emit("failed", adType, true);
        return;
    }
    // Posted, like "didDisplay" below, so the listener receives both after show() has returned,
    // when the panel is already drawn.
    emit("willDisplay", adType);
    if (adType == "rewardedVideo") {
        core_->showVideo("Chartboost 動画広告", [this, adType](bool completed) {
            // The reward comes before "closed", and only for a video watched to its end.
            if (completed) emit("reward", adType);
            emit("closed", adType);
        });
    } else {
        core_->showFullScreen(adType == "moreApps" ? "Chartboost More Apps" : "Chartboost " + adType,
                              [this, adType] { emit("closed", adType); });
    }
    emit("didDisplay", adType);
}

// Acts like the close button, so the listener still gets "closed"; does nothing when no panel is
// up.
void SimulatedChartboost::closeImpression() { core_->close(); }

SimulatedAdViews SimulatedChartboost::views() const { return core_->views(); }
bool SimulatedChartboost::close() { return core_->close(); }

// ---------------------------------------------------------------- Fyber

SimulatedFyber::SimulatedFyber(Runtime& runtime, Display& display, AdSimulatorSettings settings)
    : core_(std::make_unique<AdSimulatorCore>(runtime, display, settings, "fyber", Color{220, 90, 40, 255})) {}

SimulatedFyber::~SimulatedFyber() = default;

// The message is repeated under "response", the key the other networks' events use.
void SimulatedFyber::emit(const std::string& message) {
    json event = {{"name", "fyber"}, {"message", message}, {"response", message}};
    core_->post([this, event] {
        if (listener_) {
            AdListener listener = listener_;
            listener(event);
        }
    });
}

void SimulatedFyber::init(const std::string&, const std::string&, AdListener listener) {
    listener_ = std::move(listener);
}

void SimulatedFyber::requestVideo() {
    // One video at a time: a request while one is on its way or ready waits
    // for nothing.
    if (!listener_ || requesting_ || received_) return;
    requesting_ = true;
    core_->afterLoad([this] {
        // Cleared whatever the outcome, so the game can ask again after a failed request.
        requesting_ = false;
        if (core_->noFill()) {
            emit("DidFailedToReceiveVideo");
            return;
        }
        received_ = true;
        emit("DidReceivedVideo");
    });
}

void SimulatedFyber::playVideo() {
    if (!listener_) return;
    // A refusal because another panel is up leaves received_ set, so the video can still be played
    // once that panel has closed.
    if (!received_ || core_->fullScreenShowing()) {
        emit("FailedToStartVideo");
        return;
    }
    received_ = false;
    core_->showVideo("Fyber 動画広告", [this](bool completed) {
        // The dismissal is reported first and the currency after it, the opposite order to
        // Chartboost's reward and close.
        emit("DismissVideo");
        if (completed) emit("ReceivedVirtualCurrency");
    });
    emit("DidStartVideo");
}

SimulatedAdViews SimulatedFyber::views() const { return core_->views(); }
bool SimulatedFyber::close() { return core_->close(); }

// ---------------------------------------------------------------- factory

AdNetworks withSimulatedAdNetworks(AdNetworks given, const DeviceInfo& device, Runtime& runtime,
                                   Display& display, const AdSimulatorSettings& settings) {
    // Networks that were passed in are kept, and only empty slots are filled. Each simulator has
    // its own core, so the limit of one full-screen panel holds per network, not across them.
    if (!given.admob) given.admob = std::make_unique<SimulatedAdLibrary>(runtime, display, settings);
    // The same class as for AdMob; the provider name passed to init() decides which of the two it
    // behaves as.
    if (!given.vungle) given.vungle = std::make_unique<SimulatedAdLibrary>(runtime, display, settings);
    if (!given.applovin) given.applovin = std::make_unique<SimulatedAppLovin>(runtime, display, settings);
    // On other platforms these two stay null unless the caller supplied them, so users of the
    // result must check them.
    if (device.platformName == "iPhone OS") {
        if (!given.chartboost) given.chartboost = std::make_unique<SimulatedChartboost>(runtime, display, settings);
        if (!given.fyber) given.fyber = std::make_unique<SimulatedFyber>(runtime, display, settings);
    }
    return given;
}

// ---------------------------------------------------------------- tests

std::vector<ScriptedAdNetwork::Call> ScriptedAdNetwork::callsNamed(const std::string& name) const {
    // Returns copies, so the result does not change as further calls are recorded.
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// Calls the listener directly, before returning, where the simulators post. The copy lets the
// listener call init() again while it runs.
bool ScriptedAdNetwork::emit(const json& event) {
    if (!listener_) return false;
    AdListener listener = listener_;
    listener(event);
    return true;
}

void ScriptedAdNetwork::record(std::string name, json args) { calls.push_back({std::move(name), std::move(args)}); }

void ScriptedAdLibrary::init(const std::string& provider, const std::string& appId, AdListener listener) {
    record("init", {{"provider", provider}, {"appId", appId}});
    listener_ = std::move(listener);
}

void ScriptedAdLibrary::load(const std::string& adType, const json& params) {
    record("load", {{"adType", adType}, {"params", params}});
}

// With fills off it answers 0, as a simulator without an ad does, and uses up no id.
AdId ScriptedAdLibrary::show(const std::string& adType, const json& params) {
    record("show", {{"adType", adType}, {"params", params}});
    return fills ? nextId_++ : 0;
}

void ScriptedAdLibrary::hide() { record("hide"); }

// Queries are recorded as well, so a test can count how often the game polls.
bool ScriptedAdLibrary::isAdAvailable() {
    record("isAdAvailable");
    return adAvailable;
}

void ScriptedAppLovin::init(const std::string& sdkKey, bool verboseLogging, AdListener listener) {
    record("init", {{"sdkKey", sdkKey}, {"verboseLogging", verboseLogging}});
    listener_ = std::move(listener);
}

void ScriptedAppLovin::load(bool incentivized) { record("load", {{"incentivized", incentivized}}); }

// One loaded flag answers for both kinds; the recorded argument shows which was asked about.
bool ScriptedAppLovin::isLoaded(bool incentivized) {
    record("isLoaded", {{"incentivized", incentivized}});
    return loaded;
}

void ScriptedAppLovin::show(bool incentivized) { record("show", {{"incentivized", incentivized}}); }

void ScriptedChartboost::init(const std::string& appId, const std::string& appSignature, AdListener listener) {
    record("init", {{"appId", appId}, {"appSignature", appSignature}});
    listener_ = std::move(listener);
}

void ScriptedChartboost::startSession(const std::string& appId, const std::string& appSignature) {
    record("startSession", {{"appId", appId}, {"appSignature", appSignature}});
}

void ScriptedChartboost::cache(const std::string& adType) { record("cache", {{"adType", adType}}); }
void ScriptedChartboost::show(const std::string& adType) { record("show", {{"adType", adType}}); }
void ScriptedChartboost::closeImpression() { record("closeImpression"); }

void ScriptedFyber::init(const std::string& appId, const std::string& securityToken, AdListener listener) {
    record("init", {{"appId", appId}, {"securityToken", securityToken}});
    listener_ = std::move(listener);
}

// Nothing is answered on its own; a test follows up with emit() to play the network's part.
void ScriptedFyber::requestVideo() { record("requestVideo"); }
void ScriptedFyber::playVideo() { record("playVideo"); }

}  // namespace pf
