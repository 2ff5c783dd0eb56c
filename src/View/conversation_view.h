// conversation_view: the story's conversation player. It shows the
// dialogue store's current list (app.conversation_model.cache_data) as a
// chat, one row per tap: a speech bubble with its text, or a line of
// narration, with the speakers' sprites over the stage picture, and it
// shows the stage effects the conversation scene asks for between lists:
// the explosion screen, the title animation, the filtered picture, the
// evolution animation and the level-up screen. It decides nothing about
// the story's course; it reports taps and the ends of lists and
// animations:
//
//     {name "conversation_view-tapEventListener", value, params}  a tap zone
//     {name "conv_view-conv-finished", phase}   a tap after a list's last row
//                                               (phase: the record's conv_type)
//     {name "conv_view-anim-finished"}          the title animation's end
//     {name "conversation_view-evolutionAvatar-finish"[, evolution true]}
//     {name "conversation_view-hideExplosion"}  before the explosion screen goes
//     {name "conversation_view-hideLevelUpResponse"}  before the level-up screen goes
//
// The player screen (`group`) and each effect layer are top-level groups of
// their own, made on top of whatever is on screen. The screen lives from
// create to destroy; the effect layers from their show... call to their
// removal, or to removeEffects, which the scene calls when it is left.
//
// Rows: [code, text]. "A" and "E" speak from the right bubble, "B" and
// "D" from the left, "C" is narration in bold white; any other code shows
// nothing and still takes its tap; a row without a text shows "ほ". In
// lists with sprites (every phase but "prev_explode" and
// "after_conversation") the speaker of the row stands above a black veil
// with the newest bubble; the other speaker, older bubbles and the stage
// picture lie beneath it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "Module/object/Scope.h"
#include "platform/display.h"
#include "platform/transition.h"

namespace game {

using json = nlohmann::json;

class App;
class Avatar;

class ConversationView : public EventEmitter {
public:
    static constexpr const char* kTapEvent = "conversation_view-tapEventListener";
    static constexpr const char* kConvFinished = "conv_view-conv-finished";
    static constexpr const char* kAnimFinished = "conv_view-anim-finished";
    static constexpr const char* kEvolutionFinish = "conversation_view-evolutionAvatar-finish";
    static constexpr const char* kHideExplosion = "conversation_view-hideExplosion";
    static constexpr const char* kHideLevelUp = "conversation_view-hideLevelUpResponse";

    // Layout of the rows.
    static constexpr double kRowStep = 150;      // older rows move down by this much
    static constexpr double kTextWidth = 540;
    static constexpr double kFontSize = 29;
    static constexpr double kBubbleDrop = 39;    // bubble centre below the row line
    static constexpr double kTextDrop = 10;      // text centre below the bubble centre
    static constexpr double kVeilAlpha = 230;    // of 255
    static constexpr double kPhotoW = 120, kPhotoH = 100;
    static constexpr double kShareZoneW = 180, kShareZoneH = 130;
    // Timings of the effects, ms.
    static constexpr double kPulseMs = 500;
    static constexpr double kTitleMs = 4390;
    static constexpr double kFilterFadeMs = 900;
    static constexpr double kRemoveFilterMs = 300;
    static constexpr double kEvolutionMs = 7200;

    explicit ConversationView(App& app);
    ~ConversationView() override;

    // Builds the player screen when none exists, registers modelHandler on
    // the dialogue store and returns `group`; otherwise null.
    pf::ObjectPtr create();
    // Removes the screen and unregisters modelHandler; the effect layers
    // stay (removeEffects takes them).
    void destroy();
    // display_now 1, no bubbles and texts.
    void init();
    // Starts the store's current list from its first row.
    void show();
    // Removes the rows group: the bubbles, the texts and the speaker layer
    // in it.
    void hide();
    // The tap step: the next row, or "conv_view-conv-finished" after the last.
    void showListener();
    // On "conversation_model-get-data": the phase's set-up, then show.
    void modelHandler(json& event);
    // Plays "lever" and reports the tapped zone's value and params.
    bool tapEventListener(pf::TouchEvent& event);

    // --- effects ---
    void showExplosion();
    void hideExplosion();
    // The title animation (4390 ms), then "conv_view-anim-finished".
    void complete();
    pf::ObjectPtr showFilterd();
    // The filtered picture goes: FilterdGroup is null at once, and the
    // picture, which reports no more taps, leaves the screen 300 ms later.
    void removeFilter();
    // The evolution of the heroine of the stage just finished (play_stage
    // - 1, for stages 1 to 9: 7200 ms), then its finish event.
    void evolutionAvatar();
    void showLevelUpResponse();
    bool hideLevelUpResponse();
    // A white full-screen layer with an invisible copy of the explosion
    // button, and the title animation; nothing in the game calls it.
    void showExplosionEffect();
    // Removes every effect layer and ends their timers and moves.
    void removeEffects();

    // Places a speaker (code "A", "B", "D" or "E") at (x, y) in the speaker
    // layer, over a fresh veil; returns the speaker layer. Without a code
    // throws AssertionError("Error : not found chara_type").
    pf::ObjectPtr setCharacter(const json& code, double x, double y);

    // The stage whose pictures the screen shows: play_stage within 1 to 10.
    int stage() const;

    // --- the player screen ---
    pf::ObjectPtr group, conv_group, contents, characterGroup;
    pf::ObjectPtr bg, footer, content_bg, exploded_bg, background, filter, share, photo;
    pf::ObjectPtr blackFilter;
    std::shared_ptr<Avatar> detective, player;
    int display_now = 1;
    const double display_y;
    std::vector<pf::ObjectPtr> image, conv_text;
    std::string conv_type;  // the phase of the list being played
    // -1: the guide's sprite is not to be shown yet; 0: it may be. Kept for
    // the run; init, show and create leave it.
    int introFlag = 0;

    // --- the effect layers, null while not shown ---
    // explodeGroup: the explosion screen; FilterdGroup: the filtered
    // picture; evolutionGroup: the level-up screen.
    pf::ObjectPtr explodeGroup, explodeButton, titleGroup, FilterdGroup, evolutionLayer, evolutionGroup,
        explosionEffectGroup;

private:
    void rowStep();
    void placeSpeakers(const std::string& first, const std::string& second);
    bool withSprites() const;
    pf::ObjectPtr fullRect(const pf::ObjectPtr& parent, double grey, double alpha = 1);
    pf::ObjectPtr zone(const pf::ObjectPtr& parent, double cx, double cy, double w, double h, const char* value);
    void pulse(bool shrink);
    void removeLayer(pf::ObjectPtr& layer);
    void removeSprite(std::shared_ptr<Avatar>& sprite);

    App& app_;
    std::vector<pf::ObjectPtr> leavingFilters_;  // filtered pictures within their 300 ms
    Scope scope_;        // the screen's store listener
    Scope effectScope_;  // the effects' timers and moves
};

}  // namespace game
