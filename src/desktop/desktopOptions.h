// The options of a run in the desktop window, as the entry point makes them
// from its command line and environment.
#pragma once

#include <string>

#include "App.h"

namespace game {

// The environment variable that hands the store key to the game and to the
// local game server. A process's environment, unlike its command line, is
// not shown to the machine's other users.
inline constexpr const char* kStoreKeyVariable = "PIMLORIA_STORE_KEY";

struct DesktopArgs {
    std::string host;                // HOST:PORT of the game server; empty: the settings' default
    std::string platform = "android";  // "android" or "ios"
    std::string resources;           // empty: the generated assets next to the binary
    std::string documents;           // empty: $XDG_DATA_HOME/pimloria (or ~/.local/share/pimloria)
    std::string adNoFill = "0";      // chance, 0 to 1, that a simulated ad network has no ad
    bool openBrowser = false;        // hand opened web addresses to the desktop's browser
};

// A run on the real clock as an emulated phone of the platform (of the
// content's 16:9 proportion), with its
// folders (made when missing), the sound played through SDL_mixer (the
// recorder only when no audio device opens) and the store key from
// kStoreKeyVariable when it is set (otherwise the settings' key).
AppOptions desktopOptions(const DesktopArgs& args, const std::string& executableDir);

}  // namespace game
