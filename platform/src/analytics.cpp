#include "platform/analytics.h"

#include <cmath>
#include <fstream>

namespace pf {

SimulatedAnalytics::SimulatedAnalytics(const Files& files, const Runtime& runtime)
    : files_(files), runtime_(runtime) {}

void SimulatedAnalytics::init(const std::string& apiKey) {
    apiKey_ = apiKey;
    initialized_ = true;
}

std::string SimulatedAnalytics::logPath() const {
    return files_.path(kLogFile, BaseDir::Documents);
}

void SimulatedAnalytics::logEvent(const std::string& name, const json& params) {
    json kept = json::object();
    if (params.is_object()) {
        for (const auto& [key, value] : params.items())
            if (!value.is_null()) kept[key] = value;
    }
    const json line = {{"time", static_cast<long long>(std::floor(runtime_.epochSeconds()))},
                       {"event", name},
                       {"params", kept}};
    // Opened for each event so every line is on disk as soon as it is
    // recorded, whatever happens to the app afterwards.
    std::ofstream out(logPath(), std::ios::app | std::ios::binary);
    if (!out) return;
    // Replacement of invalid UTF-8 keeps a stray byte from losing the event.
    out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    out.flush();
}

}  // namespace pf
