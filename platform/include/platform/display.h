// The display tree: groups, images, rectangles, circles, texts and
// containers on one stage with a 640 x 1136 content area.
//
// Placement: constructors take the top-left corner. Afterwards x and y place
// the object's reference point, its centre unless moved. A group's reference
// point is its origin until it is set. Colours and alpha of fills run 0-255;
// the object's own alpha runs 0-1.
//
// Touch: "touch" and "tap" listeners. An event goes to the topmost hit object
// first and on to those beneath, in drawing order, until a listener returns
// true. A tap on a child also reaches its groups.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error_boundary.h"
#include "platform/folders.h"

namespace pf {

using json = nlohmann::json;

class Display;
class DisplayObject;
using ObjectPtr = std::shared_ptr<DisplayObject>;

struct Color {
    double r = 255, g = 255, b = 255, a = 255;  // 0-255
    bool operator==(const Color&) const = default;
};

struct Point { double x = 0, y = 0; };
struct Size { double width = 0, height = 0; };
// Axis-aligned bounds in content coordinates.
struct Bounds {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double width() const { return xMax - xMin; }
    double height() const { return yMax - yMin; }
    bool empty = true;
};

enum class ReferencePoint {
    Center, TopLeft, TopCenter, TopRight, CenterLeft, CenterRight,
    BottomLeft, BottomCenter, BottomRight
};

enum class Kind { Group, Image, Rect, RoundedRect, Circle, Text, Container, Native };

enum class TextAlign { Center, Left, Right };

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine operator*(const Affine& o) const;  // this after o
    std::optional<Affine> inverse() const;
};

struct TouchEvent {
    std::string name;   // "touch" or "tap"
    std::string phase;  // touch: "began", "moved", "ended", "cancelled"
    double x = 0, y = 0, xStart = 0, yStart = 0;
    int numTaps = 1;
    double time = 0;
    ObjectPtr target;   // the object carrying the listener being called
    int id = 0;         // touch id
};

// A listener is a shared handle so the same one can be removed. Returning
// true stops the event from reaching objects beneath.
using TouchListener = std::shared_ptr<std::function<bool(TouchEvent&)>>;
TouchListener makeTouchListener(std::function<bool(TouchEvent&)> fn);

// Fonts: the system font, its bold face, or a named family.
struct Font {
    enum class Face { System, SystemBold, Named } face = Face::System;
    std::string name;
    bool operator==(const Font&) const = default;
};

struct ImageSheet {
    std::string file;
    BaseDir dir = BaseDir::Resource;
    struct Frame { double x, y, width, height; };
    std::vector<Frame> frames;
    double sheetWidth = 0, sheetHeight = 0;  // 0 = from the file
};

// Services the tree needs from a backend: the natural size of a picture
// file and the measured size of a text.
class MediaInfo {
public:
    virtual ~MediaInfo() = default;
    virtual std::optional<Size> imageSize(const std::string& absolutePath) = 0;
    // True when every pixel of the picture is opaque (no alpha channel, no
    // transparent colour); false when unknown.
    virtual bool imageOpaque(const std::string& /*absolutePath*/) { return false; }
    // wrapWidth 0 = one line per "\n"-separated line, no wrapping.
    virtual Size measureText(const std::string& text, const Font& font, double size,
                             double wrapWidth) = 0;
};

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject(Display& display, Kind kind);
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Kind kind() const { return kind_; }
    bool isGroup() const { return kind_ == Kind::Group || kind_ == Kind::Container; }
    Display& display() const { return *display_; }
    std::uint64_t serial() const { return serial_; }

    // Position of the reference point in the parent's coordinates.
    double x = 0, y = 0;
    double xScale = 1, yScale = 1;
    double rotation = 0;  // degrees, clockwise on screen
    double alpha = 1;     // 0-1
    bool isVisible = true;
    bool isHitTestable = false;

    // Size of the object's own box (texts: measured; groups: their content).
    double width() const;
    double height() const;
    // Sets the box size (stretches an image); the reference point keeps its
    // relative place in the box. For groups this scales instead.
    void setWidth(double w);
    void setHeight(double h);

    // Moves the reference point without moving the picture.
    void setReferencePoint(ReferencePoint rp);
    // The reference point in the object's local coordinates.
    Point referenceLocal() const;

    // Fill, tint and stroke (rectangles, circles, texts; tint for images).
    Color fill{255, 255, 255, 255};
    Color tint{255, 255, 255, 255};
    Color stroke{0, 0, 0, 0};
    double strokeWidth = 0;
    void setFillColor(double r, double g, double b, double a = 255) { fill = {r, g, b, a}; }
    void setStrokeColor(double r, double g, double b, double a = 255) { stroke = {r, g, b, a}; }

    // Arbitrary fields that game code hangs on an object (value, params, ...).
    json fields = json::object();

    // Tree.
    DisplayObject* parent() const { return parent_; }
    ObjectPtr parentPtr() const;
    bool removed() const { return removed_; }
    // Inserts on top (or at a 0-based index); fails (false) when this is not a
    // group or has been removed, or child is an ancestor of this.
    bool insert(const ObjectPtr& child);
    bool insert(std::size_t index, const ObjectPtr& child);
    std::size_t numChildren() const { return children_.size(); }
    ObjectPtr child(std::size_t index) const;  // 0-based; null when out of range
    const std::vector<ObjectPtr>& children() const { return children_; }
    void toFront();
    void toBack();
    // Removes from the tree for good: no parent, no children accepted.
    void removeSelf();
    // Called once when the object is removed (depth first for groups).
    void onFinalize(std::function<void()> fn);

    // Touch and tap listeners.
    void addEventListener(const std::string& name, const TouchListener& listener);
    void removeEventListener(const std::string& name, const TouchListener& listener);
    bool hasListeners(const std::string& name) const;
    const std::vector<TouchListener>& listeners(const std::string& name) const;
    // Convenience: adds fn as a listener and returns its handle.
    TouchListener addTap(std::function<bool(TouchEvent&)> fn);
    TouchListener addTouch(std::function<bool(TouchEvent&)> fn);

    // Transform from local to parent, and local to content coordinates.
    Affine localTransform() const;
    Affine contentTransform() const;
    Point localToContent(Point p) const;
    std::optional<Point> contentToLocal(Point p) const;
    // Axis-aligned bounds of the object's own box in local coordinates.
    virtual Bounds localBox() const;
    // Content bounds of what is drawn (groups: union of their children).
    Bounds contentBounds() const;
    // Visible on screen: not removed, visible with all ancestors up to the stage.
    bool onStage() const;

    // --- kind-specific state, read by the renderer ---
    // Image: resolved file and optional sheet frame.
    std::string imagePath;          // absolute path
    std::optional<ImageSheet::Frame> frame;
    bool fullResolution = true;
    // Rect / rounded rect / circle / image / container: box size.
    double boxWidth = 0, boxHeight = 0;
    double cornerRadius = 0;        // rounded rect; circle uses radius = boxWidth / 2
    // Text.
    std::string text() const { return text_; }
    void setText(const std::string& t);
    Font font;
    double fontSize() const { return fontSize_; }
    void setFontSize(double s);
    double wrapWidth = 0;
    TextAlign align = TextAlign::Center;
    // Version bumped on any change that alters how the text renders.
    std::uint64_t textVersion() const { return textVersion_; }

protected:
    friend class Display;
    void markRemoved();
    Display* display_;
    Kind kind_;
    std::uint64_t serial_;
    DisplayObject* parent_ = nullptr;
    std::vector<ObjectPtr> children_;
    bool removed_ = false;
    // Reference point: for leaf objects a fraction of the box; for groups a
    // local point.
    double anchorX_ = 0.5, anchorY_ = 0.5;
    double refX_ = 0, refY_ = 0;
    std::vector<std::pair<std::string, TouchListener>> listeners_;
    std::vector<std::function<void()>> finalizers_;
    std::string text_;
    double fontSize_ = 24;
    std::uint64_t textVersion_ = 1;
    void measureTextBox();
};

// Content area, letterboxing and the stage.
struct Screen {
    double contentWidth = 640, contentHeight = 1136;
    double actualHeight = 1136;  // visible content height (>= 1136 on taller screens)
    double pixelWidth = 640, pixelHeight = 1136;
    // Top of the visible area in content coordinates (<= 0 on taller screens).
    double visibleTop() const { return -(actualHeight - contentHeight) / 2; }
};

// One object the renderer would draw, as the draw digest sees it.
struct DrawnLeaf {
    std::uint64_t serial = 0;
    // What it shows and where: changes whenever its pixels would.
    std::uint64_t digest = 0;
    // The content box it can paint (with a margin for strokes and the
    // rounding to pixels), cut to the screen and the containers that clip it.
    Bounds reach;
    // For an upright box drawn fully opaque, the part of the screen it
    // paints over whole (cut to its clip); empty otherwise.
    Bounds cover;
    // The digest without the place and the fade, and what they come from:
    // the object (valid until the tree next changes), its transform to
    // content coordinates and its combined alpha. A renderer finds from
    // them whether a move or fade changes its pixels at all.
    std::uint64_t look = 0;
    const DisplayObject* object = nullptr;
    Affine toContent;
    double alpha = 1;
};

// The drawn leaves in drawing order, and the screen they are drawn on.
struct DrawState {
    std::uint64_t digest = 0;     // Display::drawDigest()
    // The screen's sizes and the scenes that have taken it: a change redraws
    // everything.
    std::uint64_t screenKey = 0;
    std::vector<DrawnLeaf> leaves;
};

class Display {
public:
    explicit Display(MediaInfo* media = nullptr);
    ~Display();

    Screen screen;
    MediaInfo* media() const { return media_; }
    void setMedia(MediaInfo* m) { media_ = m; }

    // Folders behind BaseDir, set at start.
    Folders folders;
    std::string resolve(const std::string& file, BaseDir dir) const {
        return folders.resolve(file, dir);
    }

    DisplayObject& stage() { return *stage_; }
    ObjectPtr stagePtr() { return stage_; }
    // A second root drawn above the stage and hit first: system UI panels
    // (alerts, web views) live here, out of the game's own tree.
    DisplayObject& overlay() { return *overlay_; }

    // Constructors. parent null = the stage. Each inserts on top of its parent.
    ObjectPtr newGroup(DisplayObject* parent = nullptr);
    // Image of natural size at its top-left corner; null when the file is not
    // a readable picture.
    ObjectPtr newImage(DisplayObject* parent, const std::string& file, BaseDir dir,
                       double left = 0, double top = 0, bool fullResolution = true);
    ObjectPtr newImageRect(DisplayObject* parent, const std::string& file, BaseDir dir,
                           double width, double height);
    ObjectPtr newSheetImage(DisplayObject* parent, const ImageSheet& sheet, int frameIndex,
                            double left = 0, double top = 0);
    ObjectPtr newRect(DisplayObject* parent, double left, double top, double w, double h);
    ObjectPtr newRoundedRect(DisplayObject* parent, double left, double top, double w, double h,
                             double radius);
    ObjectPtr newCircle(DisplayObject* parent, double centerX, double centerY, double radius);
    struct TextOptions {
        std::string text{};
        double left = 0, top = 0;
        double width = 0;   // wrap width, 0 = no wrapping
        Font font{};
        double fontSize = 24;
        TextAlign align = TextAlign::Center;
    };
    ObjectPtr newText(DisplayObject* parent, const TextOptions& options);
    // A group that clips its children to width x height around its origin
    // (the origin is the box's centre).
    ObjectPtr newContainer(DisplayObject* parent, double width, double height);
    // Adopts an object made elsewhere (widgets, native views) into the tree.
    void adopt(DisplayObject* parent, const ObjectPtr& object);

    // Removes an object (null is fine).
    static void remove(const ObjectPtr& object);

    // Touch input in content coordinates. Dispatches to hit objects, top
    // first, until a listener returns true. Returns true when one did.
    bool dispatchTouch(const std::string& phase, double x, double y, int id = 0);
    bool dispatchTap(double x, double y, int numTaps = 1);
    // A whole finger press: began, ended and, when it ended where it began,
    // a tap.
    void tapAt(double x, double y);
    // Objects under a point, topmost first, under the hit rules.
    std::vector<ObjectPtr> hitTest(double x, double y);
    // Sends every later touch phase of that touch id to object only (null
    // clears), as a drag needs.
    void setFocus(const ObjectPtr& object, int id = 0);

    // Current time for events (set by the platform to the runtime's clock).
    std::function<double()> clockSource;
    // The loop's error boundary (set by the platform to the runtime's): a
    // touch or tap listener that throws is logged there and counts as not
    // claiming the event. Null: the exception reaches the caller.
    ErrorBoundary* errors = nullptr;
    // Bytes of texture memory the renderer drawing this display holds (set
    // by the window; null where nothing draws).
    std::function<std::uint64_t()> textureMemory;

    // The serial of the next object made.
    std::uint64_t nextSerial() { return ++serialCounter_; }

    // A fingerprint of everything the renderer draws from the stage and the
    // overlay into the screen's pixels: the order of the drawn objects, and
    // each one's kind, place on screen, alpha, colours, size, picture and
    // text. It changes when a frame drawn now would differ from the last (a
    // tree change, a transition step, a panel opening), and stays the same
    // while nothing changes, so a window can skip drawing frames that would
    // be identical. Hidden subtrees, objects wholly outside the screen or
    // outside the container that clips them, and objects that a later
    // opaque rectangle or picture holds whole (a full-screen pop-up over a
    // scene) count as nothing.
    std::uint64_t drawDigest() const;
    // The same walk, leaf by leaf: what a renderer compares with the last
    // frame it drew to find the part of the screen that changed.
    DrawState drawState() const;
    // A new scene takes the screen: the next frame a renderer draws is
    // drawn whole.
    void sceneChanged() { ++sceneChanges_; }

private:
    void collectHits(DisplayObject& obj, const Affine& parentToContent, double x, double y,
                     std::vector<ObjectPtr>& out, bool& anyHit);
    MediaInfo* media_;
    ObjectPtr stage_;
    ObjectPtr overlay_;
    std::uint64_t serialCounter_ = 0;
    std::uint64_t sceneChanges_ = 0;
    mutable std::size_t leavesSeen_ = 0;  // leaves in the last draw state: the next one reserves as many
    struct TouchState { int id = 0; double xStart = 0, yStart = 0; std::weak_ptr<DisplayObject> focus; };
    std::vector<TouchState> touches_;
    TouchState& touchState(int id);
    bool deliver(const ObjectPtr& obj, TouchEvent& ev);
};

}  // namespace pf
