// The scenes of the game by module path ("Controller.start", ...): what
// loading a scene's module does on the phone. The App registers them all
// when it is made; a change to a path not listed here throws. Code names a
// scene by its controller's kPath (HomeScene::kPath).
#pragma once

namespace game {

// The paths of scenes not built yet, for the changes that lead to them
// (refused until the scene is registered); each gives way to its
// controller's kPath once the scene is built.
inline constexpr const char* kChargePath = "Controller.charge";
inline constexpr const char* kStoryPath = "Controller.story";

class App;

void registerScenes(App& app);

}  // namespace game
