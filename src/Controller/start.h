// The start scene, "Controller.start": the splash, the player record, the
// daily share flag, then the account: a login with the stored id and token
// (the stored profile is replayed at once) or a registration under the
// loading overlay. Once a profile is in place it settles what an earlier run
// left (ticket consumptions, receipts), redeems a launch link's bonus code,
// sets up the counter "strength" and goes home.
//
// The scene is written on SceneController (Controller/scene_controller.h),
// as every scene is.
#pragma once

#include "Controller/scene_controller.h"
#include "View/start_view.h"

namespace game {

class StartScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.start";

    explicit StartScene(App& app);

    StartView view;

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    // On "user_model-initListener".
    void accountReady();
};

}  // namespace game
