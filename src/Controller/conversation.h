// The story, "Controller.conversation": ten stages, each played in five
// dialogue lists with the dice game between them, then a level-up, and
// after the last stage a restart of the story from the start scene.
//
// The story's position is only what the player record holds: play_stage
// (1 to 11), conv_type (the stored phase), tutorial (0 until the
// introduction is seen) and lap. An entry plays the list the stored phase
// names (the table at didEnter); the end of each list, animation or screen
// moves the story on and stores the next phase before the next step can be
// interrupted, so an app closed at any point resumes at a defined list.
//
// A SceneController (Controller/scene_controller.h) with its player
// conversation_view (View/conversation_view.h). Everything a visit starts
// (listeners, the reveal's fade and wait, the photo share's delay, the lap
// restart's delay, the white-out and its callback) ends when the scene is
// left, and the player's effect layers go with the visit: nothing of the
// story stays over the next scene.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Controller/scene_controller.h"
#include "Plugin/share/share.h"
#include "View/conversation_view.h"
#include "platform/audio.h"

namespace game {

using json = nlohmann::json;

class App;

class ConversationScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.conversation";
    static constexpr double kRevealFadeMs = 500;
    static constexpr double kRevealWaitMs = 3000;
    static constexpr double kPhotoShareMs = 100;
    static constexpr double kLapRestartMs = 1000;
    static constexpr int kLastStage = 10;

    explicit ConversationScene(App& app);

    ConversationView view;  // conversation_view, one for the run
    pf::ObjectPtr object;   // the player screen: the screenshot's source
    // The condition of the last entry that carried one ("charged" after a
    // full charge in the dice game), until the charged reveal ends.
    std::optional<std::string> condition;
    ShareOptions share_option;  // the last level-up screen's share

    // The share of a screenshot from the photo zone, and of the level-up
    // of the stage just finished.
    ShareOptions photoShare() const;
    ShareOptions levelUpShare(double stage) const;

    // A stored position outside the story's states, made a defined one
    // (written back to the record when it changes): play_stage becomes a
    // whole number from 1 to 11 (a fraction rounded down; below 1 or not a
    // number: 1; above 11: 11); a conv_type the story does not know,
    // "tutorial" once the introduction is seen, and any phase but
    // "after_explode" at stage 11 (where only the ending remains) start
    // over: "prev_explode" at stages 1 to 10, "after_explode" (the ending)
    // at 11.
    void mendRecord();

protected:
    void didEnter(const json& params) override;
    void exit() override;

private:
    void onStore(const json& event);
    void onPlayer(const json& event);
    void onFinished(const std::string& phase);
    void onTap(const std::string& value);
    void reveal();
    void lapRestart();
    void storePhase(const std::string& phase);
    double playStage() const;
    void getData(const json& list, const std::string& phase);
    void loop(const pf::SoundHandle& cue);
};

}  // namespace game
