// Number images: a number drawn with one picture per character
// (folder + "/" + character + ".png", e.g. "Images/number/7.png").
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"

namespace game {

class App;

// How a number image writes value: a whole number up to 2^53 (the largest a
// JSON reader keeps exact) in full, every digit ("9007199254740991");
// anything else in general format with 14 significant digits.
std::string numberText(double value);

// The number group. Its reference point is its centre, and the pictures stay
// centred on its origin whatever the number's length.
class NumberImage : public pf::DisplayObject {
public:
    NumberImage(App& app, pf::Display& display);

    // Replaces the shown number (written by numberText).
    void text(double value);

    std::string dir;       // folder of the digit pictures
    double spacing = 0;    // extra space between pictures (the system's _width)
    pf::ObjectPtr inner;   // the group holding the current pictures

private:
    App* app_;
};

class Number {
public:
    explicit Number(App& app);

    // parent null = the stage; (x, y) is the group's position.
    std::shared_ptr<NumberImage> newImage(const pf::ObjectPtr& parent, double value,
                                          const std::string& folder, double x = 0, double y = 0,
                                          double spacing = 0);
    std::shared_ptr<NumberImage> newImage(double value, const std::string& folder, double x = 0,
                                          double y = 0, double spacing = 0) {
        return newImage(nullptr, value, folder, x, y, spacing);
    }

private:
    App& app_;
};

}  // namespace game
