#include "Controller/conversation.h"

#include <cmath>

#include "App.h"
#include "Controller/charge.h"
#include "Controller/director.h"
#include "Controller/home.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Controller/sound.h"
#include "Controller/start.h"
#include "Model/conversation_model.h"
#include "Module/convert/convert.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "View/page_view.h"

namespace game {

namespace {

// The phases an entry can play at stages 1 to 10 ("charging" goes home).
bool stagePhase(const json& phase) {
    for (const char* p : {"prev_explode", "prev_charge", "charging", "after_charge", "after_conversation", "after_explode"})
        if (phase == p) return true;
    return false;
}

}  // namespace

ConversationScene::ConversationScene(App& app) : SceneController(app), view(app) {}

double ConversationScene::playStage() const { return convert::memberNumber(app_.playerInfoData, "play_stage", 1); }

void ConversationScene::storePhase(const std::string& phase) { app_.playerInfo.set("conv_type", phase); }

void ConversationScene::getData(const json& list, const std::string& phase) {
    app_.conversation_model.getData(list, phase);
}

void ConversationScene::loop(const pf::SoundHandle& cue) { app_.sound.switchLoop(cue); }

ShareOptions ConversationScene::photoShare() const {
    ShareOptions o;
    o.type = "conversation";
    o.message = Share::kGameMessage;
    o.stage = static_cast<int>(playStage());
    o.image = pf::ShareImage{Director::kShareImage, pf::BaseDir::Documents};
    o.url = app_.settings.urlBase + "scheme.php";
    o.service = "twitter";
    o.listener = [](const json&) {};
    return o;
}

ShareOptions ConversationScene::levelUpShare(double stage) const {
    ShareOptions o = app_.share.bannerRecord("evolution", stage);
    o.service = "twitter";
    return o;
}

void ConversationScene::mendRecord() {
    json& record = app_.playerInfoData;
    bool changed = false;
    const json stored = record.value("play_stage", json());
    const std::optional<double> n = convert::memberNumber(record, "play_stage");
    double stage = n && std::isfinite(*n) ? std::floor(*n) : 1;
    stage = std::clamp(stage, 1.0, static_cast<double>(kLastStage + 1));
    if (!n || *n != stage) {
        record["play_stage"] = convert::numberValue(stage);
        changed = true;
    }
    const json phase = record.value("conv_type", json());
    const bool known = stage > kLastStage ? phase == "after_explode" : stagePhase(phase);
    if (!known) {
        record["conv_type"] = stage > kLastStage ? "after_explode" : "prev_explode";
        changed = true;
    }
    if (changed) {
        app_.print("Controller.conversation: the stored position", stored, phase, "became",
                   record["play_stage"], record["conv_type"]);
        app_.playerInfo.save();
    }
}

// The entry: at the end of the scene's transition, and at the end of each
// reload (which carries no params). What plays, by the stored phase:
//     tutorial 0            the introduction ("tutorial")
//     "prev_explode"        the stage's people talk; then the reveal
//     "prev_charge"         guide and heroine; then the dice game
//     "charging"            nothing: straight to home
//     "after_charge"        guide and heroine fire the filter
//     "after_conversation"  the people talk again, changed
//     "after_explode"       the previous stage's talk-over (stage 1: its own)
void ConversationScene::didEnter(const json& params) {
    scope_.listen(view, makeListener([this](json& e) { onPlayer(e); }));
    scope_.listen(app_.conversation_model, makeListener([this](json& e) { onStore(e); }));
    view.init();
    object = view.create();  // the player's store listener goes on after the scene's
    loop(app_.sound.talk);
    if (params.is_object() && convert::present(params.value("condition", json()))) {
        const json c = params["condition"];
        condition = c.is_string() ? c.get<std::string>() : c.dump();
        storePhase("prev_explode");
    }
    if (convert::memberNumber(app_.playerInfoData, "tutorial", 0) == 0) {
        getData("tutorial", "tutorial");
        return;
    }
    mendRecord();
    const json phase = app_.playerInfoData.value("conv_type", json());
    if (phase == "charging") {
        app_.sceneNavigator.purgeScenes();
        app_.sceneNavigator.changeScene(HomeScene::kPath);
        return;
    }
    getData(convert::numberValue(playStage()), phase.get<std::string>());
}

// The scope (both listeners, the reveal, the share's delay, the lap
// restart's delay, the white-out's callback) has ended.
void ConversationScene::exit() {
    app_.sound.stopLoop();
    // The white-out and the effect layers lie over everything on screen:
    // they go with the visit, or they would cover the next scene.
    app_.page_view.stopWhiteOut();
    view.destroy();
    view.removeEffects();
    object = nullptr;
}

void ConversationScene::onStore(const json& event) {
    if (event.value("name", "") != ConversationModel::kGetDataEvent) return;
    const json phase = event.value("phase", json());
    app_.print(ConversationModel::kGetDataEvent, phase);
    auto speakers = [this](bool shown) {
        if (view.characterGroup) view.characterGroup->isVisible = shown;
    };
    if (phase == "prev_explode") {
        loop(app_.sound.sns);
        speakers(false);
    } else if (phase == "prev_charge") {
        loop(app_.sound.talk);
    } else if (phase == "after_charge") {
        loop(app_.sound.talk);
        speakers(true);
    } else if (phase == "after_explode") {
        speakers(true);
    } else if (phase == "after_conversation") {
        loop(app_.sound.after);
    }
}

void ConversationScene::onPlayer(const json& event) {
    const std::string name = event.value("name", "");
    if (name == ConversationView::kConvFinished) {
        const json phase = event.value("phase", json());
        app_.print(ConversationView::kConvFinished, phase, condition ? json(*condition) : json());
        onFinished(phase.is_string() ? phase.get<std::string>() : "");
    } else if (name == ConversationView::kAnimFinished) {
        storePhase("after_conversation");
        getData(convert::numberValue(playStage()), "after_conversation");
        if (object) app_.director.saveImage(object, false);
        view.hideExplosion();
        loop(app_.sound.after);
    } else if (name == ConversationView::kTapEvent) {
        const json value = event.value("value", json());
        if (value.is_string()) onTap(value.get<std::string>());
    } else if (name == ConversationView::kEvolutionFinish) {
        if (playStage() >= kLastStage + 1) return;
        share_option = levelUpShare(playStage() - 1);
        app_.sound.play(app_.sound.success);
        view.showLevelUpResponse();
    } else if (name == ConversationView::kHideLevelUp) {
        getData(convert::numberValue(playStage()), "after_explode");
        loop(app_.sound.talk);
    }
}

void ConversationScene::onFinished(const std::string& phase) {
    json& record = app_.playerInfoData;
    if (phase == "tutorial") {
        record["tutorial"] = 1;
        record["play_stage"] = 1;
        record["conv_type"] = "prev_explode";
        app_.playerInfo.save();
        getData(1, "prev_explode");
    } else if (phase == "prev_explode") {
        reveal();
    } else if (phase == "prev_charge") {
        storePhase("charging");
        app_.strength.point = 0;
        app_.strength.limit = Director::storyTime(convert::numberValue(playStage()));
        app_.sceneNavigator.purgeScenes();
        app_.sceneNavigator.changeScene(ChargeScene::kPath);
    } else if (phase == "after_charge") {
        storePhase("after_explode");
        // The list is over: the zone stays shut through the white-out, so a
        // tap there cannot end a list that has not begun.
        if (view.filter) view.filter->isHitTestable = false;
        app_.page_view.showWhiteOut(scope_.guard([this] {
            if (view.filter) view.filter->isHitTestable = true;
            view.showExplosion();
        }));
    } else if (phase == "after_explode") {
        if (playStage() > kLastStage) {
            lapRestart();
        } else {
            storePhase("prev_explode");
            app_.sceneNavigator.reloadCurrentScene();
        }
    } else if (phase == "after_conversation") {
        view.showFilterd();
    }
}

// The end of a stage's prev_explode: the rows go, the before picture comes
// up, and 3000 ms later the story goes on: after a full charge straight to
// after_charge, otherwise to prev_charge through a reload.
void ConversationScene::reveal() {
    view.hide();
    if (view.background) view.background->isVisible = false;
    if (view.filter) view.filter->isHitTestable = false;
    if (!view.content_bg) return;
    pf::TweenOptions fade;
    fade.time = kRevealFadeMs;
    fade.alpha = 1;
    fade.onComplete = [this](const pf::ObjectPtr&) {
        app_.sound.play(app_.sound.ban);
        scope_.performWithDelay(kRevealWaitMs, [this](const pf::TimerEvent&) {
            if (condition == "charged") {
                if (view.filter) view.filter->isHitTestable = true;
                storePhase("after_charge");
                getData(convert::numberValue(playStage()), "after_charge");
                condition.reset();
            } else {
                storePhase("prev_charge");
                if (view.filter) view.filter->isHitTestable = true;
                app_.sceneNavigator.reloadCurrentScene();
            }
        });
    };
    scope_.to(view.content_bg, fade);
}

void ConversationScene::onTap(const std::string& value) {
    if (value == "photo") {
        if (object) app_.director.saveImage(object, false);
        scope_.performWithDelay(kPhotoShareMs, [this](const pf::TimerEvent&) { app_.share.twitter(photoShare()); });
    } else if (value == "explosion") {
        view.complete();
    } else if (value == "filter") {
        view.showListener();
    } else if (value == "twitter") {
        app_.share.twitter(share_option);
    } else if (value == "line") {
        app_.share.line(share_option);
    } else if (value == "next") {
        const double stage = playStage();
        if (stage < kLastStage + 1) {
            app_.playerInfo.set("play_stage", convert::numberValue(stage + 1));
            view.hideExplosion();
            view.evolutionAvatar();
            app_.sound.play(app_.sound.evolute);
        } else {
            view.hideExplosion();
            view.removeFilter();
            getData(convert::numberValue(stage), "after_explode");
            loop(app_.sound.talk);
        }
    }
}

// After the ending: the story starts again from the introduction, one lap
// more, by way of the start scene 1000 ms later.
void ConversationScene::lapRestart() {
    json& record = app_.playerInfoData;
    record["play_stage"] = 1;
    app_.strength.point = 0;
    record["tutorial"] = 0;
    record["strength"] = 0;
    record["conv_type"] = "prev_explode";
    record["lap"] = convert::numberValue(convert::memberNumber(record, "lap", 0) + 1);
    app_.playerInfo.save();
    scope_.performWithDelay(kLapRestartMs, [this](const pf::TimerEvent&) {
        app_.sceneNavigator.purgeScenes();
        app_.sceneNavigator.changeScene(StartScene::kPath);
    });
}

}  // namespace game
