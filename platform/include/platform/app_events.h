// The application's system events: start, suspend, resume, exit and open by
// URL. The game registers listeners; the platform (the window going to the
// background and back, a URL handed to the app) or a test emits the events,
// on the event thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error_boundary.h"

namespace pf {

using json = nlohmann::json;

struct SystemEvent {
    // "applicationStart", "applicationSuspend", "applicationResume",
    // "applicationExit" or "applicationOpen".
    std::string type;
    std::string url;  // applicationOpen: the URL the app was opened with
    // {"name": "system", "type": ..., "url": ... (applicationOpen only)}
    json toJson() const;
};

// A listener is a shared handle so the same one can be recognised and removed.
using SystemEventListener = std::shared_ptr<std::function<void(const SystemEvent&)>>;
SystemEventListener makeSystemEventListener(std::function<void(const SystemEvent&)> fn);

class AppEvents {
public:
    // False for a null listener or one already registered.
    bool addListener(const SystemEventListener& listener);
    // False when it was not registered.
    bool removeListener(const SystemEventListener& listener);
    bool hasListener(const SystemEventListener& listener) const;
    std::size_t listenerCount() const { return listeners_.size(); }

    // Calls the listeners in the order they were added. A listener may add
    // or remove listeners: one removed during the call is not called
    // afterwards, one added is first called for the next event.
    void emit(const SystemEvent& event);
    void emitStart() { emit({"applicationStart", {}}); }
    void emitSuspend() { emit({"applicationSuspend", {}}); }
    void emitResume() { emit({"applicationResume", {}}); }
    void emitExit() { emit({"applicationExit", {}}); }
    void emitOpen(const std::string& url) { emit({"applicationOpen", url}); }

    // The loop's error boundary (set by the platform to the runtime's): a
    // listener that throws is logged there and the next one still hears the
    // event. Null: the exception reaches the caller.
    ErrorBoundary* errors = nullptr;

private:
    std::vector<SystemEventListener> listeners_;
};

}  // namespace pf
