// The story list, "Controller.story": the ten stages of the story mode in
// a column under the player's profile picture, open ones below the
// director's stage, the others locked. An open stage opens its popup, with
// the stage's before/after pictures and its Twitter and LINE shares; a
// locked one says it is too early. The footer tab bar leads home and to
// the dice game; it is the one screen that carries it. Nothing in the game
// enters the story list but the footer's "story" field, which only the
// story list has.
//
// A SceneController (Controller/scene_controller.h) with its view
// story_view.
#pragma once

#include <nlohmann/json.hpp>

#include "Controller/scene_controller.h"
#include "Model/story_model.h"
#include "Plugin/ads/stage_slot.h"
#include "Plugin/share/share.h"
#include "View/story_view.h"

namespace game {

using json = nlohmann::json;

class StoryScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.story";
    static constexpr const char* kLockedText = "まだまだあなたには早すぎるわ┏(^o ^┏)┓";

    explicit StoryScene(App& app);

    StoryView view;
    StoryModel story_model;  // nothing uses it
    ShareOptions storyShare;  // the stage last opened; rebuilt at every "unlock"
    ShareOptions stdShare;    // rebuilt at every visit; nothing sends it
    const StageSlot adSlot{.footer = "story_footer", .icon = "story_icon_home", .footerRise = 208,
                           .tallScreensOnly = false};

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    void onTap(const json& event);
    void onFooter(const json& event);
};

}  // namespace game
