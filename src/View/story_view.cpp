/*
 * Lays out the story list and, above it, a separate stage popup that swaps two pictures. create
 * builds a cell for each stage record and adds the footer. A tap on a cell or a popup zone goes
 * out as one event with value and params; nothing here acts on it, so showPopup, showEffect and
 * hidePopup wait for a caller. The list's hold timer and listener live in scope_ and the popup's
 * tweens in popupScope_, so the popup can close without disturbing the list. destroy ends both and
 * clears the pointers, after which create can build again.
 */
#include "View/story_view.h"

#include <string>

#include "App.h"
#include "Controller/director.h"
#include "Controller/playerInfo.h"
#include "Controller/sound.h"
#include "Model/conversation_model.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/vxutil/vxutil.h"
#include "View/screen_view.h"
#include "platform/system_ui.h"
#include "platform/transition.h"

namespace game {

namespace {

bool isOpen(const json& record) { return record.is_object() && convert::memberNumber(record, "cleared", 0) == 1; }

std::string shortName(const json& record) {
    const json* name = convert::member(record, "sampleName");
    if (!name || name->is_null()) return StoryView::kNoName;
    return name->is_string() ? name->get<std::string>() : vxutil::tostring(*name);
}

}  // namespace

StoryView::StoryView(App& app) : app_(app), scope_(app), popupScope_(app) {}

// Returns the model's own records by reference, so what create writes into them outlasts this
// view.
json& StoryView::stages() { return app_.conversation_model.stages(); }

pf::ObjectPtr StoryView::create() {
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir, dir = img + kDir;
    group = app_.screen.newGroup(nullptr);

    app_.display.swallowTaps(app_.display.createImage(group, dir + "back.jpg", 0, 0));
    app_.display.createImage(group, img + "header.jpg", 0, 0);
    app_.display.createCentredImage(group, dir + "chara_display.png", W / 2, kProfileY);
    const json stage = convert::numberValue(convert::memberNumber(app_.playerInfoData, "play_stage", 1));
    app_.display.createCentredImage(group, dir + "profile/" + stage.dump() + ".png", W / 2, kProfileY);

    scrollView = app_.widgets.newScrollView({.left = 0,
                                             .top = kListTop,
                                             .width = W,
                                             .height = H - kListTop,
                                             .scrollHeight = H - kListTop,
                                             .hideBackground = true,
                                             .hideScrollBar = true,
                                             .horizontalScrollDisabled = true},
                                            group.get());

    // The cells: a stage below the director's is open, and stays open for
    // the run (its record keeps cleared).
    contents = app_.screen.newGroup(nullptr);
    scrollView->insert(contents);
    json& records = stages();
    const int reached = app_.director.getStage();
    for (std::size_t k = 0; records.is_array() && k < records.size(); k++) {
        json& record = records[k];
        const int i = static_cast<int>(k) + 1;
        // Written before createCell, which reads cleared and copies the record into the tap's
        // params. With the director at stage 4, stages 1 to 3 are marked here; stage 4 opens only
        // if its record already says so.
        if (i < reached && record.is_object()) record["cleared"] = 1;
        auto cell = createCell(record);
        contents->insert(cell);
        cell->x = W / 2;
        cell->y = kCellStep * i;
    }
    const pf::Bounds cells = contents->contentBounds();
    if (!cells.empty) {
        // Lines the top of the highest cell up with the top of the scroll content, whatever the
        // picture's height: cells starting at 250 over a content top of 200 move up by 50.
        contents->y -= cells.yMin - scrollView->content()->localToContent({0, 0}).y;
        scrollView->setScrollHeight(kScrollFactor * cells.height());
    }
    // The list opens scrolled down (once its height allows it).
    scrollView->scrollToY(kScrollTo, kScrollMs);

    footer = app_.screen_view.create();
    group->insert(footer);
    // Measured after the insert, so the footer's bottom edge ends at H in this group; if it is
    // already there, this adds 0.
    footer->y += H - footer->contentBounds().yMax;

    resetZone = app_.display.createHitZone(group, 0, 0, kResetZone, kResetZone);
    resetZone->addTouch([this](pf::TouchEvent& e) { return resetTouch(e); });

    scope_.listen(app_.conversation_model, makeListener([](json&) {}));  // modelHander: nothing to do
    return group;
}

pf::ObjectPtr StoryView::createCell(const json& record) {
    const bool open = isOpen(record);
    auto cell = app_.screen.newGroup(nullptr);
    auto picture =
        app_.display.createCentredImage(cell, app_.settings.ImgDir + kDir + (open ? "is_opened.png" : "is_closed.png"), 0, 0);
    picture->fields["value"] = open ? "unlock" : "lock";
    // A copy taken when the cell is built: a later change to the record does not reach this cell's
    // picture, label or params.
    picture->fields["params"] = record;
    picture->isHitTestable = true;
    picture->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    pf::Display::TextOptions t;
    t.text = open ? shortName(record) : "";
    t.font.face = pf::Font::Face::SystemBold;
    t.fontSize = kLabelSize;
    auto label = app_.screen.newText(cell.get(), t);
    label->setReferencePoint(pf::ReferencePoint::Center);
    label->x = 0;
    label->y = -kLabelRise;
    return cell;
}

// A touch that begins on the zone starts the 5 s hold; any later phase the
// zone hears while held ends it unfired.
bool StoryView::resetTouch(pf::TouchEvent& event) {
    if (event.phase == "began") {
        // A new touch during a hold starts the five seconds afresh, so two timers never run side
        // by side.
        if (resetTimer) app_.runtime.cancel(resetTimer);
        resetHeld = true;
        resetTimer = scope_.performWithDelay(kResetHoldMs, [this](const pf::TimerEvent&) {
            resetTimer = 0;
            resetHeld = false;
            // Checked when the hold ends, not when it starts; with the switch off a full hold
            // simply does nothing.
            if (!app_.switches.isTested) return;
            app_.playerInfo.reset();
            app_.systemUI.showAlert("", "reset", {"OK"});
        });
    } else if (resetHeld) {
        if (resetTimer) app_.runtime.cancel(resetTimer);
        resetTimer = 0;
        resetHeld = false;
    }
    return true;
}

bool StoryView::tapEventListener(pf::TouchEvent& event) {
    const json value = event.target ? event.target->fields.value("value", json()) : json();
    const json params = event.target ? event.target->fields.value("params", json()) : json();
    // The explosion zone stays silent here because showEffect plays its own sound, bomb or push.
    if (value != "explosion") app_.sound.play(app_.sound.push);
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}, {"params", params}});
    return true;
}

// --- the stage popup ------------------------------------------------------------

pf::ObjectPtr StoryView::popupZone(double cx, double cy, double w, double h, const char* value) {
    auto z = app_.display.createHitZone(effectGroup, cx - w / 2, cy - h / 2, w, h);
    z->fields["value"] = value;
    z->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    return z;
}

void StoryView::showPopup(const json& stageId) {
    if (popupGroup) return;
    const double W = app_.W, H = app_.H;
    const std::string dir = app_.settings.ImgDir + kDir, id = vxutil::tostring(stageId);
    popupGroup = app_.screen.newGroup(nullptr);
    auto dim = app_.display.createRect(popupGroup, 0, 0, W, H);
    dim->setFillColor(0, 0, 0);
    dim->alpha = kDimAlpha;
    app_.display.swallowTaps(dim);

    // The dim is left out of this group, so it covers the screen from the start while only the
    // frame, pictures and zones pop in.
    effectGroup = app_.screen.newGroup(popupGroup.get());
    auto frame = app_.display.createCentredImage(effectGroup, dir + "popup.jpg", W / 2, H / 2);
    const pf::Bounds box = frame->contentBounds();
    const double cx = (box.xMin + box.xMax) / 2, cy = (box.yMin + box.yMax) / 2;
    before = app_.display.createImage(effectGroup, dir + "before/" + id + ".jpg", 0, 0);
    after = app_.display.createImage(effectGroup, dir + "after/" + id + ".jpg", 0, 0);
    for (const auto& picture : {before, after}) {
        const pf::Bounds at = picture->contentBounds();
        // Moves by the difference between measured bounds, so it works for any picture size: with
        // cx 320, a picture spanning 0 to 400 has its centre at 200 and moves right by 120.
        picture->x += cx - (at.xMin + at.xMax) / 2;
        picture->y += box.yMin + kPictureGap - at.yMin;
    }
    after->alpha = 0;
    // Three quarters of the way down the frame. For a frame from 100 to 860, cy is 480 and b is
    // 670, so the close zone's centre is at 770 and it covers 720 to 820.
    const double b = cy + box.height() / 4;
    popupZone(130, b + 100, 200, 100, "close");
    popupZone(W / 2, b + 120, 200, 200, "explosion");
    popupZone(W / 2 + 150, b + 100, 100, 100, "line");
    popupZone(W / 2 + 250, b + 100, 100, 100, "twitter");

    // Comes last because the positions above are measured on screen; a group already scaled down
    // would give shrunken bounds.
    pf::TweenOptions grow = DisplayHelpers::popIn(effectGroup, kPopInFrom, kPopInMs);
    grow.onComplete = [this](const pf::ObjectPtr&) { dispatchEvent(json{{"name", kShowPopupFinish}}); };
    popupScope_.to(effectGroup, grow);
}

void StoryView::showEffect() {
    if (!popupGroup || !before || !after) return;
    // The alpha of after is the only record of which picture shows. Any value but 0, even one
    // halfway through a fade, counts as after showing and leads back to before.
    const bool toAfter = after->alpha == 0;
    app_.sound.play(toAfter ? app_.sound.bomb : app_.sound.push);
    pf::TweenOptions fade;
    fade.time = kFadeMs;
    fade.easing = pf::Easing::OutBack;
    fade.alpha = toAfter ? 1 : 0;
    popupScope_.to(after, fade);
    fade.alpha = toAfter ? 0 : 1;
    popupScope_.to(before, fade);
}

// A second call while the popup shrinks starts a second shrink; the first
// to end removes the popup and ends the other with it.
void StoryView::hidePopup() {
    if (!popupGroup) return;
    // Makes the popup shrink towards its own centre. Unlike the pop-in, this scales the whole
    // popupGroup, so the dim shrinks and fades too.
    popupGroup->setReferencePoint(pf::ReferencePoint::Center);
    pf::TweenOptions shrink;
    shrink.time = kCloseMs;
    shrink.easing = pf::Easing::InBack;
    shrink.xScale = shrink.yScale = kPopInFrom;
    shrink.alpha = 0;
    shrink.onComplete = [this](const pf::ObjectPtr&) {
        // Clears popupGroup before the event goes out, so a listener can call showPopup straight
        // away without being turned back by its first check.
        closePopupNow();
        dispatchEvent(json{{"name", kHidePopupFinish}});
    };
    popupScope_.to(popupGroup, shrink);
}

void StoryView::closePopupNow() {
    popupScope_.end();
    if (popupGroup) app_.display.removeDisplayObject(popupGroup);
    popupGroup = effectGroup = before = after = nullptr;
}

void StoryView::destroy() {
    // Ends a running reset hold first, so it cannot fire once the list is gone. The popup is then
    // removed without its finish event, since closePopupNow sends none.
    scope_.end();
    closePopupNow();
    resetTimer = 0;
    resetHeld = false;
    app_.screen_view.destroy();  // the footer goes with the list
    if (group) app_.display.removeDisplayObject(group);
    group = contents = footer = resetZone = nullptr;
    scrollView = nullptr;
}

}  // namespace game
