// The button factory: the image button (newPushImage) and the text button
// on a rounded rectangle (newRect). Both return the button's group with its
// reference point at its centre, so callers place a button by its centre.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/folders.h"

namespace game {

class App;

// Colour lists are red, green, blue and an optional alpha, 0-255.
using ColorList = std::vector<double>;

struct PushImageOptions {
    std::string image;                       // picture, made through createImage
    pf::BaseDir dir = pf::BaseDir::Resource;
    double x = 0, y = 0;                     // top-left corner of the picture
    std::optional<std::array<double, 2>> imageScale;  // horizontal, vertical
    std::optional<int> horizontal;           // 1 mirrors the picture
    std::optional<double> focusX, focusY;    // centre of the picture
    std::optional<std::string> str;          // label over the picture
    pf::Font font;
    double fontSize = 25;
    std::optional<double> strX, strY;        // centre of the label (picture's centre)
    std::optional<ColorList> fontColor;
    // Hit zone as left, top, width, height: only width and height count (the
    // zone is centred on the picture); fillter is read before filter. Without
    // either the zone is 20 wider and 20 taller than the picture.
    std::optional<std::array<double, 4>> fillter, filter;
    std::function<void()> action;            // called on a tap
    pf::ObjectPtr group;                     // parent
};

struct RectButtonOptions {
    double x = 0, y = 0;                     // top-left corner of the button
    std::string str = "ボタン１";
    pf::Font font;
    double fontSize = 18;
    std::optional<ColorList> fontColor;      // black
    // The label's centre x, y and, with width and height, a wrapping box.
    std::optional<std::vector<double>> strLine;
    std::optional<std::string> strPoint;     // "center": label centred horizontally
    std::optional<double> width, height;     // face size: label size + 20
    double rounded = 0;                      // corner radius
    std::optional<ColorList> color;          // face colour: white
    std::optional<ColorList> pushedColor;    // face colour while pressed
    std::optional<ColorList> pushedFontColor;  // label colour while pressed (with pushedColor)
    // Outline (width 1.5); missing channels default to 145, 208, 95, 255.
    std::optional<ColorList> colorStroke;
    // Outline and, unless edge is false, a bottom edge 3 units taller behind the face.
    std::optional<ColorList> edgeColor;
    bool edge = true;
    std::optional<ColorList> shadowColor;    // a layer 3 units taller behind the face
    // An invisible hit-testable zone (left, top, width, height; a missing
    // entry takes the face's) that takes touches and taps instead of the face.
    std::optional<std::vector<std::optional<double>>> filter;
    std::function<bool(pf::TouchEvent&)> action;  // tap listener
    pf::ObjectPtr group;                     // parent
};

class Btn {
public:
    explicit Btn(App& app);

    // The image button. Its group holds the picture, the label (with str) and
    // the hit zone (a red rectangle at alpha HitTestAlha, hit-testable). A
    // touch that begins tints the picture grey (180) for 230 ms; a tap
    // untints it and calls action. Neither claims the event.
    pf::ObjectPtr newPushImage(const PushImageOptions& options);

    // The text button: a face with a label; pressed it takes the pressed
    // colour, restored 230 ms after the touch began or at once when the
    // touch moves or ends.
    pf::ObjectPtr newRect(const RectButtonOptions& options);

private:
    App& app_;
};

}  // namespace game
