// The analytics service: started once with the platform's API key, then
// records named events with a map of parameters. Fire and forget: nothing is
// read back.
//
// SimulatedAnalytics is the desktop's service: each event becomes one JSON
// line {"time": epoch seconds, "event": name, "params": {...}} appended to
// "analytics.log" in the documents folder, so a person can read what the
// game recorded. ScriptedAnalytics keeps the events in memory for tests.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/runtime.h"

namespace pf {

using json = nlohmann::json;

class Analytics {
public:
    virtual ~Analytics() = default;
    // An empty key starts the service without one (platforms with no key).
    virtual void init(const std::string& apiKey) = 0;
    // params: an object of texts and numbers; null counts as no parameters.
    virtual void logEvent(const std::string& name, const json& params = json::object()) = 0;
};

class SimulatedAnalytics : public Analytics {
public:
    static constexpr const char* kLogFile = "analytics.log";

    // runtime gives the time of each event; both must outlive this object.
    SimulatedAnalytics(const Files& files, const Runtime& runtime);

    // Keeps the key to itself: it never reaches the log.
    void init(const std::string& apiKey) override;
    // Appends the event's line, flushed. Parameters whose value is null are
    // left out. A log that cannot be written loses the event silently.
    void logEvent(const std::string& name, const json& params = json::object()) override;

    bool initialized() const { return initialized_; }
    bool hasKey() const { return !apiKey_.empty(); }
    // The log's absolute path.
    std::string logPath() const;

private:
    const Files& files_;
    const Runtime& runtime_;
    bool initialized_ = false;
    std::string apiKey_;
};

class ScriptedAnalytics : public Analytics {
public:
    struct Event {
        std::string name;
        json params;
    };
    std::vector<std::string> initKeys;  // one entry per init call
    std::vector<Event> events;

    void init(const std::string& apiKey) override { initKeys.push_back(apiKey); }
    void logEvent(const std::string& name, const json& params = json::object()) override {
        events.push_back({name, params});
    }
};

}  // namespace pf
