// The entry point: what the platform runs once at launch, after the App
// (settings, switches, screen metrics, path prefixes and the library, in
// their order) has been made. It starts the services that need no account,
// listens for the server's "hidden_wall" switch and enters the start scene.
// src/main.cpp, the headless driver, the tests and the benchmarks all start
// the game through it.
#pragma once

#include <nlohmann/json.hpp>

namespace game {

using json = nlohmann::json;

class App;

void start(App& app);

// What the entry point does on an ads event: on "hidden_wall" with result
// on (any value but false and null) it sets isDeveloped and shows an
// interstitial; with it off it prepares the review popup and the shop view
// and clears isDeveloped; in both cases the share texts become share_data.
void onHiddenWall(App& app, const json& event);

}  // namespace game
