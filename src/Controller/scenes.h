// The scenes of the game by module path ("Controller.start", ...): what
// loading a scene's module does on the phone. The App registers them all
// when it is made; a change to a path not listed here throws. Code names a
// scene by its controller's kPath (HomeScene::kPath).
#pragma once

namespace game {

class App;

void registerScenes(App& app);

}  // namespace game
