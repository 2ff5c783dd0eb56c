#include "desktop/desktopOptions.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/audio_backend.h"

namespace fs = std::filesystem;

namespace game {

namespace {

// Survives restarts like a phone app's documents.
fs::path defaultDocuments() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "pimloria";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "pimloria";
    return fs::temp_directory_path() / "pimloria-documents";
}

}  // namespace

AppOptions desktopOptions(const DesktopArgs& args, const std::string& executableDir) {
    AppOptions options;
    options.clock = pf::Runtime::Clock::Real;
    options.device = args.platform == "ios" ? pf::DeviceInfo::iPhone() : pf::DeviceInfo::android();
    // The window plays a phone of the content's own proportion (16:9), so
    // the screens laid out from the top and from the actual height both fit
    // in it whole; a taller phone would hide their lowest rows below the
    // window's bottom.
    if (args.platform == "ios") {
        options.device.pixelWidth = 750;
        options.device.pixelHeight = 1334;
    } else {
        options.device.pixelWidth = 1080;
        options.device.pixelHeight = 1920;
    }
    options.apiHost = args.host;
    const fs::path resources = args.resources.empty() ? fs::path(executableDir) / "assets" : fs::path(args.resources);
    const fs::path documents = args.documents.empty() ? defaultDocuments() : fs::path(args.documents);
    const fs::path temporary = fs::temp_directory_path() / ("pimloria-" + std::to_string(getuid()));
    std::error_code ec;
    fs::create_directories(documents, ec);
    fs::create_directories(temporary, ec);
    options.folders = {fs::absolute(resources).string(), fs::absolute(documents).string(),
                       fs::absolute(temporary).string()};
    options.audioBackend = pf::AudioBackend::makeSdlMixerOrRecording();
    if (const char* key = std::getenv(kStoreKeyVariable); key && *key) options.storeKey = key;
    return options;
}

}  // namespace game
