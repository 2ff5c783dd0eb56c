/*
 * Connects the story list's view to sharing, ads, sound and navigation. willEnter adds the
 * listeners and builds the view; taps on the list then reach onTap and footer taps reach onFooter.
 * An "unlock" tap prepares storyShare, which the later "twitter" and "line" taps send, and exit
 * takes down what the visit put up.
 */
#include "Controller/story.h"

#include "App.h"
#include "Controller/charge.h"
#include "Controller/director.h"
#include "Controller/home.h"
#include "Controller/sound.h"
#include "Module/sceneNavigator/sceneNavigator.h"
#include "Module/convert/convert.h"
#include "Plugin/ads/ads.h"
#include "Plugin/analytics/analytics.h"
#include "View/screen_view.h"
#include "platform/system_ui.h"

namespace game {

StoryScene::StoryScene(App& app) : SceneController(app), view(app) {}

void StoryScene::willEnter(const json&) {
    scope_.listen(view, makeListener([this](json& e) { onTap(e); }));
    scope_.listen(app_.screen_view, makeListener([this](json& e) { onFooter(e); }));
    view.create();
    stdShare = app_.share.stdRecord();
    adSlot.show(app_);
    // The story cue has no file and stays null, so this only stops the previous scene's music.
    app_.sound.switchLoop(app_.sound.story);
    app_.analytics.trackEvent("story");
}

void StoryScene::onTap(const json& event) {
    app_.print(event.dump());
    // The object test comes first because value throws on anything else.
    if (!event.is_object() || event.value("name", "") != StoryView::kTapEvent) return;
    const json value = event.value("value", json());
    if (value == "unlock") {
        const json record = event.value("params", json::object());
        const json id = record.is_object() ? record.value("id", json()) : json();
        // The interstitial is hidden while the popup is open; "close" displays it again.
        app_.ads.hide("interstitial");
        view.showPopup(id);
        // An id that is not a number falls back to stage 1 for the share.
        storyShare = app_.share.bannerRecord("story", convert::numberOr(id, 1).get<double>());
    } else if (value == "lock") {
        app_.systemUI.showAlert("", kLockedText, {"OK"});
    } else if (value == "explosion") {
        view.showEffect();
    } else if (value == "close") {
        app_.ads.display("interstitial");
        view.hidePopup();
    } else if (value == "twitter") {
        app_.share.twitter(storyShare);
    } else if (value == "line") {
        app_.share.line(storyShare);
    }
}

void StoryScene::onFooter(const json& event) {
    // An event that is not an object gets an empty name and so matches no tab.
    const std::string name = event.is_object() ? event.value("name", "") : "";
    if (name == "home") {
        app_.director.createAds(3);
        app_.sceneNavigator.purgeScenes();
        app_.sceneNavigator.changeScene(HomeScene::kPath);
    } else if (name == "charge") {
        app_.sceneNavigator.purgeScenes();
        app_.sceneNavigator.changeScene(ChargeScene::kPath);
    }
    // "story": already here.
}

// The scope (the two listeners) has ended.
void StoryScene::exit() {
    adSlot.remove(app_);
    view.destroy();
    app_.sound.stopLoop();
}

}  // namespace game
