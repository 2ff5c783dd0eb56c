// The ad networks, as the game's ad plug-ins use them.
//
// - AdLibrary: the platform's own ad library, started with one provider:
//   "admob" (banners and interstitials) or "vungle" (rewarded videos of kind
//   "incentivized").
// - AppLovinSdk, ChartboostSdk, FyberSdk: the three networks reached through
//   an SDK of their own. Chartboost and Fyber exist on iOS only.
//
// Every SDK reports to the one listener given at init, with one JSON record
// per callback, always on the event thread (never from inside the call that
// caused it). The records:
//
//   AdLibrary, its request event:
//     {"name": "adsRequest", "provider": "admob" | "vungle", "phase", "type",
//      "isError", "response"}
//     AdMob: phase "loaded" (a load finished), "shown" (an ad came on
//     screen), "closed" (the user closed an interstitial), "failed" (no ad to
//     load or show; isError true); type is the ad kind the call named
//     ("banner", "interstitial", or whatever kind a load named).
//     Vungle: type is the event: "cachedAdAvailable" (an ad is ready),
//     "adStart" (a show began; isError true when no ad could be played),
//     "adEnd" (the ad went away; isError false, "completedView" true when it
//     was watched to its end).
//   AppLovin: {"name": "applovin", "phase", "type", "isError", "response"}
//     phase "init", "loaded", "failed", "displayed", "playbackBegan",
//     "playbackEnded", "hidden", "clicked"; type "incentivizedInterstitial"
//     (rewarded) or "interstitial"; response is the SDK's own text.
//   Chartboost: {"name": "chartboost", "response", "type", "isError"}
//     response "cached", "willDisplay", "didDisplay", "closed", "clicked",
//     "reward", "failed"; type "interstitial", "rewardedVideo", "moreApps".
//   Fyber: {"name": "fyber", "message", "response"}
//     message "DidReceivedVideo", "DidFailedToReceiveVideo", "DidStartVideo",
//     "FailedToStartVideo", "DismissVideo", "ReceivedVirtualCurrency",
//     "FailedToReceiveVirtualCurrency".
//
// Two implementations of each: a desktop simulator a person can see (a
// banner or interstitial is a labelled box, a rewarded video a short
// full-screen countdown that can be watched to its end or closed, and a
// "no fill" chance, 0 by default) and a scripted double for tests that
// records every call and sends the events it is told to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/device.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace pf {

using json = nlohmann::json;

using AdListener = std::function<void(const json& event)>;
// An ad on screen; 0 is never given.
using AdId = std::uint64_t;

class AdLibrary {
public:
    virtual ~AdLibrary() = default;
    // Starts the library with its provider and the application id.
    virtual void init(const std::string& provider, const std::string& appId,
                      AdListener listener) = 0;
    // Preloads an ad of the kind; params: appId, testMode.
    virtual void load(const std::string& adType, const json& params) = 0;
    // Shows an ad of the kind; params: x, y (content units, a banner's
    // top-left corner), appId, testMode. The ad's handle, 0 when nothing
    // could be shown.
    virtual AdId show(const std::string& adType, const json& params) = 0;
    // Takes away whatever ad of this library is on screen.
    virtual void hide() = 0;
    virtual bool isAdAvailable() = 0;
};

class AppLovinSdk {
public:
    virtual ~AppLovinSdk() = default;
    virtual void init(const std::string& sdkKey, bool verboseLogging, AdListener listener) = 0;
    // incentivized: a rewarded ad; otherwise an interstitial.
    virtual void load(bool incentivized) = 0;
    virtual bool isLoaded(bool incentivized) = 0;
    virtual void show(bool incentivized) = 0;
};

class ChartboostSdk {
public:
    virtual ~ChartboostSdk() = default;
    virtual void init(const std::string& appId, const std::string& appSignature,
                      AdListener listener) = 0;
    virtual void startSession(const std::string& appId, const std::string& appSignature) = 0;
    // adType: "interstitial", "rewardedVideo" or "moreApps".
    virtual void cache(const std::string& adType) = 0;
    virtual void show(const std::string& adType) = 0;
    // Closes the ad on screen, if any.
    virtual void closeImpression() = 0;
};

class FyberSdk {
public:
    virtual ~FyberSdk() = default;
    virtual void init(const std::string& appId, const std::string& securityToken,
                      AdListener listener) = 0;
    virtual void requestVideo() = 0;
    virtual void playVideo() = 0;
};

// The networks of one run. A null member is a network this device does not
// have (Chartboost and Fyber off iOS).
struct AdNetworks {
    std::unique_ptr<AdLibrary> admob;   // the ad library with the AdMob provider
    std::unique_ptr<AdLibrary> vungle;  // the ad library with the Vungle provider
    std::unique_ptr<AppLovinSdk> applovin;
    std::unique_ptr<ChartboostSdk> chartboost;
    std::unique_ptr<FyberSdk> fyber;
};

// ------------------------------------------------------------------ desktop

struct AdSimulatorSettings {
    // Chance, from 0 to 1, that a load or a show finds no ad.
    double noFillChance = 0;
    double videoSeconds = 5;  // length of a rewarded video
    double loadMs = 300;      // how long a load takes
};

// What a simulator has on screen (null members: nothing of that kind).
struct SimulatedAdViews {
    ObjectPtr banner;       // the banner box
    ObjectPtr fullScreen;   // the interstitial's or video's panel
    ObjectPtr closeButton;  // the panel's close button
    ObjectPtr countdown;    // a video's seconds left
};

class AdSimulatorCore;

// The desktop's ad library. A banner is a 640 x 100 box at the show's x, y;
// an interstitial a full-screen box with a close button; an "incentivized"
// ad a rewarded video. A show needs no load first (it fills on the spot);
// a load makes isAdAvailable() true.
class SimulatedAdLibrary : public AdLibrary {
public:
    // runtime and display must outlive this object.
    SimulatedAdLibrary(Runtime& runtime, Display& display, AdSimulatorSettings settings);
    ~SimulatedAdLibrary() override;

    void init(const std::string& provider, const std::string& appId, AdListener listener) override;
    void load(const std::string& adType, const json& params) override;
    AdId show(const std::string& adType, const json& params) override;
    void hide() override;
    bool isAdAvailable() override;

    const std::string& provider() const { return provider_; }
    SimulatedAdViews views() const;
    // Ends the full-screen ad or video as its close button would.
    bool close();

private:
    void emit(json event);
    std::string label(const std::string& adType) const;

    std::unique_ptr<AdSimulatorCore> core_;
    std::string provider_;
    AdListener listener_;
    bool available_ = false;
    AdId nextId_ = 1;
};

class SimulatedAppLovin : public AppLovinSdk {
public:
    SimulatedAppLovin(Runtime& runtime, Display& display, AdSimulatorSettings settings);
    ~SimulatedAppLovin() override;

    void init(const std::string& sdkKey, bool verboseLogging, AdListener listener) override;
    void load(bool incentivized) override;
    bool isLoaded(bool incentivized) override;
    void show(bool incentivized) override;

    SimulatedAdViews views() const;
    bool close();

private:
    void emit(const std::string& phase, bool incentivized, bool isError = false);

    std::unique_ptr<AdSimulatorCore> core_;
    AdListener listener_;
    bool loaded_[2] = {false, false};  // interstitial, incentivized
};

class SimulatedChartboost : public ChartboostSdk {
public:
    SimulatedChartboost(Runtime& runtime, Display& display, AdSimulatorSettings settings);
    ~SimulatedChartboost() override;

    void init(const std::string& appId, const std::string& appSignature,
              AdListener listener) override;
    void startSession(const std::string& appId, const std::string& appSignature) override;
    void cache(const std::string& adType) override;
    void show(const std::string& adType) override;
    void closeImpression() override;

    bool sessionStarted() const { return session_; }
    SimulatedAdViews views() const;
    bool close();

private:
    void emit(const std::string& response, const std::string& adType, bool isError = false);

    std::unique_ptr<AdSimulatorCore> core_;
    AdListener listener_;
    bool session_ = false;
    std::vector<std::string> cached_;
};

class SimulatedFyber : public FyberSdk {
public:
    SimulatedFyber(Runtime& runtime, Display& display, AdSimulatorSettings settings);
    ~SimulatedFyber() override;

    void init(const std::string& appId, const std::string& securityToken,
              AdListener listener) override;
    void requestVideo() override;
    void playVideo() override;

    SimulatedAdViews views() const;
    bool close();

private:
    void emit(const std::string& message);

    std::unique_ptr<AdSimulatorCore> core_;
    AdListener listener_;
    bool received_ = false;
    bool requesting_ = false;
};

// Every network the device has: the given ones, the desktop simulator for
// each one not given (Chartboost and Fyber only on "iPhone OS").
AdNetworks withSimulatedAdNetworks(AdNetworks given, const DeviceInfo& device, Runtime& runtime,
                                   Display& display, const AdSimulatorSettings& settings);

// ------------------------------------------------------------------ tests

// The recording and sending half of every scripted network.
class ScriptedAdNetwork {
public:
    struct Call {
        std::string name;  // the member function's name
        json args;         // its arguments by name
    };
    std::vector<Call> calls;
    std::vector<Call> callsNamed(const std::string& name) const;
    // Calls the listener given at init with event at once; false before init.
    bool emit(const json& event);
    bool started() const { return static_cast<bool>(listener_); }

protected:
    void record(std::string name, json args = json::object());
    AdListener listener_;
};

class ScriptedAdLibrary : public AdLibrary, public ScriptedAdNetwork {
public:
    bool adAvailable = true;  // what isAdAvailable answers
    bool fills = true;        // false: show answers 0

    void init(const std::string& provider, const std::string& appId, AdListener listener) override;
    void load(const std::string& adType, const json& params) override;
    AdId show(const std::string& adType, const json& params) override;
    void hide() override;
    bool isAdAvailable() override;

private:
    AdId nextId_ = 1;
};

class ScriptedAppLovin : public AppLovinSdk, public ScriptedAdNetwork {
public:
    bool loaded = false;  // what isLoaded answers

    void init(const std::string& sdkKey, bool verboseLogging, AdListener listener) override;
    void load(bool incentivized) override;
    bool isLoaded(bool incentivized) override;
    void show(bool incentivized) override;
};

class ScriptedChartboost : public ChartboostSdk, public ScriptedAdNetwork {
public:
    void init(const std::string& appId, const std::string& appSignature,
              AdListener listener) override;
    void startSession(const std::string& appId, const std::string& appSignature) override;
    void cache(const std::string& adType) override;
    void show(const std::string& adType) override;
    void closeImpression() override;
};

class ScriptedFyber : public FyberSdk, public ScriptedAdNetwork {
public:
    void init(const std::string& appId, const std::string& securityToken,
              AdListener listener) override;
    void requestVideo() override;
    void playVideo() override;
};

}  // namespace pf
