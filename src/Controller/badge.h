// The number badge: a red circle (or a picture) with a number over it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Module/display/number.h"
#include "platform/display.h"

namespace game {

class App;

struct BadgeOptions {
    double x = 0, y = 0;               // where the digits sit, from the circle's centre
    double str = 0;                    // the number shown
    std::optional<std::string> image{};  // a picture in place of the circle
};

// The badge group; its reference point is its centre.
class BadgeImage : public pf::DisplayObject {
public:
    BadgeImage(App& app, pf::Display& display) : pf::DisplayObject(display, pf::Kind::Group), app_(&app) {}
    // Replaces the digits by those of value.
    void text(double value);

    pf::ObjectPtr circle;                 // the circle or the picture
    std::shared_ptr<NumberImage> digits;  // the number
    double offsetX = 0, offsetY = 0;

private:
    App* app_;
};

class Badge {
public:
    static constexpr double kRadius = 1500;
    static constexpr double kCircleScale = 0.01;

    explicit Badge(App& app) : app_(app) {}
    // parent null = the stage.
    std::shared_ptr<BadgeImage> newImage(const BadgeOptions& options = {},
                                         const pf::ObjectPtr& parent = nullptr);

private:
    App& app_;
};

}  // namespace game
