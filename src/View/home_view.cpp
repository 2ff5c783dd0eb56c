/*
 * Builds the home screen as one display group and reports taps on its parts as one kind of event.
 * create() lays down the pictures, two tap zones and the reward banner, and gives the same
 * listener to whatever can be tapped. Those objects carry a value in their fields, which
 * tapEventListener() reads and dispatches. The banner runs on timers of its own, so destroy() ends
 * it as well as removing the group; after that create() can build afresh.
 */
#include "View/home_view.h"

#include "App.h"
#include "Module/lib/Lib.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/conversation_model.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/display/number.h"
#include "Plugin/anim/anim.h"
#include "Module/convert/convert.h"

namespace game {

// The home view loads the story's dialogue store with it (and uses nothing
// of it), so the content is built when the home scene is first entered.
HomeView::HomeView(App& app) : app_(app), banner_(app) { app_.conversation_model.load(); }

pf::ObjectPtr HomeView::create() {
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir;
    auto tap = [this](pf::TouchEvent& e) { return tapEventListener(e); };
    group = app_.screen.newGroup(nullptr);

    background = app_.display.createCentredImage(group, app_.playerInfo.getBg(), W / 2, H / 2);
    background->setWidth(W);
    background->setHeight(H);
    app_.display.swallowTaps(background);

    mirou = app_.display.createCentredImage(group, app_.playerInfo.getMirou(), W / 2 - 149, H / 2 + 10);
    mirou->setReferencePoint(pf::ReferencePoint::BottomCenter);

    app_.display.createCentredImage(group, img + "home/desk.png", W / 2, H / 2 + 370);

    machine = app_.display.createCentredImage(group, img + "home/gacha.png", W / 2 + 152, H / 2 + 13);
    machine->fields["value"] = "gacha";
    app_.display.setTapSound(machine, app_.settings.AudioDir + "put.mp3");
    machine->addTap(tap);

    bubble = app_.display.createCentredImage(group, img + "home/gacha_message.png", W / 2 + 146, H / 2 - 304);
    app_.display.createCentredImage(group, img + "home/btns.png", W / 2, H - 193);
    // The zones are given by their centres. With a width of 290 they span x 325 to 615 and 25 to
    // 315, leaving a gap of 10, so no tap falls in both.
    gameZone = tapZone(470, H / 2 + 370, "game");
    zukanZone = tapZone(170, H / 2 + 370, "zukan");
    gameZone->addTap(tap);
    zukanZone->addTap(tap);

    app_.display.createImage(group, img + "home/money.png", 10, 10);
    // A record without "money" shows 0.
    money = app_.number.newImage(group, convert::memberNumber(app_.playerInfoData, "money", 0),
                                 img + "number", 200, 66);
    money->xScale = money->yScale = 0.7;

    reward = banner_.create(group, tap);

    // With probability 12 in 30 one of the twelve items, left edge at 0.
    item = nullptr;
    const int n = app_.runtime.randomInt(1, 30);
    // One roll both decides and picks: 7 shows item7.png, while 13 to 30 leave item null, so users
    // of item must allow for that.
    if (n <= 12) {
        item = app_.display.createImage(group, img + "item/item" + std::to_string(n) + ".png", 0, 0);
        item->x = item->width() / 2;
        item->y = H - 400;
    }

    // Needs mirou and bubble, so it can only run once both are built.
    moveVideoIcon();
    return group;
}

pf::ObjectPtr HomeView::tapZone(double centreX, double centreY, const char* value) {
    auto zone = app_.display.createTapZone(group, centreX - kZoneWidth / 2, centreY - kZoneHeight / 2, kZoneWidth,
                                           kZoneHeight);
    zone->fields["value"] = value;
    return zone;
}

void HomeView::moveVideoIcon() {
    app_.anim.new_(mirou);
    app_.anim.new_(bubble);
    app_.anim.punipuni(mirou, {.xScale = 1.02, .yScale = 0.99});
    app_.anim.updown(bubble);
}

// Serves the machine, both zones and the banner alike. An event without a target, or a target
// without a value, is still dispatched, with a null value.
bool HomeView::tapEventListener(pf::TouchEvent& event) {
    app_.sound.play(app_.sound.push);
    json value = event.target ? event.target->fields.value("value", json()) : json();
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
    return true;
}

// The banner goes first, while the group that holds it still stands.
void HomeView::destroy() {
    banner_.destroy();
    if (group) {
        app_.display.removeDisplayObject(group);
        group = nullptr;
    }
    // money points to a NumberImage rather than a display object, so it can't join the chain of
    // assignments below.
    money = nullptr;
    reward = background = mirou = machine = bubble = gameZone = zukanZone = item = nullptr;
}

}  // namespace game
