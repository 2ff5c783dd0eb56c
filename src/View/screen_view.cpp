/*
 * Shows the footer picture with a row of tap fields over it, and feeds the status bar from the
 * player's record. A tapped field dispatches its own name as the event's name, with no separate
 * value; followFooter() turns such a name into a scene change. reload() also watches the strength
 * limit and announces when it is reached.
 */
#include "View/screen_view.h"

#include "App.h"
#include "Controller/charge.h"
#include "Controller/director.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Controller/sound.h"
#include "Controller/status.h"
#include "Controller/story.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/sceneNavigator/sceneNavigator.h"

namespace game {

pf::ObjectPtr ScreenView::create(const json&) {
    const double W = app_.W, H = app_.H;
    group = app_.screen.newGroup(nullptr);
    footer = app_.display.createImage(group, app_.settings.ImgDir + kPicture, 0, 0);
    // Moves the picture so that its bottom edge meets the screen's, wherever its reference point
    // lies: with H = 960 and yMax = 120 it goes down by 840.
    footer->y += H - footer->contentBounds().yMax;
    const double fieldW = footer->width() / 3, fieldH = footer->height(), top = H - fieldH;
    for (std::size_t i = 0; i < push_field.size(); i++) {
        auto field = app_.display.createHitZone(group, W / 3 * static_cast<double>(i), top, fieldW, fieldH);
        const std::string name = kFields[i];
        field->fields["name"] = name;
        // Touches are consumed apart from taps, so neither reaches what lies beneath the footer.
        field->addTouch([](pf::TouchEvent&) { return true; });
        field->addTap([this, name](pf::TouchEvent&) {
            app_.sound.play(app_.sound.push);
            dispatchEvent(json{{"name", name}});
            return true;
        });
        push_field[i] = field;
    }
    return group;
}

void ScreenView::destroy() {
    if (group) app_.display.removeDisplayObject(group);
    group = footer = nullptr;
    push_field = {};
}

void ScreenView::isVisible(bool flag) {
    if (group) group->isVisible = flag;
}

void ScreenView::reload() {
    const json& record = app_.playerInfoData;
    app_.print(json(record.is_object() ? record.value("strength", json()) : json()));
    if (!status_bar) return;
    const double strength = convert::memberNumber(record, "strength", 0);
    status_bar->reload(strength);
    const std::optional<double> limit = app_.strength.limit;
    // Without a limit strength is never over; reaching it exactly counts, so 100 against a limit
    // of 100 does. Strength is set to 0 before the event goes out, while the bar has been given
    // the old value.
    if (limit && strength >= *limit) {
        status_bar->reload(strength);
        app_.playerInfo.set("strength", 0);
        dispatchEvent(json{{"name", kStrengthOver}});
    }
}

// Names other than these two do nothing. The old scenes are purged before the change in both
// cases.
void followFooter(App& app, const std::string& name) {
    if (name == "charge") {
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene(ChargeScene::kPath);
    } else if (name == "story") {
        app.director.createAds(3);
        app.sceneNavigator.purgeScenes();
        app.sceneNavigator.changeScene(StoryScene::kPath);
    }
}

}  // namespace game
