// Widgets in a dark theme: an activity spinner and a vertical scroll view.
//
// Each widget is a small handle around display objects in the tree. The
// display objects carry the widget: removing them (or any group holding
// them) stops the widget and releases its frame listener, whether or not
// the handle is still kept.
#pragma once

#include <memory>

#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/transition.h"

namespace pf {

class Spinner {
public:
    // The spinner's group: its x and y are the centre of the spinner.
    ObjectPtr view() const;
    void start();
    void stop();
    bool isRunning() const;
    void removeSelf();

    struct State;

private:
    friend class Widgets;
    explicit Spinner(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

struct ScrollViewOptions {
    double left = 0, top = 0, width = 0, height = 0;
    // Height of the scrollable content; 0 = the content group's own height.
    double scrollHeight = 0;
    bool hideBackground = false;
    bool hideScrollBar = false;
    bool horizontalScrollDisabled = true;  // scrolling is vertical only
    Color backgroundColor{34, 34, 34, 255};
};

class ScrollView {
public:
    // The clipping container placed at the options' box; its origin is the
    // box's centre.
    ObjectPtr view() const;
    // The group that scrolls; children inserted here use the top-left of
    // the view as their origin.
    ObjectPtr content() const;
    // Inserts into the content.
    bool insert(const ObjectPtr& child);
    // Moves the content to offset y (0 = top, negative = scrolled down),
    // clamped to [-(scrollHeight - height), 0], tweened over timeMs.
    void scrollToY(double y, double timeMs = 0);
    // The content's current offset.
    double contentY() const;
    void setScrollHeight(double h);
    void removeSelf();

    struct State;

private:
    friend class Widgets;
    explicit ScrollView(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class Widgets {
public:
    Widgets(Runtime& runtime, Display& display, Transitions& transitions)
        : runtime_(runtime), display_(display), transitions_(transitions) {}

    // A spinner of size x size with its top-left at (left, top) in parent
    // (null = the stage). It starts stopped.
    std::shared_ptr<Spinner> newSpinner(DisplayObject* parent, double left, double top,
                                        double size);
    // A scroll view in parent (null = the stage).
    std::shared_ptr<ScrollView> newScrollView(const ScrollViewOptions& options,
                                              DisplayObject* parent = nullptr);

private:
    Runtime& runtime_;
    Display& display_;
    Transitions& transitions_;
};

}  // namespace pf
