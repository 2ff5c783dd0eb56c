/*
 * Keeps a tree of drawable objects under two roots, the stage and the overlay above it, and
 * answers where things are, who gets a touch and whether the picture has changed. Objects hold
 * their children by shared pointer and their parent by plain pointer, so inserting, detaching and
 * removing must keep both sides in step. Transforms run from an object's local space through its
 * ancestors to content space; bounds, hit tests and the drawing walk build on that chain. A touch
 * becomes a front-to-back list of hit objects, and listeners are called along it until one claims
 * the event. The draw state walks the same tree in drawing order and boils what shows down to a
 * hash.
 */
#include "platform/display.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string_view>

namespace pf {

// ---------------------------------------------------------------- Affine

Affine Affine::operator*(const Affine& o) const {
    // The product applies o first and this second, so a parent's transform goes on the left. With
    // a scale of 2 here and a shift of 3 in o, tx becomes 2 * 3 = 6: the shift is scaled too.
    Affine r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.tx = a * o.tx + c * o.ty + tx;
    r.ty = b * o.tx + d * o.ty + ty;
    return r;
}

std::optional<Affine> Affine::inverse() const {
    double det = a * d - b * c;
    // A determinant this close to zero means the plane is squashed to a line or point, so there is
    // no way back. The limit is absolute: a scale of 1e-7 on both axes gives 1e-14 and is refused
    // as well.
    if (std::abs(det) < 1e-12) return std::nullopt;
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // Uses the inverted a to d from above, so it must come after them. For scale 2 and tx 6, r.a
    // is 0.5 and r.tx is -3, which takes 6 back to 0.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

// The shared pointer is the listener's identity: adding and removing compare pointers, so wrapping
// the same function twice makes two separate listeners.
TouchListener makeTouchListener(std::function<bool(TouchEvent&)> fn) {
    return std::make_shared<std::function<bool(TouchEvent&)>>(std::move(fn));
}

namespace {

void extend(Bounds& b, Point p) {
    // The first point sets both edges, because the coordinates of an empty box mean nothing.
    // Afterwards the box counts as non-empty even with zero size.
    if (b.empty) {
        b.xMin = b.xMax = p.x;
        b.yMin = b.yMax = p.y;
        b.empty = false;
        return;
    }
    b.xMin = std::min(b.xMin, p.x);
    b.xMax = std::max(b.xMax, p.x);
    b.yMin = std::min(b.yMin, p.y);
    b.yMax = std::max(b.yMax, p.y);
}

void extend(Bounds& b, const Bounds& o) {
    if (o.empty) return;
    // Two opposite corners are enough, since both boxes are upright.
    extend(b, Point{o.xMin, o.yMin});
    extend(b, Point{o.xMax, o.yMax});
}

Bounds transformBox(const Affine& t, const Bounds& box) {
    Bounds out;
    if (box.empty) return out;
    // All four corners are needed, as a rotation can make any of them the outermost. A 1 by 1 box
    // turned by 45 degrees comes out about 1.41 wide.
    extend(out, t.apply({box.xMin, box.yMin}));
    extend(out, t.apply({box.xMax, box.yMin}));
    extend(out, t.apply({box.xMin, box.yMax}));
    extend(out, t.apply({box.xMax, box.yMax}));
    return out;
}

std::pair<double, double> anchorOf(ReferencePoint rp) {
    // Fractions of the box's width and height, with y growing downwards, so the top is 0 and the
    // bottom 1. Whatever is not listed gets the centre.
    switch (rp) {
        case ReferencePoint::TopLeft: return {0, 0};
        case ReferencePoint::TopCenter: return {0.5, 0};
        case ReferencePoint::TopRight: return {1, 0};
        case ReferencePoint::CenterLeft: return {0, 0.5};
        case ReferencePoint::CenterRight: return {1, 0.5};
        case ReferencePoint::BottomLeft: return {0, 1};
        case ReferencePoint::BottomCenter: return {0.5, 1};
        case ReferencePoint::BottomRight: return {1, 1};
        default: return {0.5, 0.5};
    }
}

// Size of a PNG from its header, for when no media backend is attached.
std::optional<Size> pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char h[24];
    // A file shorter than these 24 bytes fails here. They hold the signature, the first chunk's
    // length and type, then width and height.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(sig, sig + 8, h)) return std::nullopt;
    // Joins four bytes, highest first: 0, 0, 1, 44 gives 256 + 44 = 300. The top byte is made
    // unsigned before the shift so that it cannot run into an int's sign bit.
    auto be = [&](int o) {
        return (static_cast<unsigned>(h[o]) << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3];
    };
    return Size{static_cast<double>(be(16)), static_cast<double>(be(20))};
}

// Counts code points by skipping continuation bytes, those of the form 10xxxxxx. A two-byte letter
// such as "é" counts once.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- DisplayObject

DisplayObject::DisplayObject(Display& display, Kind kind)
    : display_(&display), kind_(kind), serial_(display.nextSerial()) {
    // Groups place children about their origin; every fill, texts'
    // included, starts white.
    if (isGroup()) {
        anchorX_ = anchorY_ = 0;
    }
}

DisplayObject::~DisplayObject() = default;

ObjectPtr DisplayObject::parentPtr() const {
    return parent_ ? parent_->shared_from_this() : nullptr;
}

// Each kind has its own idea of local space: a container is centred on its origin, a group is the
// union of its children's boxes in its own space, and a leaf starts at 0,0. A group without
// children, or with only empty groups in it, yields an empty box. Hidden children count too.
Bounds DisplayObject::localBox() const {
    Bounds b;
    if (kind_ == Kind::Container) {
        extend(b, Point{-boxWidth / 2, -boxHeight / 2});
        extend(b, Point{boxWidth / 2, boxHeight / 2});
        return b;
    }
    if (kind_ == Kind::Group) {
        for (const auto& c : children_) extend(b, transformBox(c->localTransform(), c->localBox()));
        return b;
    }
    extend(b, Point{0, 0});
    extend(b, Point{boxWidth, boxHeight});
    return b;
}

// The size is in local units, before the object's own scale. For a group it is worked out from the
// children on each call.
double DisplayObject::width() const {
    if (kind_ == Kind::Group) {
        Bounds b = localBox();
        return b.empty ? 0 : b.width();
    }
    return boxWidth;
}

double DisplayObject::height() const {
    if (kind_ == Kind::Group) {
        Bounds b = localBox();
        return b.empty ? 0 : b.height();
    }
    return boxHeight;
}

void DisplayObject::setWidth(double w) {
    // These sizes follow from content, so the scale is changed instead. As width() leaves the
    // scale out, repeated calls do not pile up: a group 50 wide set to 100 gets xScale 2 each
    // time. With no width there is nothing to scale and the call does nothing.
    if (kind_ == Kind::Group || kind_ == Kind::Text) {
        double cur = width();
        if (cur > 0) xScale = w / cur;
        return;
    }
    boxWidth = std::max(0.0, w);
    // A circle's box stays square, because the hit test takes its radius from boxWidth alone.
    if (kind_ == Kind::Circle) boxHeight = boxWidth;
}

void DisplayObject::setHeight(double h) {
    if (kind_ == Kind::Group || kind_ == Kind::Text) {
        double cur = height();
        if (cur > 0) yScale = h / cur;
        return;
    }
    boxHeight = std::max(0.0, h);
    if (kind_ == Kind::Circle) boxWidth = boxHeight;
}

// Groups and containers keep a fixed local point, while leaves keep a fraction of their box, so a
// leaf's reference point moves along when it is resized.
Point DisplayObject::referenceLocal() const {
    if (isGroup()) return {refX_, refY_};
    return {anchorX_ * boxWidth, anchorY_ * boxHeight};
}

void DisplayObject::setReferencePoint(ReferencePoint rp) {
    auto [ax, ay] = anchorOf(rp);
    Point newRef;
    if (isGroup()) {
        Bounds b = localBox();
        // An empty group is treated as a zero-size box at its origin, which puts every reference
        // point at 0,0.
        if (b.empty) b = Bounds{0, 0, 0, 0, false};
        newRef = {b.xMin + ax * b.width(), b.yMin + ay * b.height()};
    } else {
        newRef = {ax * boxWidth, ay * boxHeight};
    }
    // Where the new reference point lies now, in the parent: x and y move
    // there so the picture stays put.
    Point at = localTransform().apply(newRef);
    // The transform above still had to see the old reference point, so the fields change only now.
    // An unscaled leaf 100 wide with anchor 0.5 at x 50 has its left edge at 0; switching to
    // TopLeft gives x = 0 and the edge stays there.
    if (isGroup()) {
        refX_ = newRef.x;
        refY_ = newRef.y;
    } else {
        anchorX_ = ax;
        anchorY_ = ay;
    }
    x = at.x;
    y = at.y;
}

Affine DisplayObject::localTransform() const {
    Affine t;
    if (rotation == 0) {
        // The common case: no trigonometry.
        t.a = xScale;
        t.d = yScale;
    } else {
        // Rotation is in degrees. The scale is applied before the turn, so xScale stretches along
        // the object's own axis, not the parent's.
        double rad = rotation * std::numbers::pi / 180.0;
        double cs = std::cos(rad), sn = std::sin(rad);
        t.a = cs * xScale;
        t.b = sn * xScale;
        t.c = -sn * yScale;
        t.d = cs * yScale;
    }
    Point ref = referenceLocal();
    // Chooses the shift so that the reference point lands exactly on x, y, which makes it the
    // pivot of scaling and turning. With scale 2, reference 50 and x 100, tx is 100 - 2 * 50 = 0.
    t.tx = x - (t.a * ref.x + t.c * ref.y);
    t.ty = y - (t.b * ref.x + t.d * ref.y);
    return t;
}

Affine DisplayObject::contentTransform() const {
    Affine t = localTransform();
    // Climbs to the root, putting each parent on the left so that it acts after its child. Nothing
    // is cached, so a call costs one step per level.
    for (const DisplayObject* p = parent_; p; p = p->parent_) t = p->localTransform() * t;
    return t;
}

Point DisplayObject::localToContent(Point p) const { return contentTransform().apply(p); }

std::optional<Point> DisplayObject::contentToLocal(Point p) const {
    auto inv = contentTransform().inverse();
    // A zero scale on the object or any ancestor flattens the chain, and then no local point can
    // be given.
    if (!inv) return std::nullopt;
    return inv->apply(p);
}

Bounds DisplayObject::contentBounds() const {
    // Joining the children's content boxes gives a tighter result under rotation than transforming
    // the group's own box would. An empty group reports a zero-size box at its origin. A container
    // takes the path below and reports its own box, whatever its children span.
    if (kind_ == Kind::Group) {
        Bounds b;
        for (const auto& c : children_) extend(b, c->contentBounds());
        if (b.empty) {
            Point o = localToContent({0, 0});
            b = Bounds{o.x, o.y, o.x, o.y, false};
        }
        return b;
    }
    return transformBox(contentTransform(), localBox());
}

// Every object from this one up to just below the root must be visible, and the climb must end at
// the stage or overlay, so a detached subtree fails. Alpha plays no part, nor does the root's own
// visibility.
bool DisplayObject::onStage() const {
    if (removed_) return false;
    const DisplayObject* o = this;
    while (o->parent_) {
        if (!o->isVisible) return false;
        o = o->parent_;
    }
    return o == &display_->stage() || o == &display_->overlay();
}

bool DisplayObject::insert(const ObjectPtr& child) { return insert(children_.size(), child); }

bool DisplayObject::insert(std::size_t index, const ObjectPtr& child) {
    if (!child || !isGroup() || removed_ || child->removed_ || child.get() == this) return false;
    // An ancestor must not become a child of its descendant: the cycle would make every climb
    // through parent_ endless.
    for (const DisplayObject* p = this; p; p = p->parent_)
        if (p == child.get()) return false;
    ObjectPtr keep = child;  // detaching may drop the last other reference
    if (child->parent_) {
        auto& sib = child->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), child), sib.end());
        child->parent_ = nullptr;
    }
    // Clamped only after detaching, since a move within the same parent shortens the list. With
    // three children, moving one to index 3 finds two left and lands at index 2, the end.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->parent_ = this;
    return true;
}

ObjectPtr DisplayObject::child(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

// The last child is drawn last and so lies on top. insert detaches the object first and then
// clamps the index, so passing the old size is fine. Without a parent nothing happens.
void DisplayObject::toFront() {
    if (!parent_) return;
    ObjectPtr self = shared_from_this();
    parent_->insert(parent_->children_.size(), self);
}

void DisplayObject::toBack() {
    if (!parent_) return;
    ObjectPtr self = shared_from_this();
    parent_->insert(0, self);
}

void DisplayObject::onFinalize(std::function<void()> fn) { finalizers_.push_back(std::move(fn)); }

void DisplayObject::markRemoved() {
    if (removed_) return;
    // The children are taken out first, so a finalizer that touches this object's child list
    // cannot disturb the loop. Descendants are removed, and their finalizers run, before this
    // object's own.
    auto kids = std::move(children_);
    children_.clear();
    for (auto& c : kids) {
        c->parent_ = nullptr;
        c->markRemoved();
    }
    // Set before the finalizers run, so one that calls removeSelf or markRemoved on this object
    // returns at once, and nothing can be inserted into it any more.
    removed_ = true;
    // Moved to a local list so that a finalizer registering another one does not change the list
    // being walked.
    auto fins = std::move(finalizers_);
    finalizers_.clear();
    for (auto& f : fins) f();
    listeners_.clear();
}

void DisplayObject::removeSelf() {
    if (removed_) return;
    // The two roots live as long as the display and cannot be removed this way.
    if (this == &display_->stage() || this == &display_->overlay()) return;
    // The parent may hold the last reference; without this one, erasing it would destroy the
    // object in the middle of the call.
    ObjectPtr self = shared_from_this();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), self), sib.end());
        parent_ = nullptr;
    }
    markRemoved();
}

void DisplayObject::addEventListener(const std::string& name, const TouchListener& listener) {
    if (!listener || removed_) return;
    // The same listener under the same name is kept once, so it is not called twice for one event.
    // Under two names it makes two entries.
    for (auto& [n, l] : listeners_)
        if (n == name && l == listener) return;
    listeners_.emplace_back(name, listener);
}

void DisplayObject::removeEventListener(const std::string& name, const TouchListener& listener) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const auto& e) { return e.first == name && e.second == listener; }),
                     listeners_.end());
}

bool DisplayObject::hasListeners(const std::string& name) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const auto& e) { return e.first == name; });
}

const std::vector<TouchListener>& DisplayObject::listeners(const std::string& name) const {
    // One buffer per thread, shared by all objects: the returned reference holds its contents only
    // until the next call for any object. deliver copies it for that reason.
    thread_local std::vector<TouchListener> out;
    out.clear();
    for (const auto& [n, l] : listeners_)
        if (n == name) out.push_back(l);
    return out;
}

// The returned handle is what removeEventListener needs to take the tap off again.
TouchListener DisplayObject::addTap(std::function<bool(TouchEvent&)> fn) {
    auto l = makeTouchListener(std::move(fn));
    addEventListener("tap", l);
    return l;
}

TouchListener DisplayObject::addTouch(std::function<bool(TouchEvent&)> fn) {
    auto l = makeTouchListener(std::move(fn));
    addEventListener("touch", l);
    return l;
}

void DisplayObject::setText(const std::string& t) {
    // Unchanged text costs no measuring and leaves the version alone, so the draw digest stays the
    // same.
    if (t == text_) return;
    text_ = t;
    textVersion_++;
    measureTextBox();
}

void DisplayObject::setFontSize(double s) {
    if (s == fontSize_) return;
    fontSize_ = s;
    textVersion_++;
    measureTextBox();
}

void DisplayObject::measureTextBox() {
    if (kind_ != Kind::Text) return;
    Size sz;
    if (display_->media()) {
        sz = display_->media()->measureText(text_, font, fontSize_, wrapWidth);
    } else {
        // Rough metrics when no font backend is attached.
        std::size_t lines = 1, longest = 0, cur = 0;
        std::size_t start = 0;
        // Runs one step past the end so that the last line is closed as well. "ab\ncde" gives two
        // lines with a longest of 3; a trailing newline counts as one more, empty line.
        for (std::size_t i = 0; i <= text_.size(); i++) {
            if (i == text_.size() || text_[i] == '\n') {
                cur = utf8Length(text_.substr(start, i - start));
                longest = std::max(longest, cur);
                if (i < text_.size()) lines++;
                start = i + 1;
            }
        }
        double w = static_cast<double>(longest) * fontSize_ * 0.6;
        // Wrapping is estimated from the longest line only. Ten characters at size 20 are 120
        // wide; with a wrap width of 50 that takes ceil(2.4) = 3 rows, so two are added, and the
        // height becomes 3 * 20 * 1.2 = 72.
        if (wrapWidth > 0 && w > wrapWidth) {
            lines += static_cast<std::size_t>(std::ceil(w / wrapWidth)) - 1;
            w = wrapWidth;
        }
        sz = {w, static_cast<double>(lines) * fontSize_ * 1.2};
    }
    // Wrapped text fills at least its wrap width, even when the words are shorter.
    if (wrapWidth > 0) sz.width = std::max(sz.width, wrapWidth);
    boxWidth = sz.width;
    boxHeight = sz.height;
}

// ---------------------------------------------------------------- Display

Display::Display(MediaInfo* media) : media_(media) {
    stage_ = std::make_shared<DisplayObject>(*this, Kind::Group);
    overlay_ = std::make_shared<DisplayObject>(*this, Kind::Group);
    // Until another clock is set, events carry the time 0.
    clockSource = [] { return 0.0; };
}

// Objects still held elsewhere outlive the tree. They end up marked as removed and without a
// parent, and finalizers run while the display's members still exist.
Display::~Display() {
    // Break parent links before the tree goes.
    if (overlay_) overlay_->markRemoved();
    if (stage_) stage_->markRemoved();
}

void Display::adopt(DisplayObject* parent, const ObjectPtr& object) {
    (parent ? parent : stage_.get())->insert(object);
}

ObjectPtr Display::newGroup(DisplayObject* parent) {
    auto g = std::make_shared<DisplayObject>(*this, Kind::Group);
    adopt(parent, g);
    return g;
}

namespace {
void placeTopLeft(DisplayObject& o, double left, double top) {
    // The box size must be set before this call, since a leaf's reference point is a share of it.
    // With an anchor of 0.5, a width of 100 and left 10, x becomes 60.
    Point ref = o.referenceLocal();
    o.x = left + ref.x;
    o.y = top + ref.y;
}
}  // namespace

ObjectPtr Display::newImage(DisplayObject* parent, const std::string& file, BaseDir dir,
                            double left, double top, bool fullResolution) {
    std::string path = resolve(file, dir);
    std::optional<Size> size = media_ ? media_->imageSize(path) : pngSize(path);
    // A file whose size cannot be read gives null, and nothing has been added to the tree by then.
    if (!size) return nullptr;
    auto img = std::make_shared<DisplayObject>(*this, Kind::Image);
    img->imagePath = path;
    img->fullResolution = fullResolution;
    img->boxWidth = size->width;
    img->boxHeight = size->height;
    placeTopLeft(*img, left, top);
    adopt(parent, img);
    return img;
}

ObjectPtr Display::newImageRect(DisplayObject* parent, const std::string& file, BaseDir dir,
                                double width, double height) {
    auto img = newImage(parent, file, dir, 0, 0, true);
    if (!img) return nullptr;
    // The file's own size has only shown that the picture can be read; the caller's size replaces
    // it. Position is reset afterwards, so the reference point, not the top left corner, sits at
    // the parent's 0,0.
    img->boxWidth = width;
    img->boxHeight = height;
    img->x = 0;
    img->y = 0;
    return img;
}

ObjectPtr Display::newSheetImage(DisplayObject* parent, const ImageSheet& sheet, int frameIndex,
                                 double left, double top) {
    // Frame numbers start at 1, so frame 1 is frames[0]; 0 and anything past the end give null.
    if (frameIndex < 1 || frameIndex > static_cast<int>(sheet.frames.size())) return nullptr;
    std::string path = resolve(sheet.file, sheet.dir);
    std::optional<Size> size = media_ ? media_->imageSize(path) : pngSize(path);
    // The sheet's size is not used further: failing to get one means the file cannot be read. The
    // box takes the frame's size instead.
    if (!size) return nullptr;
    auto img = std::make_shared<DisplayObject>(*this, Kind::Image);
    img->imagePath = path;
    img->frame = sheet.frames[static_cast<std::size_t>(frameIndex - 1)];
    img->boxWidth = img->frame->width;
    img->boxHeight = img->frame->height;
    placeTopLeft(*img, left, top);
    adopt(parent, img);
    return img;
}

ObjectPtr Display::newRect(DisplayObject* parent, double left, double top, double w, double h) {
    auto r = std::make_shared<DisplayObject>(*this, Kind::Rect);
    r->boxWidth = w;
    r->boxHeight = h;
    placeTopLeft(*r, left, top);
    adopt(parent, r);
    return r;
}

ObjectPtr Display::newRoundedRect(DisplayObject* parent, double left, double top, double w,
                                  double h, double radius) {
    auto r = std::make_shared<DisplayObject>(*this, Kind::RoundedRect);
    r->boxWidth = w;
    r->boxHeight = h;
    r->cornerRadius = radius;
    placeTopLeft(*r, left, top);
    adopt(parent, r);
    return r;
}

ObjectPtr Display::newCircle(DisplayObject* parent, double cx, double cy, double radius) {
    auto c = std::make_shared<DisplayObject>(*this, Kind::Circle);
    // Both sides are the diameter. Unlike the rectangles, the given position goes straight to the
    // reference point, without a top left conversion.
    c->boxWidth = c->boxHeight = radius * 2;
    c->x = cx;
    c->y = cy;
    adopt(parent, c);
    return c;
}

ObjectPtr Display::newText(DisplayObject* parent, const TextOptions& o) {
    auto t = std::make_shared<DisplayObject>(*this, Kind::Text);
    t->font = o.font;
    // Written to the fields rather than through the setters, so the text is measured once, after
    // font, size and wrap width are all known. Placing has to wait for that measurement.
    t->fontSize_ = o.fontSize;
    t->wrapWidth = o.width;
    t->align = o.align;
    t->text_ = o.text;
    t->measureTextBox();
    placeTopLeft(*t, o.left, o.top);
    adopt(parent, t);
    return t;
}

ObjectPtr Display::newContainer(DisplayObject* parent, double width, double height) {
    auto c = std::make_shared<DisplayObject>(*this, Kind::Container);
    c->boxWidth = width;
    c->boxHeight = height;
    adopt(parent, c);
    return c;
}

void Display::remove(const ObjectPtr& object) {
    if (object) object->removeSelf();
}

// Hit rules: a visible object with some alpha is hit within its box; an
// invisible or fully transparent one only while hit-testable. An invisible
// group hides its children from touches; a container clips them.
namespace {
// The content point in an object's local coordinates; false when the
// transform cannot be inverted (a zero scale).
bool toLocal(const Affine& t, double x, double y, Point& out) {
    // Most objects are not turned, and then two divisions do instead of a full inverse. With scale
    // 2 and tx 10, the content x 30 is local x 10.
    if (t.b == 0 && t.c == 0) {
        if (t.a == 0 || t.d == 0) return false;
        out = {(x - t.tx) / t.a, (y - t.ty) / t.d};
        return true;
    }
    auto inv = t.inverse();
    if (!inv) return false;
    out = inv->apply({x, y});
    return true;
}
}  // namespace

void Display::collectHits(DisplayObject& obj, const Affine& parentToContent, double x, double y,
                          std::vector<ObjectPtr>& out, bool& anyHit) {
    // The parent's transform is handed down, so each object adds one product instead of climbing
    // to the root again.
    Affine toContent = parentToContent * obj.localTransform();
    Point p;
    if (obj.isGroup()) {
        if (!obj.isVisible) return;
        if (obj.kind() == Kind::Container) {
            if (!toLocal(toContent, x, y, p)) return;
            double hw = obj.boxWidth / 2, hh = obj.boxHeight / 2;
            if (p.x < -hw || p.x > hw || p.y < -hh || p.y > hh) return;
        }
        bool childHit = false;
        // Nothing runs during the walk, so the list cannot change under it.
        const auto& kids = obj.children();
        // The last child is on top, so walking backwards lists the front objects first.
        for (std::size_t i = kids.size(); i-- > 0;) collectHits(*kids[i], toContent, x, y, out, childHit);
        // A group has no area of its own and is hit only through a child. It goes in after its
        // children, so an event they do not claim passes up to it.
        if (childHit) {
            out.push_back(obj.shared_from_this());
            anyHit = true;
        }
        return;
    }
    bool eligible = (obj.isVisible && obj.alpha > 0) || obj.isHitTestable;
    if (!eligible || !toLocal(toContent, x, y, p)) return;
    // Measured in local space, where the circle is still round even if scaling shows it as an
    // ellipse. With radius 10 the centre is 10,10: the point 17,17 gives 49 + 49 = 98 and hits,
    // 18,18 gives 128 and misses.
    if (obj.kind() == Kind::Circle) {
        double r = obj.boxWidth / 2;
        double dx = p.x - r, dy = p.y - r;
        if (dx * dx + dy * dy > r * r) return;
    } else if (p.x < 0 || p.x > obj.boxWidth || p.y < 0 || p.y > obj.boxHeight) {
        return;
    }
    out.push_back(obj.shared_from_this());
    anyHit = true;
}

std::vector<ObjectPtr> Display::hitTest(double x, double y) {
    std::vector<ObjectPtr> out;
    bool any = false;
    Affine id;
    // The overlay lies above the stage, so its objects must come first in the list.
    collectHits(*overlay_, id, x, y, out, any);
    collectHits(*stage_, id, x, y, out, any);
    // The roots themselves take no events.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const ObjectPtr& o) { return o == stage_ || o == overlay_; }),
              out.end());
    return out;
}

Display::TouchState& Display::touchState(int id) {
    for (auto& t : touches_)
        if (t.id == id) return t;
    touches_.push_back(TouchState{id, 0, 0, {}});
    return touches_.back();
}

// Later events of this touch id go straight to the object, without a hit test. The focus is held
// weakly, so it does not keep the object alive.
void Display::setFocus(const ObjectPtr& object, int id) { touchState(id).focus = object; }

// Calls every listener of ev.name on obj; true when one claimed the event.
bool Display::deliver(const ObjectPtr& obj, TouchEvent& ev) {
    if (obj->removed()) return false;
    auto ls = obj->listeners(ev.name);  // copy: listeners may change the list
    bool claimed = false;
    // All listeners of the object run even after one has claimed the event; only the object's
    // removal stops them early.
    for (auto& l : ls) {
        if (obj->removed()) break;
        ev.target = obj;
        // Set only when the listener returns, so one that fails inside errors->run counts as not
        // claiming.
        bool took = false;
        if (errors)
            errors->run(ev.name == "tap" ? "tap listener" : "touch listener", [&] { took = (*l)(ev); });
        else
            took = (*l)(ev);
        if (took) claimed = true;
    }
    return claimed;
}

bool Display::dispatchTouch(const std::string& phase, double x, double y, int id) {
    TouchState& st = touchState(id);
    // A new touch fixes the start point that its later phases report, and drops a focus left over
    // from an earlier touch with this id.
    if (phase == "began") {
        st.xStart = x;
        st.yStart = y;
        st.focus.reset();
    }
    TouchEvent ev;
    ev.name = "touch";
    ev.phase = phase;
    ev.x = x;
    ev.y = y;
    ev.xStart = st.xStart;
    ev.yStart = st.yStart;
    ev.time = clockSource ? clockSource() : 0;
    ev.id = id;
    bool claimed = false;
    // A focused object gets the event alone: if it does not claim it, nobody else is asked. Once
    // it is destroyed or removed, the hit test takes over again.
    if (auto focus = st.focus.lock(); focus && !focus->removed()) {
        claimed = deliver(focus, ev);
    } else {
        for (auto& obj : hitTest(x, y)) {
            if (deliver(obj, ev)) {
                claimed = true;
                break;
            }
        }
    }
    // A listener may have called setFocus for another id and made touches_ grow, so the state is
    // looked up again rather than reached through st.
    if (phase == "ended" || phase == "cancelled") {
        // The focus lasts for one touch only.
        touchState(id).focus.reset();
    }
    return claimed;
}

bool Display::dispatchTap(double x, double y, int numTaps) {
    TouchEvent ev;
    ev.name = "tap";
    ev.x = x;
    ev.y = y;
    ev.xStart = x;
    ev.yStart = y;
    ev.numTaps = numTaps;
    ev.time = clockSource ? clockSource() : 0;
    // The hit list is complete before the first listener runs and holds shared pointers, so
    // listeners may rebuild the tree; deliver skips objects removed meanwhile. Touch focus has no
    // say here.
    for (auto& obj : hitTest(x, y))
        if (deliver(obj, ev)) return true;
    return false;
}

// Plays a whole touch and then the tap. The tap is sent even if a touch listener claimed the
// phases before it.
void Display::tapAt(double x, double y) {
    dispatchTouch("began", x, y);
    dispatchTouch("ended", x, y);
    dispatchTap(x, y);
}


// ---------------------------------------------------------------- digest

namespace {

// 64-bit running hash of words, for telling drawn states apart: one
// multiply per word (a change of any one word always changes the result,
// since each step is invertible), with the splitmix64 finaliser applied
// when the value is read.
struct Digest {
    std::uint64_t acc = 0x9e3779b97f4a7c15ull;
    // Multiplying only carries bits upwards; the rotation brings the high ones back down, so they
    // go on mixing with later words.
    void word(std::uint64_t v) { acc = (std::rotl(acc, 5) ^ v) * 0x517cc1b727220a95ull; }
    std::uint64_t value() const {
        std::uint64_t h = acc;
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebull;
        return h ^ (h >> 31);
    }
    // Compares bit patterns, not values: 0.0 and -0.0 give different digests although they are
    // equal.
    void num(double v) { word(std::bit_cast<std::uint64_t>(v)); }
    void text(const std::string& s) {
        word(s.size());
        // std::hash promises equal results only within one run of the program, so digests must not
        // be stored and compared across runs.
        word(std::hash<std::string_view>{}(s));
    }
    void color(const Color& c) {
        num(c.r);
        num(c.g);
        num(c.b);
        num(c.a);
    }
};

// The part of content space a frame shows (or a container lets through).
struct Area {
    double xMin, yMin, xMax, yMax;
    bool meets(const Bounds& b) const {
        // Edges that merely touch count as meeting.
        return !b.empty && b.xMax >= xMin && b.xMin <= xMax && b.yMax >= yMin && b.yMin <= yMax;
    }
    bool holds(const Bounds& b) const {
        return b.xMin >= xMin && b.xMax <= xMax && b.yMin >= yMin && b.yMax <= yMax;
    }
    Area within(const Bounds& b) const {
        // For areas that do not overlap the result is inverted, with a minimum above its maximum,
        // so callers have to allow for that.
        return {std::max(xMin, b.xMin), std::max(yMin, b.yMin), std::min(xMax, b.xMax), std::min(yMax, b.yMax)};
    }
};

// The leaves the renderer would draw, in drawing order, and the opaque
// upright boxes among them that paint over whatever lies beneath.
struct DrawnLeaves {
    struct Cover {
        std::size_t index;  // of its leaf
        Area area;
    };
    MediaInfo* media = nullptr;
    double minCoverArea = 0;  // smaller boxes hide too little to look for
    std::vector<DrawnLeaf> leaves;
    std::vector<Cover> covers;
};

// An upright leaf drawn fully opaque: a plain rectangle, or a picture with
// no transparent pixel.
bool isOpaqueBox(const DisplayObject& o, const Affine& t, double alpha, MediaInfo* media) {
    // A turned box does not fill its upright bounds and so cannot be trusted to hide what is
    // beneath. Rounded rectangles and circles leave their corners open and fall through to false.
    if (alpha < 1 || t.b != 0 || t.c != 0) return false;
    if (o.kind() == Kind::Rect) return o.fill.a >= 255;
    if (o.kind() == Kind::Image) return o.tint.a >= 255 && media && media->imageOpaque(o.imagePath);
    return false;
}

// What a leaf shows, apart from where and how faded.
std::uint64_t leafLook(const DisplayObject& o, const Area& area) {
    Digest d;
    // The clip it is drawn in: a container growing or shrinking shows more
    // or less of it.
    for (double v : {area.xMin, area.yMin, area.xMax, area.yMax}) d.num(v);
    // The serial tells two objects of identical looks apart.
    d.word(o.serial());
    d.word(static_cast<std::uint64_t>(o.kind()));
    for (double v : {o.boxWidth, o.boxHeight, o.cornerRadius, o.strokeWidth}) d.num(v);
    d.color(o.fill);
    d.color(o.tint);
    d.color(o.stroke);
    if (o.kind() == Kind::Image) {
        d.text(o.imagePath);
        d.word(o.fullResolution ? 1 : 0);
        // The flag keeps a picture without a frame distinct from one with a frame, whose four
        // numbers follow.
        d.word(o.frame ? 1 : 0);
        if (o.frame)
            for (double v : {o.frame->x, o.frame->y, o.frame->width, o.frame->height}) d.num(v);
    } else if (o.kind() == Kind::Text) {
        // The text itself changes only through setText, which bumps the
        // version: the serial and the version stand for it.
        d.word(o.textVersion());
        d.word(static_cast<std::uint64_t>(o.font.face));
        d.text(o.font.name);
        d.num(o.fontSize());
        d.num(o.wrapWidth);
        d.word(static_cast<std::uint64_t>(o.align));
    }
    return d.value();
}

// Adds place and fade to the look. As the look is also kept by itself in the leaf, a moved object
// can be told from a changed one.
std::uint64_t leafDigest(std::uint64_t look, const Affine& t, double alpha) {
    Digest d;
    d.word(look);
    d.num(alpha);
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) d.num(v);
    return d.value();
}

// Walks the tree as the renderer draws it: hidden or transparent subtrees,
// and leaves wholly outside the area (the screen, or the clip of the
// containers around them), are left out; every other leaf is kept with its
// place on screen (the product of its ancestors' transforms), its combined
// alpha and what it shows.
void collect(const DisplayObject& o, const Affine& parentToContent, double parentAlpha, const Area& area,
             DrawnLeaves& out) {
    if (!o.isVisible) return;
    const double alpha = parentAlpha * std::clamp(o.alpha, 0.0, 1.0);
    // Written as a negation so that a NaN alpha is dropped too.
    if (!(alpha > 0)) return;
    const Affine t = parentToContent * o.localTransform();
    if (o.kind() == Kind::Group) {
        for (const auto& c : o.children()) collect(*c, t, alpha, area, out);
        return;
    }
    if (o.kind() == Kind::Container) {
        // The clip is the upright box around the container, also when the container is turned.
        // Nested containers narrow it step by step through within.
        const Bounds clip = transformBox(t, o.localBox());
        if (!area.meets(clip)) return;
        const Area inner = area.within(clip);
        for (const auto& c : o.children()) collect(*c, t, alpha, inner, out);
        return;
    }
    const Bounds box = transformBox(t, o.localBox());
    Bounds reach = box;
    // Strokes and rounding can paint outside the box, so the reach is wider. A box from 50 to 150
    // with stroke width 2 gets a margin of 6 and reaches from 44 to 156.
    const double margin = std::max(0.0, o.strokeWidth) + 4;
    reach.xMin -= margin;
    reach.yMin -= margin;
    reach.xMax += margin;
    reach.yMax += margin;
    if (!area.meets(reach)) return;
    Bounds cover;
    if (box.width() * box.height() >= out.minCoverArea && isOpaqueBox(o, t, alpha, out.media)) {
        const Area held = area.within(box);
        // Stored before the leaf itself is added, so the current count is this leaf's own index.
        // An inverted area does no harm here: it cannot hold a reach, whose sides are kept at zero
        // or more below.
        out.covers.push_back({out.leaves.size(), held});
        if (held.xMax > held.xMin && held.yMax > held.yMin) cover = {held.xMin, held.yMin, held.xMax, held.yMax, false};
    }
    // The reach is cut to the visible area, so a picture larger than the screen can still be found
    // hidden behind a box that just fills it.
    const Area cut = area.within(reach);
    const Bounds shown{cut.xMin, cut.yMin, std::max(cut.xMin, cut.xMax), std::max(cut.yMin, cut.yMax), false};
    const std::uint64_t look = leafLook(o, area);
    // The leaf keeps a plain pointer to the object, so the state may be used only while that
    // object lives.
    out.leaves.push_back({o.serial(), leafDigest(look, t, alpha), shown, cover, look, &o, t, alpha});
}

}  // namespace

std::uint64_t Display::drawDigest() const { return drawState().digest; }

DrawState Display::drawState() const {
    DrawState state;
    Digest d;
    d.num(screen.contentWidth);
    d.num(screen.contentHeight);
    d.num(screen.actualHeight);
    d.num(screen.pixelWidth);
    d.num(screen.pixelHeight);
    d.word(sceneChanges_);
    // Reading the value leaves the running hash as it is, so the leaves added later build on the
    // same screen words.
    state.screenKey = d.value();
    // The content the window's pixels show: the visible content area
    // letterboxed into the pixels, as the renderer maps it, with the bars.
    const double visW = screen.contentWidth, visH = std::max(screen.actualHeight, 1.0);
    const double scale = std::min(screen.pixelWidth / visW, screen.pixelHeight / visH);
    Area area{0, screen.visibleTop(), visW, screen.visibleTop() + visH};
    if (scale > 0) {
        // The bars are half the spare pixels on each side. For content 320 by 480 with visible top
        // 0 in 640 by 1136 pixels, scale is 2, ox 0 and oy 88, so the area runs from y -44 to 524.
        const double ox = (screen.pixelWidth - visW * scale) / 2;
        const double oy = (screen.pixelHeight - visH * scale) / 2 - screen.visibleTop() * scale;
        area = Area{-ox / scale, -oy / scale, (screen.pixelWidth - ox) / scale, (screen.pixelHeight - oy) / scale};
    }
    DrawnLeaves drawn;
    drawn.media = media_;
    // Only boxes of at least a sixteenth of the shown area are considered as covers, which keeps
    // the search below short.
    drawn.minCoverArea = (area.xMax - area.xMin) * (area.yMax - area.yMin) / 16;
    drawn.leaves.reserve(leavesSeen_ + 16);
    // The stage goes first, as it is drawn first: overlay leaves then have higher indexes and can
    // cover stage leaves.
    collect(*stage_, Affine{}, 1, area, drawn);
    collect(*overlay_, Affine{}, 1, area, drawn);
    // Only a hint for the next call's reserve; it does not affect the result.
    leavesSeen_ = drawn.leaves.size();
    // A leaf that a later opaque box holds whole is painted over (the
    // margin of its reach covers the pixels rounding adds): a scene that
    // goes on animating beneath a full-screen pop-up is not drawn.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < drawn.leaves.size(); ++i) {
        const DrawnLeaf& leaf = drawn.leaves[i];
        const bool hidden = std::any_of(drawn.covers.begin(), drawn.covers.end(), [&](const auto& c) {
            return c.index > i && c.area.holds(leaf.reach);
        });
        if (hidden) continue;
        d.word(leaf.digest);
        // Closes the gaps in place. kept never runs ahead of i, so no unread leaf is overwritten,
        // and covers go on referring to the original positions, which is why the test above uses
        // i.
        if (kept != i) drawn.leaves[kept] = leaf;
        ++kept;
    }
    drawn.leaves.resize(kept);
    state.leaves = std::move(drawn.leaves);
    state.digest = d.value();
    return state;
}

}  // namespace pf
