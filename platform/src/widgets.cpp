/*
 * Builds two widgets out of display objects: a stepping ring of spokes and a vertically scrolling
 * view with an optional bar. Each keeps its working data in a State shared between the returned
 * handle and the root object's finalizer, which detaches the frame listener when the root goes
 * away. The spinner derives its rotation from the time since start(). The scroll view moves its
 * content by touch drags or by a tween, and works out the bar from the content's position.
 */
#include "platform/widgets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pf {

// ---------------------------------------------------------------- Spinner

namespace {
constexpr int kSpokes = 12;
constexpr double kStepMs = 1000.0 / kSpokes;  // one turn a second, a spoke at a time
}  // namespace

struct Spinner::State {
    explicit State(Runtime& rt) : runtime(rt) {}
    Runtime& runtime;
    std::weak_ptr<DisplayObject> group;
    FrameListener frame;
    bool running = false;
    double startedAt = 0;

    // May be called repeatedly: both removeSelf() and the group's finalizer lead here.
    void stop() {
        if (!running) return;
        running = false;
        runtime.removeFrameListener(frame);
    }
};

ObjectPtr Spinner::view() const { return state_->group.lock(); }

void Spinner::start() {
    auto g = state_->group.lock();
    if (!g || g->removed() || state_->running) return;
    state_->running = true;
    // Backdates the start so turning resumes from the present angle: at 90 degrees it is set 250
    // ms back, which is three steps, or 90 degrees again.
    state_->startedAt = state_->runtime.now() - g->rotation / 360.0 * 1000.0;
    state_->runtime.addFrameListener(state_->frame);
}

void Spinner::stop() { state_->stop(); }

bool Spinner::isRunning() const { return state_->running; }

void Spinner::removeSelf() {
    state_->stop();
    if (auto g = state_->group.lock()) g->removeSelf();
}

std::shared_ptr<Spinner> Widgets::newSpinner(DisplayObject* parent, double left, double top,
                                             double size) {
    auto state = std::make_shared<Spinner::State>(runtime_);
    ObjectPtr group = display_.newGroup(parent);
    group->x = left + size / 2;
    group->y = top + size / 2;
    // A ring of spokes, brightest first, fading round the ring.
    const double spokeW = size * 0.09, spokeL = size * 0.26, radius = size * 0.5 - spokeL / 2;
    for (int i = 0; i < kSpokes; ++i) {
        // The -90 puts spoke 0 at the top, as y grows downwards; spoke 3 then lies at 0 degrees,
        // on the right.
        double deg = i * 360.0 / kSpokes - 90;
        double rad = deg * std::numbers::pi / 180.0;
        auto spoke = display_.newRoundedRect(group.get(), 0, 0, spokeW, spokeL, spokeW / 2);
        spoke->x = std::cos(rad) * radius;
        spoke->y = std::sin(rad) * radius;
        // Points the long side along the radius: spoke 0 stays upright and spoke 3 is turned by
        // 90.
        spoke->rotation = deg + 90;
        spoke->setFillColor(235, 235, 235);
        // Alpha climbs from 0.25 for spoke 0 to 1 for spoke 11, so the brightest spoke leads as
        // the group's rotation increases.
        spoke->alpha = 1.0 - 0.75 * static_cast<double>(kSpokes - 1 - i) / (kSpokes - 1);
    }
    state->group = group;
    Spinner::State* raw = state.get();
    // Captures a raw pointer because the state owns this function, and a shared one would form a
    // cycle. The function is only registered by start().
    state->frame = std::make_shared<std::function<void(double)>>([raw](double now) {
        auto g = raw->group.lock();
        if (!g) return;
        // The small addition keeps a time right on a step boundary from rounding down to the step
        // before. Step 14 wraps to 2, giving 60 degrees.
        double steps = std::floor((now - raw->startedAt) / kStepMs + 1e-9);
        g->rotation = std::fmod(steps, kSpokes) * (360.0 / kSpokes);
    });
    // Going out of the tree, with its parent or alone, stops it.
    group->onFinalize([state] { state->stop(); });
    return std::shared_ptr<Spinner>(new Spinner(state));
}

// ---------------------------------------------------------------- ScrollView

namespace {
constexpr double kDragThreshold = 10;
constexpr double kBarWidth = 6;
}  // namespace

struct ScrollView::State {
    State(Runtime& rt, Display& d, Transitions& t) : runtime(rt), display(d), transitions(t) {}
    Runtime& runtime;
    Display& display;
    Transitions& transitions;
    // Weak, because the container's finalizer holds this state and strong references back would
    // form a cycle.
    std::weak_ptr<DisplayObject> container, content, bar;
    double width = 0, height = 0, scrollHeight = 0;
    TweenId tween = 0;
    FrameListener frame;
    bool listening = false;
    // The touch being followed.
    bool tracking = false, dragging = false;
    double startY = 0, startOffset = 0;

    // An explicit scrollHeight wins; at 0 the height is measured from the content's lower edge, so
    // it follows inserted children.
    double fullHeight() const {
        if (scrollHeight > 0) return scrollHeight;
        auto c = content.lock();
        if (!c) return height;
        Bounds b = c->localBox();
        return b.empty ? 0 : std::max(0.0, b.yMax);
    }
    // Offsets run from 0 at the top down to this negative limit. Content of 500 in a view of 300
    // gives -200; content that fits gives 0 and cannot scroll.
    double minOffset() const { return -std::max(0.0, fullHeight() - height); }
    double clamp(double y) const { return std::clamp(y, minOffset(), 0.0); }

    // The container's origin is its centre, so content y of -height / 2 is offset 0.
    double offset() const {
        auto c = content.lock();
        return c ? c->y + height / 2 : 0;
    }
    // Does not clamp; callers pass a value already in range.
    void setOffset(double y) {
        if (auto c = content.lock()) {
            c->y = -height / 2 + y;
            display.nextSerial();
        }
        placeBar();
    }
    void stopTween() {
        if (tween) transitions.cancel(tween);
        // Cancelling does not run the completion that would clear the id, so it is cleared here.
        tween = 0;
    }
    void placeBar() {
        auto b = bar.lock();
        if (!b) return;
        double full = fullHeight();
        b->isVisible = full > height;
        // Returning here also keeps range above zero for the division below.
        if (full <= height) return;
        // With height 300 and full height 600 the bar is 150 long. At offset -150 frac is 0.5 and
        // y comes to 0, the middle of the view.
        double barH = std::max(20.0, height * height / full);
        b->setHeight(barH);
        double range = full - height;
        double frac = std::clamp(-offset() / range, 0.0, 1.0);
        b->y = -height / 2 + frac * (height - barH) + barH / 2;
    }
    void release() {
        stopTween();
        if (listening) runtime.removeFrameListener(frame);
        listening = false;
    }

    bool onTouch(TouchEvent& ev) {
        auto box = container.lock();
        if (!box) return false;
        if (ev.phase == "began") {
            // A press halts a running scroll tween, so that it does not compete with the drag.
            stopTween();
            tracking = true;
            dragging = false;
            startY = ev.y;
            startOffset = offset();
            return true;
        }
        if (ev.phase == "moved") {
            if (!tracking) {
                // A cell took the press; the drag starts from where it began.
                tracking = true;
                stopTween();
                startY = ev.yStart;
                startOffset = offset();
            }
            double dy = ev.y - startY;
            // Content stays still until the touch has moved more than the threshold, then follows
            // the whole distance. Once dragging is set, moving back within the threshold does not
            // end the drag.
            if (!dragging && std::abs(dy) > kDragThreshold) {
                dragging = true;
                display.setFocus(box, ev.id);
            }
            if (dragging) setOffset(clamp(startOffset + dy));
            return true;
        }
        // ended or cancelled
        bool was = tracking;
        // The result is read beforehand, so the end of a touch is reported as handled only if it
        // was being followed.
        tracking = dragging = false;
        return was;
    }
};

ObjectPtr ScrollView::view() const { return state_->container.lock(); }
ObjectPtr ScrollView::content() const { return state_->content.lock(); }

bool ScrollView::insert(const ObjectPtr& child) {
    auto c = state_->content.lock();
    if (!c || !c->insert(child)) return false;
    // The new child may have changed the measured height, and with it the bar's size and
    // visibility.
    state_->placeBar();
    return true;
}

// Takes an offset, so scrolling down needs a negative y; it is clamped to the range at the time of
// the call. A zero or negative time jumps there at once.
void ScrollView::scrollToY(double y, double timeMs) {
    State& s = *state_;
    auto c = s.content.lock();
    if (!c || c->removed()) return;
    s.stopTween();
    y = s.clamp(y);
    if (timeMs <= 0) {
        s.setOffset(y);
        return;
    }
    TweenOptions o;
    o.time = timeMs;
    o.easing = Easing::OutQuad;
    o.y = -s.height / 2 + y;
    // Weak, so a pending tween does not keep the state alive.
    std::weak_ptr<State> weak = state_;
    o.onComplete = [weak](const ObjectPtr&) {
        if (auto st = weak.lock()) {
            st->tween = 0;
            st->placeBar();
        }
    };
    s.tween = s.transitions.to(c, o);
}

double ScrollView::contentY() const { return state_->offset(); }

void ScrollView::setScrollHeight(double h) {
    state_->scrollHeight = std::max(0.0, h);
    // A smaller height may leave the present offset out of range, so it is clamped again.
    state_->setOffset(state_->clamp(state_->offset()));
}

void ScrollView::removeSelf() {
    if (auto c = state_->container.lock()) c->removeSelf();
}

std::shared_ptr<ScrollView> Widgets::newScrollView(const ScrollViewOptions& o,
                                                   DisplayObject* parent) {
    auto state = std::make_shared<ScrollView::State>(runtime_, display_, transitions_);
    state->width = o.width;
    state->height = o.height;
    state->scrollHeight = o.scrollHeight;

    ObjectPtr box = display_.newContainer(parent, o.width, o.height);
    box->x = o.left + o.width / 2;
    box->y = o.top + o.height / 2;
    // The background takes drags on empty parts of the view; hidden, it
    // still does.
    auto bg = display_.newRect(box.get(), -o.width / 2, -o.height / 2, o.width, o.height);
    bg->fill = o.backgroundColor;
    if (o.hideBackground) {
        bg->isVisible = false;
        bg->isHitTestable = true;
    }
    ObjectPtr content = display_.newGroup(box.get());
    content->x = -o.width / 2;
    content->y = -o.height / 2;
    state->container = box;
    state->content = content;

    // Without a bar no frame listener is needed, and placeBar() returns early on the empty
    // pointer.
    if (!o.hideScrollBar) {
        auto bar = display_.newRoundedRect(box.get(), o.width / 2 - kBarWidth - 2, -o.height / 2,
                                           kBarWidth, 20, kBarWidth / 2);
        bar->setFillColor(200, 200, 200);
        bar->alpha = 0.6;
        state->bar = bar;
        state->placeBar();
        // The bar follows the content through drags and tweens alike.
        ScrollView::State* raw = state.get();
        // The raw pointer relies on release() detaching this listener when the container is
        // finalized, while the finalizer still holds the state.
        state->frame =
            std::make_shared<std::function<void(double)>>([raw](double) { raw->placeBar(); });
        runtime_.addFrameListener(state->frame);
        state->listening = true;
    }

    std::weak_ptr<ScrollView::State> weak = state;
    box->addTouch([weak](TouchEvent& ev) {
        auto st = weak.lock();
        return st ? st->onTouch(ev) : false;
    });
    box->onFinalize([state] { state->release(); });
    return std::shared_ptr<ScrollView>(new ScrollView(state));
}

}  // namespace pf
