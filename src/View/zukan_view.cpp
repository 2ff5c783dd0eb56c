/*
 * Shows the card collection as a fixed frame of background, tabs, list, back zone and banner, with
 * one replaceable page inside the list. create builds the frame once and ends by filling page 1; a
 * tab tap throws the old page away and builds the next. Ownership is read while the cells are
 * built, so a card gained later appears only after setContents runs again. Card, back and banner
 * taps all leave through tapEventListener.
 */
#include "View/zukan_view.h"

#include <algorithm>

#include "App.h"

namespace game {

namespace {

bool owned(const json& record, int id) {
    const json* cards = record.is_object() && record.contains("gacha_data") ? &record["gacha_data"] : nullptr;
    // Ids count from 1 and the array from 0, so id 3 reads index 2. An id of 0 would pass the size
    // test and read index -1, hence the lower bound.
    if (!cards || !cards->is_array() || id < 1 || static_cast<std::size_t>(id) > cards->size()) return false;
    const json& flag = (*cards)[id - 1];
    // Only a numeric zero means not owned; a value that is not a number counts as owned.
    return !(flag.is_number() && flag.get<double>() == 0);
}

}  // namespace

ZukanView::ZukanView(App& app) : app_(app), banner_(app) {}

pf::ObjectPtr ZukanView::create() {
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir + "zukan/";
    group = app_.screen.newGroup(nullptr);

    app_.display.swallowTaps(app_.display.createImage(group, img + "bg.jpg", 0, 0));

    bg_tab = app_.screen.newGroup(group.get());

    pf::ScrollViewOptions o;
    o.left = 0;
    o.top = kListTop;
    o.width = W;
    o.height = H - kListTop;
    o.scrollHeight = H - kListTop;
    o.hideBackground = true;
    o.hideScrollBar = true;
    o.horizontalScrollDisabled = true;
    scroll = app_.widgets.newScrollView(o, group.get());

    tab.clear();
    for (int i = 1; i <= 4; i++) {
        // Zone 1 spans x 30 to 170 and y 135 to 225, zone 2 starts at x 180. They reach 15 units
        // into the list, which starts at 210, and lie above it because they are made later.
        auto z = app_.display.createTapZone(group, 100 + 150 * (i - 1) - 70, 180 - 45, 140, 90);
        z->addTap([this, i](pf::TouchEvent&) {
            setContents(i);
            return true;
        });
        tab.push_back(z);
    }
    back = app_.display.createTapZone(group, 0, 0, 180, 120);
    back->fields["value"] = "back";
    back->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    reward = banner_.create(group, [this](pf::TouchEvent& e) { return tapEventListener(e); });

    setContents(1);
    return group;
}

void ZukanView::setContents(int rarity) {
    if (!group || !scroll) return;
    app_.display.removeDisplayObject(contents);
    contents = app_.screen.newGroup(nullptr);
    scroll->insert(contents);

    app_.display.removeDisplayObject(tabPicture);
    // The picture goes into bg_tab, which was made before the list and the zones, so a replaced
    // picture still lies beneath them.
    tabPicture = app_.display.createImage(bg_tab, app_.settings.ImgDir + "zukan/tab" + std::to_string(rarity) + ".png",
                                          0, kTabTop);
    page = rarity;

    int k = 0;
    for (const auto& [id, card] : app_.gacha_model.getContents()) {
        if (card.rare != rarity) continue;
        auto cell = createCard(id);
        contents->insert(cell);
        // k counts only the cards of this rarity: the fifth has k = 4, so column 1, row 1, at
        // (230, 230).
        cell->x = kFirstColumn + kColumnStep * (k % 3);
        cell->y = kRowStep * (k / 3);
        k++;
    }
    // The list scrolls over the whole page, and every page opens at its top.
    const double rows = (k + 2) / 3;
    // The integer division rounds up: 13 cards give 15 / 3 = 5 rows, 1150 units. A short or empty
    // page keeps the height of the list's window.
    scroll->setScrollHeight(std::max(app_.H - kListTop, rows * kRowStep));
    scroll->scrollToY(0, 1);
}

pf::ObjectPtr ZukanView::createCard(int id) {
    const std::string img = app_.settings.ImgDir + "zukan/";
    auto cell = app_.screen.newGroup(nullptr);
    cell->fields["id"] = id;
    if (!owned(app_.playerInfoData, id)) {
        app_.display.createCentredImage(cell, img + "lock.png", kCellWidth / 2, kCellHeight / 2);
        return cell;
    }
    auto frame = app_.display.createCentredImage(cell, img + "open.png", kCellWidth / 2, kCellHeight / 2);
    frame->fields["value"] = id;
    frame->isHitTestable = true;
    app_.display.setTapSound(frame, app_.settings.AudioDir + "put.mp3");
    frame->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    auto picture = app_.display.createCentredImage(cell, app_.gacha_model.getImage(id), kCellWidth / 2, kCellHeight / 2);
    picture->xScale = picture->yScale = kCardScale;
    return cell;
}

bool ZukanView::tapEventListener(pf::TouchEvent& event) {
    // Listeners must expect both kinds of value: a number from a card, a string from the back
    // zone.
    json value = event.target ? event.target->fields.value("value", json()) : json();
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
    return true;
}

void ZukanView::destroy() {
    banner_.destroy();
    if (group) {
        app_.display.removeDisplayObject(group);
        group = nullptr;
    }
    scroll = nullptr;
    contents = bg_tab = tabPicture = back = reward = nullptr;
    tab.clear();
    page = 0;
}

}  // namespace game
