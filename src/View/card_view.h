// The card pop-up: one card full screen with its picture, title,
// description and rarity stars, and two share zones at the top right
// (Twitter and LINE). A tap anywhere else closes it.
//
//     app.card_view.new_(id);   // builds a pop-up of card id on top of everything
//
// Every call builds a new, independent pop-up; the caller keeps no handle.
// A pop-up belongs to no scene and no view: a scene change leaves it, and it
// stays until a tap closes it. It shows and closes at once, without motion.
// A card whose picture is missing still opens (the picture is then an empty
// group, and the display helpers log it).
//
// Dispatches nothing.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

class CardView : public EventEmitter {
public:
    static constexpr double kStarX = 335, kStarStep = 57;
    static constexpr double kCornerWidth = 200, kCornerHeight = 140;
    static constexpr double kShareWidth = 100, kShareHeight = 110;

    explicit CardView(App& app);

    // Builds the pop-up of card id (a number or a text that reads as one) on
    // top of everything on screen and returns nothing. An id outside the
    // catalogue throws std::out_of_range and builds nothing.
    void new_(const json& id);

    // The handler of the two share zones: logs the base name of the card's
    // picture and shares the card to Twitter (zone value "twitter") or LINE
    // (any other value). The pop-up stays; the tap goes no further.
    bool share(pf::TouchEvent& event);

    // The group of the pop-up built last while it is open, for tests and
    // screenshots; null before the first and once it is closed.
    pf::ObjectPtr last() const;

private:
    std::weak_ptr<pf::DisplayObject> last_;
    pf::ObjectPtr zone(const pf::ObjectPtr& group, double left, double top, double width, double height);
    App& app_;
};

}  // namespace game
