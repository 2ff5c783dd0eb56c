#include "platform/renderer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "platform/media.h"

namespace pf {

namespace {

// Margin columns left of every picture in its texture (see imageTexture).
constexpr int kPad = 1;

// Rounds first and clamps after, so 127.5 gives 128 and values outside 0..255 stop at the ends
// instead of wrapping in the cast to 8 bits.
Uint8 channel(double v) { return static_cast<Uint8>(std::clamp(std::lround(v), 0L, 255L)); }

// Alpha scales only the alpha channel: 255 at alpha 0.5 becomes 128 while red, green and blue stay
// as they are. SDL's blend mode does the multiplying itself, so the colour must not be
// premultiplied here.
SDL_Color sdlColor(const Color& c, double alpha) {
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a * alpha)};
}

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Group: return "group";
        case Kind::Image: return "image";
        case Kind::Rect: return "rect";
        case Kind::RoundedRect: return "roundedRect";
        case Kind::Circle: return "circle";
        case Kind::Text: return "text";
        case Kind::Container: return "container";
        case Kind::Native: return "native";
    }
    // The switch has no default, so a compiler can warn when a new Kind lacks a name; this return
    // covers values outside the list.
    return "?";
}

// All four corners are transformed because, once turned, any of them can be the outermost: a unit
// square turned by 45 degrees has bounds about 1.41 wide.
Bounds boundsOf(const Affine& t, double x0, double y0, double x1, double y1) {
    Bounds b;
    for (Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}}) {
        Point q = t.apply(p);
        // The first corner sets all four edges, so the values an empty Bounds holds never enter
        // the min and max.
        if (b.empty) {
            b = Bounds{q.x, q.y, q.x, q.y, false};
        } else {
            b.xMin = std::min(b.xMin, q.x);
            b.yMin = std::min(b.yMin, q.y);
            b.xMax = std::max(b.xMax, q.x);
            b.yMax = std::max(b.yMax, q.y);
        }
    }
    return b;
}

// Outline of a rounded box, clockwise on screen, with `segs` steps per
// corner (0: square corners, one point each).
void roundedOutline(std::vector<Point>& out, double x0, double y0, double x1, double y1, double r,
                    int segs) {
    out.clear();
    // A box turned inside out by an inset collapses to its middle line. With width 4 and a stroke
    // of 10, the inner outline runs from 5 to -1, and both ends become 2.
    if (x1 < x0) x0 = x1 = (x0 + x1) / 2;
    if (y1 < y0) y0 = y1 = (y0 + y1) / 2;
    // Half the shorter side is the largest radius at which the corner centres do not cross; a
    // radius of 30 on a 100 x 40 box becomes 20.
    r = std::clamp(r, 0.0, std::min(x1 - x0, y1 - y0) / 2);
    // Corner centres in drawing order: top-right, bottom-right, bottom-left, top-left.
    const Point centres[4] = {{x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}};
    for (int c = 0; c < 4; c++) {
        // With y growing downwards, -pi/2 points up, so corner 0 sweeps from top to right and each
        // later corner starts where the one before ended. The number of points depends on segs
        // alone, 4 * (segs + 1), which lets drawShape pair two outlines point by point.
        double start = -std::numbers::pi / 2 + c * std::numbers::pi / 2;
        for (int i = 0; i <= segs; i++) {
            double ang = start + (segs ? (std::numbers::pi / 2) * i / segs : 0);
            out.push_back({centres[c].x + r * std::cos(ang), centres[c].y + r * std::sin(ang)});
            if (!segs) break;
        }
    }
}

// Bounds of the pixels with some alpha in an ARGB8888 surface, from column
// `from` on, relative to that column; *translucent tells whether any pixel
// there is less than opaque.
SDL_Rect inkOf(SDL_Surface* s, int from, bool* translucent) {
    // The limits start inverted, so the first visible pixel sets them all, and an x1 still at -1
    // means that nothing was found.
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    bool partial = false;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; y++) {
        // Rows lie pitch bytes apart, which may be more than w * 4, so the row's start is worked
        // out in bytes before the cast to pixels.
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        for (int x = from; x < s->w; x++) {
            Uint32 a = row[x] >> 24;
            // Tested before clear pixels are skipped, so a fully transparent pixel also counts as
            // translucent.
            if (a != 255) partial = true;
            if (a == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    SDL_UnlockSurface(s);
    if (translucent) *translucent = partial;
    if (x1 < 0) return {0, 0, 0, 0};
    // Both limits are inclusive, hence the + 1: ink in columns 3 to 5 with from = 1 gives x = 2
    // and width 3.
    return {x0 - from, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The transform is applied here, so SDL gets finished pixel positions. u and v are fractions of
// the texture's size and stay 0 for untextured geometry.
SDL_Vertex vertex(const Affine& t, Point p, SDL_Color c, float u = 0, float v = 0) {
    Point q = t.apply(p);
    return SDL_Vertex{{static_cast<float>(q.x), static_cast<float>(q.y)}, c, {u, v}};
}

}  // namespace

// Rounding keeps tiny floating-point differences out of the line: positions go to tenths, colours
// to whole numbers, alpha to thousandths, and %g drops trailing zeros, so 12.04 prints as 12. The
// detail is appended outside the fixed buffer, so its length is not limited by it.
std::string DrawRecord::line() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %g,%g %gx%g rgba=%g,%g,%g,%g alpha=%g", kindName(kind),
                  std::round(bounds.xMin * 10) / 10, std::round(bounds.yMin * 10) / 10,
                  std::round(bounds.width() * 10) / 10, std::round(bounds.height() * 10) / 10,
                  std::round(color.r), std::round(color.g), std::round(color.b), std::round(color.a),
                  std::round(alpha * 1000) / 1000);
    std::string s = buf;
    if (!detail.empty()) s += " " + detail;
    return s;
}

// Copies of one texture's part scaled (and mirrored) to the sizes it is
// drawn at, so that a software renderer copies them pixel for pixel.
struct Renderer::ScaledCopies {
    struct Copy {
        SDL_Rect src;
        int w, h, flip;
        SDL_Texture* texture;
        std::uint64_t used;  // the frame it was last drawn in
    };
    std::vector<Copy> copies;
    ScaledCopies() = default;
    ScaledCopies(const ScaledCopies&) = delete;
    ScaledCopies& operator=(const ScaledCopies&) = delete;
    ~ScaledCopies() {
        for (auto& c : copies) SDL_DestroyTexture(c.texture);
    }
};

struct Renderer::TextEntry {
    std::weak_ptr<DisplayObject> object;
    std::uint64_t version = 0;
    Font font;
    double size = 0, wrap = 0;
    TextAlign align = TextAlign::Center;
    int w = 0, h = 0;
    Color ink;                        // the fill it was drawn in
    SDL_Rect drawn{0, 0, 0, 0};       // where the glyphs are, in texture pixels
    SDL_Texture* texture = nullptr;  // null: nothing to draw (empty text, no font)
    ScaledCopies scaled;
    ~TextEntry() {
        if (texture) SDL_DestroyTexture(texture);
    }
};

Renderer::Renderer(Display& display, SDL_Renderer* target, int pixelW, int pixelH, bool withAlpha)
    : display_(display), renderer_(target), pixelW_(std::max(1, pixelW)), pixelH_(std::max(1, pixelH)) {
    if (!renderer_) {
        // Without an alpha channel unless asked: opaque pictures then copy
        // straight, and fade by the fast per-surface alpha blit.
        target_ = SDL_CreateRGBSurfaceWithFormat(0, pixelW_, pixelH_, 32,
                                                 withAlpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
        if (target_) renderer_ = SDL_CreateSoftwareRenderer(target_);
        ownsRenderer_ = renderer_ != nullptr;
    }
    if (!renderer_) return;
    SDL_RendererInfo info;
    scaleOnce_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (!target_) makeFrameTexture();
}

// A window renderer draws into a texture of the window's size that keeps
// its pixels from one frame to the next (the window's own buffer need not).
void Renderer::makeFrameTexture() {
    if (frame_) {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_DestroyTexture(frame_);
        frame_ = nullptr;
    }
    frame_ = SDL_CreateTexture(renderer_, scaleOnce_ ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888,
                               SDL_TEXTUREACCESS_TARGET, pixelW_, pixelH_);
    if (frame_) {
        SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
        SDL_SetRenderTarget(renderer_, frame_);
    }
    needFull_ = true;
}

void Renderer::dropTextures() {
    texts_.clear();
    for (auto& [path, img] : images_)
        if (img.texture) SDL_DestroyTexture(img.texture);
    images_.clear();
    if (!target_) makeFrameTexture();
    needFull_ = true;
}

Renderer::~Renderer() {
    texts_.clear();
    for (auto& [path, img] : images_)
        if (img.texture) SDL_DestroyTexture(img.texture);
    images_.clear();
    if (frame_) {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_DestroyTexture(frame_);
    }
    if (ownsRenderer_) SDL_DestroyRenderer(renderer_);
    if (target_) SDL_FreeSurface(target_);
    if (readback_) SDL_FreeSurface(readback_);
}

void Renderer::resize(int pixelW, int pixelH) {
    if (target_) return;
    pixelW = std::max(1, pixelW);
    pixelH = std::max(1, pixelH);
    if (pixelW == pixelW_ && pixelH == pixelH_ && frame_) return;
    pixelW_ = pixelW;
    pixelH_ = pixelH;
    if (renderer_) makeFrameTexture();
}

// The display's media is used when it is an SdlMedia. Otherwise, also when there is none, a
// private one is made on first use and kept for later texts.
SdlMedia& Renderer::media() {
    if (auto* m = dynamic_cast<SdlMedia*>(display_.media())) return *m;
    if (!ownMedia_) ownMedia_ = std::make_unique<SdlMedia>();
    return *ownMedia_;
}

void Renderer::beginFrame(Color clear, bool screenMapping) {
    if (recording_) log_.clear();
    clips_.clear();
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    if (!screenMapping) {
        SDL_SetRenderDrawColor(renderer_, channel(clear.r), channel(clear.g), channel(clear.b), channel(clear.a));
        SDL_RenderClear(renderer_);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        return;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    map_ = letterbox();
    fillBackdrop(base_, clear);
}

// The black bars and the background colour over the content area, within r.
void Renderer::fillBackdrop(const ClipRect& r, Color clear) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    if (partial_) {
        SDL_Rect all{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer_, &all);
    }
    const Screen& sc = display_.screen;
    double visW = sc.contentWidth, visH = std::max(sc.actualHeight, 1.0);
    const double s = map_.scale;
    if (!(clear == Color{0, 0, 0, 255})) {
        SDL_Rect area{static_cast<int>(std::lround(map_.ox)), static_cast<int>(std::lround((pixelH_ - visH * s) / 2)),
                      static_cast<int>(std::lround(visW * s)), static_cast<int>(std::lround(visH * s))};
        SDL_Rect within{r.x, r.y, r.w, r.h}, both;
        if (SDL_IntersectRect(&area, &within, &both)) {
            SDL_SetRenderDrawColor(renderer_, channel(clear.r), channel(clear.g), channel(clear.b), channel(clear.a));
            SDL_RenderFillRect(renderer_, &both);
        }
    }
    // Untextured geometry blends by the draw blend mode.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Renderer::applyClip() {
    const ClipRect& c = clips_.empty() ? base_ : clips_.back();
    if (!partial_ && clips_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    SDL_Rect r{c.x, c.y, c.w, c.h};
    SDL_RenderSetClipRect(renderer_, &r);
}

// True when nothing of a leaf can reach the pixels being drawn.
bool Renderer::outsideClip(const DisplayObject& obj, const Affine& toPixels) const {
    const ClipRect& c = clips_.empty() ? base_ : clips_.back();
    Bounds b = boundsOf(toPixels, 0, 0, obj.boxWidth, obj.boxHeight);
    const double m = std::max(0.0, obj.strokeWidth) * map_.scale + 2;
    return b.xMax + m < c.x || b.xMin - m > c.x + c.w || b.yMax + m < c.y || b.yMin - m > c.y + c.h;
}

// The smaller of the two ratios is taken so that the whole visible area fits, and the spare pixels
// are split evenly. Content of 320 x 480 with visibleTop 0 on 800 x 960 pixels has ratios 2.5 and
// 2, so scale is 2, ox is (800 - 640) / 2 = 80 and oy is 0. A height below 1 counts as 1, which
// avoids dividing by zero.
Renderer::Mapping Renderer::letterbox() const {
    const Screen& sc = display_.screen;
    double visW = sc.contentWidth, visH = std::max(sc.actualHeight, 1.0);
    Mapping m;
    m.scale = std::min(pixelW_ / visW, pixelH_ / visH);
    m.ox = (pixelW_ - visW * m.scale) / 2;
    m.oy = (pixelH_ - visH * m.scale) / 2 - sc.visibleTop() * m.scale;
    return m;
}

// The inverse of the screen mapping. It computes the letterbox anew instead of reading map_, which
// renderObject may have set to something else.
Point Renderer::toContent(double px, double py) const {
    Mapping m = letterbox();
    return {(px - m.ox) / m.scale, (py - m.oy) / m.scale};
}

void Renderer::render() {
    if (!renderer_) return;
    ++frames_;
    partial_ = false;
    base_ = {0, 0, pixelW_, pixelH_};
    beginFrame(background, true);
    drawNode(display_.stage(), Affine{}, 1, false);
    drawNode(display_.overlay(), Affine{}, 1, false);
    sweepTexts();
    needFull_ = true;  // what it drew is not known to update()
}

namespace {

// Positions (in `seq`) of one longest increasing run of values, not
// necessarily adjacent.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& seq) {
    std::vector<std::size_t> tails, prev(seq.size(), SIZE_MAX);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                   [&](std::size_t at, std::size_t v) { return seq[at] < v; });
        if (it != tails.begin()) prev[i] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<std::size_t> out;
    for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

long long areaOf(const PixelRect& r) { return static_cast<long long>(r.w) * r.h; }

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A change is drawn in at most kMaxRects rectangles; past kMaxRawRects
// boxes, in the one rectangle that holds them all.
constexpr int kMaxRects = 4;
constexpr std::size_t kMaxRawRects = 48;

}  // namespace

// The pixels that differ between the frame last drawn and the state: each
// changed leaf's old and new reach; a leaf that appeared or went, its reach;
// when leaves kept but changed places in the drawing order, the reach of
// those outside the longest run that kept its order (any two leaves that
// swapped have one of them there). Merged into at most kMaxRects
// rectangles; the whole target when they would cover most of it.
std::vector<PixelRect> Renderer::damage(const std::vector<DrawnLeaf>& leaves) const {
    std::vector<Bounds> boxes;
    // The last frame's leaves by serial, for finding each leaf's old self.
    std::vector<std::pair<std::uint64_t, std::size_t>> before;
    before.reserve(shown_.size());
    for (std::size_t i = 0; i < shown_.size(); ++i) before.emplace_back(shown_[i].serial, i);
    std::sort(before.begin(), before.end());
    auto find = [&](std::uint64_t serial) -> const std::pair<std::uint64_t, std::size_t>* {
        auto it = std::lower_bound(before.begin(), before.end(), std::make_pair(serial, std::size_t{0}));
        return it != before.end() && it->first == serial ? &*it : nullptr;
    };
    std::vector<bool> kept(shown_.size(), false);
    std::vector<std::size_t> oldPlace, newPlace;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const DrawnLeaf& now = leaves[i];
        const auto* it = find(now.serial);
        if (!it) {
            boxes.push_back(now.reach);
            continue;
        }
        const DrawnLeaf& then = shown_[it->second];
        kept[it->second] = true;
        if (then.digest != now.digest) {
            boxes.push_back(then.reach);
            boxes.push_back(now.reach);
            continue;
        }
        oldPlace.push_back(it->second);
        newPlace.push_back(i);
    }
    for (std::size_t j = 0; j < shown_.size(); ++j)
        if (!kept[j]) boxes.push_back(shown_[j].reach);
    if (!std::is_sorted(oldPlace.begin(), oldPlace.end())) {
        std::vector<bool> inRun(oldPlace.size(), false);
        for (std::size_t k : longestIncreasing(oldPlace)) inRun[k] = true;
        for (std::size_t k = 0; k < oldPlace.size(); ++k)
            if (!inRun[k]) boxes.push_back(leaves[newPlace[k]].reach);
    }

    const PixelRect whole{0, 0, pixelW_, pixelH_};
    std::vector<PixelRect> rects;
    for (const Bounds& b : boxes) {
        if (b.empty) continue;
        const int g = 1 + damageSlack;
        int x0 = static_cast<int>(std::floor(b.xMin * map_.scale + map_.ox)) - g;
        int y0 = static_cast<int>(std::floor(b.yMin * map_.scale + map_.oy)) - g;
        int x1 = static_cast<int>(std::ceil(b.xMax * map_.scale + map_.ox)) + g;
        int y1 = static_cast<int>(std::ceil(b.yMax * map_.scale + map_.oy)) + g;
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, pixelW_);
        y1 = std::min(y1, pixelH_);
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    if (rects.size() > kMaxRawRects) {
        PixelRect all = rects.front();
        for (const auto& r : rects) all = unite(all, r);
        rects = {all};
    }
    // Merge the pair that costs the least extra area, while there are too
    // many or two overlap enough that one costs no more than both.
    while (rects.size() > 1) {
        std::size_t bi = 0, bj = 1;
        long long best = LLONG_MAX;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                long long cost = areaOf(unite(rects[i], rects[j])) - areaOf(rects[i]) - areaOf(rects[j]);
                if (cost < best) {
                    best = cost;
                    bi = i;
                    bj = j;
                }
            }
        if (rects.size() <= static_cast<std::size_t>(kMaxRects) && best > 0) break;
        rects[bi] = unite(rects[bi], rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    long long total = 0;
    for (const auto& r : rects) total += areaOf(r);
    if (total * 2 > areaOf(whole)) return {whole};
    return rects;
}

namespace {

// One step of a running hash: each step is invertible, so keys that differ
// in any one word differ.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (std::rotl(h, 5) ^ v) * 0x517cc1b727220a95ull; }

}  // namespace

// For upright pictures, texts and plain rectangles, what the drawing
// functions would put on the target: the pixel rectangle, the mirroring and
// the colour bytes, with what the leaf shows; the leaf's digest for the rest.
std::uint64_t Renderer::pixelKey(const DrawnLeaf& leaf) const {
    const DisplayObject* o = leaf.object;
    if (!o) return leaf.digest;
    const Affine toPixels = Affine{map_.scale, 0, 0, map_.scale, map_.ox, map_.oy} * leaf.toContent;
    if (toPixels.b != 0 || toPixels.c != 0) return leaf.digest;
    Bounds box;
    SDL_Color c;
    switch (o->kind()) {
        case Kind::Image: {
            auto it = images_.find(o->imagePath);
            if (it == images_.end() || !it->second.texture) return leaf.digest;
            SDL_Rect src;
            if (!shownPart(*o, it->second, src, box)) return leaf.digest;
            c = sdlColor(o->tint, leaf.alpha);
            break;
        }
        case Kind::Text: {
            auto it = texts_.find(o->serial());
            if (it == texts_.end() || !it->second->texture) return leaf.digest;
            const SDL_Rect& d = it->second->drawn;
            box = Bounds{double(d.x), double(d.y), double(d.x + d.w), double(d.y + d.h), false};
            c = SDL_Color{255, 255, 255, channel(o->fill.a * leaf.alpha)};
            break;
        }
        case Kind::Rect:
            if (o->strokeWidth > 0 && o->stroke.a > 0) return leaf.digest;
            box = Bounds{0, 0, o->boxWidth, o->boxHeight, false};
            c = sdlColor(o->fill, leaf.alpha);
            break;
        default:
            return leaf.digest;
    }
    const Point p0 = toPixels.apply({box.xMin, box.yMin}), p1 = toPixels.apply({box.xMax, box.yMax});
    std::uint64_t h = mix(leaf.look, static_cast<std::uint64_t>(o->kind()));
    for (double v : {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)})
        h = mix(h, static_cast<std::uint64_t>(std::lround(v)));
    h = mix(h, (toPixels.a < 0 ? 1u : 0u) | (toPixels.d < 0 ? 2u : 0u));
    return mix(h, (std::uint64_t(c.r) << 24) | (std::uint64_t(c.g) << 16) | (std::uint64_t(c.b) << 8) | c.a);
}

const std::vector<PixelRect>& Renderer::update(const DrawState& state) {
    damage_.clear();
    lastFull_ = false;
    if (!renderer_) return damage_;
    map_ = letterbox();
    // Leaves compared by the pixels they would give: a move or fade too
    // small to change them (a slow bob, a slight squash) draws nothing.
    std::vector<DrawnLeaf> now = state.leaves;
    for (DrawnLeaf& leaf : now) leaf.digest = pixelKey(leaf);
    const std::uint64_t made = imageLoads_ + textRenders_;
    const bool full = needFull_ || (!target_ && !frame_) || state.screenKey != shownScreen_ ||
                      !(background == shownBackground_);
    if (!full) damage_ = damage(now);
    if (full || (damage_.size() == 1 && damage_[0] == PixelRect{0, 0, pixelW_, pixelH_})) {
        render();
        damage_ = {PixelRect{0, 0, pixelW_, pixelH_}};
        lastFull_ = true;
    } else if (!damage_.empty()) {
        ++frames_;
        if (recording_) log_.clear();
        partial_ = true;
        for (const PixelRect& r : damage_) {
            base_ = {r.x, r.y, r.w, r.h};
            clips_.clear();
            applyClip();
            // The last opaque box that holds the whole rectangle paints over
            // the backdrop and everything before it: drawing starts there.
            skipUntil_ = 0;
            for (auto it = state.leaves.rbegin(); it != state.leaves.rend(); ++it) {
                const Bounds& c = it->cover;
                if (c.empty) continue;
                const double x0 = std::floor(c.xMin * map_.scale + map_.ox) + 1;
                const double y0 = std::floor(c.yMin * map_.scale + map_.oy) + 1;
                const double x1 = std::floor(c.xMax * map_.scale + map_.ox);
                const double y1 = std::floor(c.yMax * map_.scale + map_.oy);
                if (x0 <= r.x && y0 <= r.y && x1 >= r.x + r.w && y1 >= r.y + r.h) {
                    skipUntil_ = it->serial;
                    break;
                }
            }
            if (!skipUntil_) fillBackdrop(base_, background);
            drawNode(display_.stage(), Affine{}, 1, false);
            drawNode(display_.overlay(), Affine{}, 1, false);
            skipUntil_ = 0;
        }
        partial_ = false;
        base_ = {0, 0, pixelW_, pixelH_};
        clips_.clear();
        applyClip();
        sweepTexts();
    }
    // A picture or text drawn for the first time has its pixel key only
    // now: taken here, the next frame does not find every such leaf changed.
    if (imageLoads_ + textRenders_ != made)
        for (DrawnLeaf& leaf : now) leaf.digest = pixelKey(leaf);
    for (DrawnLeaf& leaf : now) leaf.object = nullptr;
    shown_ = std::move(now);
    shownScreen_ = state.screenKey;
    shownBackground_ = background;
    needFull_ = false;
    return damage_;
}

void Renderer::renderObject(DisplayObject& object, double originX, double originY, double scale,
                            Color clear) {
    if (!renderer_) return;
    ++frames_;
    partial_ = false;
    base_ = {0, 0, pixelW_, pixelH_};
    needFull_ = true;
    beginFrame(clear, false);
    map_ = Mapping{scale, -originX * scale, -originY * scale};
    Affine parentToContent;
    double alpha = 1;
    if (const DisplayObject* p = object.parent()) {
        parentToContent = p->contentTransform();
        for (; p; p = p->parent()) alpha *= std::clamp(p->alpha, 0.0, 1.0);
    }
    drawNode(object, parentToContent, alpha, true);
    sweepTexts();
}

void Renderer::drawNode(DisplayObject& obj, const Affine& parentToContent, double parentAlpha,
                        bool forceVisible) {
    if (!obj.isVisible && !forceVisible) return;
    const double alpha = parentAlpha * std::clamp(obj.alpha, 0.0, 1.0);
    if (alpha <= 0) return;
    const Affine toContent = parentToContent * obj.localTransform();
    const Affine toPixels = Affine{map_.scale, 0, 0, map_.scale, map_.ox, map_.oy} * toContent;
    switch (obj.kind()) {
        case Kind::Group:
            for (const auto& c : obj.children()) drawNode(*c, toContent, alpha, false);
            return;
        case Kind::Container: {
            Bounds b = boundsOf(toPixels, -obj.boxWidth / 2, -obj.boxHeight / 2, obj.boxWidth / 2,
                                obj.boxHeight / 2);
            int x0 = static_cast<int>(std::floor(b.xMin + 0.5)), y0 = static_cast<int>(std::floor(b.yMin + 0.5));
            int x1 = static_cast<int>(std::floor(b.xMax + 0.5)), y1 = static_cast<int>(std::floor(b.yMax + 0.5));
            ClipRect outer = clips_.empty() ? base_ : clips_.back();
            x0 = std::max(x0, outer.x);
            y0 = std::max(y0, outer.y);
            x1 = std::min(x1, outer.x + outer.w);
            y1 = std::min(y1, outer.y + outer.h);
            if (x1 <= x0 || y1 <= y0) return;  // nothing of it on screen
            clips_.push_back({x0, y0, x1 - x0, y1 - y0});
            applyClip();
            for (const auto& c : obj.children()) drawNode(*c, toContent, alpha, false);
            clips_.pop_back();
            applyClip();
            return;
        }
        default:
            break;
    }
    if (skipUntil_) {
        if (obj.serial() != skipUntil_) return;
        skipUntil_ = 0;
    }
    if (partial_ && outsideClip(obj, toPixels)) return;
    switch (obj.kind()) {
        case Kind::Group:
        case Kind::Container:
            return;
        case Kind::Image:
            drawImage(obj, toPixels, alpha);
            break;
        case Kind::Text:
            drawText(obj, toPixels, alpha);
            break;
        case Kind::Rect:
        case Kind::RoundedRect:
        case Kind::Circle:
        case Kind::Native:
            drawShape(obj, toPixels, alpha);
            break;
    }
    if (recording_)
        record(obj, toContent, obj.kind() == Kind::Image ? obj.tint : obj.fill, alpha,
               obj.kind() == Kind::Image ? obj.imagePath : obj.kind() == Kind::Text ? obj.text() : "");
}

// Bounds are taken in content coordinates, which keeps the log independent of the target's pixel
// size. The colour is stored unscaled, with the combined alpha beside it.
void Renderer::record(DisplayObject& obj, const Affine& toContent, Color color, double alpha,
                      std::string detail) {
    DrawRecord r;
    r.kind = obj.kind();
    r.bounds = boundsOf(toContent, 0, 0, obj.boxWidth, obj.boxHeight);
    r.color = color;
    r.alpha = alpha;
    r.detail = std::move(detail);
    log_.push_back(std::move(r));
}

std::vector<std::string> Renderer::drawLogLines() const {
    std::vector<std::string> out;
    out.reserve(log_.size());
    for (const auto& r : log_) out.push_back(r.line());
    return out;
}

// The fill is drawn first and the stroke over it, so half the stroke's width covers the fill's
// edge. A circle is a rounded box whose radius is half its width.
void Renderer::drawShape(DisplayObject& obj, const Affine& toPixels, double alpha) {
    const double w = obj.boxWidth, h = obj.boxHeight;
    double radius = 0;
    if (obj.kind() == Kind::RoundedRect) radius = obj.cornerRadius;
    if (obj.kind() == Kind::Circle) radius = w / 2;
    const double sw = obj.strokeWidth > 0 && obj.stroke.a > 0 ? obj.strokeWidth : 0;
    // Enough corner steps that the curve looks round at this pixel size.
    const double pixScale = std::sqrt(std::abs(toPixels.a * toPixels.d - toPixels.b * toPixels.c));
    // pixScale is the root of the determinant's size, from which rotation drops out: a scale of 2
    // gives 2 at any angle. The stroke's outer edge is the widest curve, so it decides the number
    // of steps.
    const double pixR = (radius + sw / 2) * pixScale;
    // The gap between a chord and its arc grows with the radius and shrinks with the square of the
    // step count, so steps follow the square root of the radius. A radius of 100 pixels gets 20
    // steps per corner, and the cap of 32 is reached just above 240.
    const int segs = pixR <= 0 ? 0 : std::clamp(static_cast<int>(std::ceil(std::sqrt(pixR) * 2)), 2, 32);
    // Scratch buffers that keep their capacity between calls. Each is refilled before use, and
    // thread_local keeps threads from sharing them.
    static thread_local std::vector<Point> outer, inner;
    static thread_local std::vector<SDL_Vertex> verts;
    static thread_local std::vector<int> idx;

    SDL_Color fc = sdlColor(obj.fill, alpha);
    const bool upright = toPixels.b == 0 && toPixels.c == 0;
    if (fc.a > 0 && w > 0 && h > 0 && radius <= 0 && upright) {
        // An upright box is a plain rectangle fill, copied when opaque.
        Point p0 = toPixels.apply({0, 0}), p1 = toPixels.apply({w, h});
        // Rounding both edges, rather than one edge and the width, makes touching boxes meet
        // without a gap: 0..10.4 and 10.4..20.8 become 0..10 and 10..21. The min and max put the
        // corners in order when the box is mirrored.
        int x0 = static_cast<int>(std::lround(std::min(p0.x, p1.x)));
        int y0 = static_cast<int>(std::lround(std::min(p0.y, p1.y)));
        int x1 = static_cast<int>(std::lround(std::max(p0.x, p1.x)));
        int y1 = static_cast<int>(std::lround(std::max(p0.y, p1.y)));
        if (x1 > x0 && y1 > y0) {
            SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
            SDL_SetRenderDrawBlendMode(renderer_, fc.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(renderer_, fc.r, fc.g, fc.b, fc.a);
            SDL_RenderFillRect(renderer_, &r);
        }
    } else if (fc.a > 0 && w > 0 && h > 0) {
        roundedOutline(outer, 0, 0, w, h, radius, segs);
        verts.clear();
        idx.clear();
        for (Point p : outer) verts.push_back(vertex(toPixels, p, fc));
        // A convex outline: a fan from its first point.
        for (int i = 1; i + 1 < static_cast<int>(outer.size()); i++) {
            idx.push_back(0);
            idx.push_back(i);
            idx.push_back(i + 1);
        }
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer_, nullptr, verts.data(), static_cast<int>(verts.size()), idx.data(),
                           static_cast<int>(idx.size()));
    }
    if (sw > 0) {
        // A band centred on the outline.
        SDL_Color sc = sdlColor(obj.stroke, alpha);
        double o = sw / 2;
        // Square corners stay square in the stroke: a radius of 0 is passed on as 0, and the
        // points of a corner then coincide.
        roundedOutline(outer, -o, -o, w + o, h + o, radius > 0 ? radius + o : 0, segs);
        roundedOutline(inner, o, o, w - o, h - o, std::max(0.0, radius - o), segs);
        verts.clear();
        idx.clear();
        const int n = static_cast<int>(outer.size());
        for (int i = 0; i < n; i++) {
            // Both outlines were built with the same segs, so point i of one faces point i of the
            // other. Even vertices are outer, odd ones inner.
            verts.push_back(vertex(toPixels, outer[static_cast<std::size_t>(i)], sc));
            verts.push_back(vertex(toPixels, inner[static_cast<std::size_t>(i)], sc));
        }
        for (int i = 0; i < n; i++) {
            // The modulo closes the band. With n = 4, the last step joins i = 3 to j = 0 with the
            // triangles 6, 0, 7 and 7, 0, 1.
            int j = (i + 1) % n;
            idx.insert(idx.end(), {2 * i, 2 * j, 2 * i + 1, 2 * i + 1, 2 * j, 2 * j + 1});
        }
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer_, nullptr, verts.data(), static_cast<int>(verts.size()), idx.data(),
                           static_cast<int>(idx.size()));
    }
}

std::uint64_t Renderer::textureMemory() const {
    std::uint64_t bytes = 0;
    auto copies = [&](const ScaledCopies* set) {
        if (set)
            for (const auto& c : set->copies) bytes += std::uint64_t(c.w) * std::uint64_t(c.h) * 4;
    };
    for (const auto& [path, img] : images_) {
        if (img.texture) bytes += std::uint64_t(img.w) * std::uint64_t(img.h) * 4;
        copies(img.scaled.get());
    }
    for (const auto& [id, text] : texts_) {
        if (text->texture) bytes += std::uint64_t(text->w) * std::uint64_t(text->h) * 4;
        copies(&text->scaled);
    }
    return bytes;
}

const Renderer::ImageTex& Renderer::imageTexture(const std::string& path) {
    auto it = images_.find(path);
    if (it != images_.end()) return it->second;
    ImageTex img;
    img.scaled = std::make_shared<ScaledCopies>();
    ++imageLoads_;
    if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
        // In the target's own format, copies need no conversion; a picture
        // whose pixels are all opaque is copied without blending.
        //
        // The picture sits kPad columns in, the first column repeated in
        // the margin: copies then start off SDL's 16-byte alignment, which
        // would pick its non-temporal SSE copy, many times slower for
        // picture-sized rows than the C library's (and a filtering
        // renderer sampling the edge finds the edge's own colour).
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, loaded->w + kPad, loaded->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetSurfaceBlendMode(loaded, SDL_BLENDMODE_NONE);
            SDL_Rect at{kPad, 0, loaded->w, loaded->h};
            SDL_BlitSurface(loaded, nullptr, s, &at);
            for (int x = 0; x < kPad; x++) {
                SDL_Rect col{kPad, 0, 1, loaded->h}, to{x, 0, 1, loaded->h};
                SDL_BlitSurface(s, &col, s, &to);
            }
            img.w = loaded->w;
            img.h = loaded->h;
            SDL_Rect ink = inkOf(s, kPad, &img.hasAlpha);
            img.ink = {ink.x, ink.y, ink.w, ink.h};
            if (!img.hasAlpha) {
                // Opaque: no alpha channel, as the target.
                if (SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0)) {
                    SDL_FreeSurface(s);
                    s = rgb;
                }
            }
            img.texture = SDL_CreateTextureFromSurface(renderer_, s);
            SDL_FreeSurface(s);
        }
        SDL_FreeSurface(loaded);
    }
    return images_[path] = img;
}

void Renderer::drawImage(DisplayObject& obj, const Affine& toPixels, double alpha) {
    const ImageTex& img = imageTexture(obj.imagePath);
    if (!img.texture || img.w <= 0 || img.h <= 0) return;
    SDL_Color c = sdlColor(obj.tint, alpha);
    if (c.a == 0) return;
    SDL_Rect src;
    Bounds box;
    if (!shownPart(obj, img, src, box)) return;
    src.x += kPad;
    drawTexture(img.texture, img.w + kPad, img.h, src, toPixels, box, c, img.hasAlpha || c.a < 255,
                img.scaled.get());
}

// The part of a picture an image object shows: its sheet frame (or all of
// it) cut to the picture's visible pixels, so transparent margins cost
// nothing. src is in the picture's pixels, box where that part lies in the
// object's box. False when nothing is shown.
bool Renderer::shownPart(const DisplayObject& obj, const ImageTex& img, SDL_Rect& src, Bounds& box) {
    int fx = 0, fy = 0, fw = img.w, fh = img.h;
    if (obj.frame) {
        fx = static_cast<int>(std::lround(obj.frame->x));
        fy = static_cast<int>(std::lround(obj.frame->y));
        fw = static_cast<int>(std::lround(obj.frame->width));
        fh = static_cast<int>(std::lround(obj.frame->height));
    }
    if (fw <= 0 || fh <= 0) return false;
    const int x0 = std::max(fx, img.ink.x), y0 = std::max(fy, img.ink.y);
    const int x1 = std::min(fx + fw, img.ink.x + img.ink.w), y1 = std::min(fy + fh, img.ink.y + img.ink.h);
    if (x1 <= x0 || y1 <= y0) return false;
    const double sx = obj.boxWidth / fw, sy = obj.boxHeight / fh;
    src = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    box = Bounds{(x0 - fx) * sx, (y0 - fy) * sy, (x1 - fx) * sx, (y1 - fy) * sy, false};
    return true;
}

// Draws src of a texture (texW x texH) over a box in local coordinates. An
// upright box is a plain copy (flipped when mirrored); anything turned goes
// through triangles.
//
// A software renderer scales while it copies by a different path when part
// of the box is clipped, so a redrawn part would not match the pixels
// around it; it also scales far slower than it copies. So there a picture
// is scaled (and mirrored) once to each size it is drawn at, and frames
// copy that pixel for pixel.
void Renderer::drawTexture(SDL_Texture* texture, int texW, int texH, const SDL_Rect& src,
                           const Affine& toPixels, Bounds box, SDL_Color c, bool blend, ScaledCopies* scaled) {
    SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (toPixels.b == 0 && toPixels.c == 0) {
        Point p0 = toPixels.apply({box.xMin, box.yMin}), p1 = toPixels.apply({box.xMax, box.yMax});
        int x0 = static_cast<int>(std::lround(std::min(p0.x, p1.x)));
        int y0 = static_cast<int>(std::lround(std::min(p0.y, p1.y)));
        int x1 = static_cast<int>(std::lround(std::max(p0.x, p1.x)));
        int y1 = static_cast<int>(std::lround(std::max(p0.y, p1.y)));
        if (x1 <= x0 || y1 <= y0) return;
        SDL_Rect dst{x0, y0, x1 - x0, y1 - y0};
        int flip = SDL_FLIP_NONE;
        if (toPixels.a < 0) flip |= SDL_FLIP_HORIZONTAL;
        if (toPixels.d < 0) flip |= SDL_FLIP_VERTICAL;
        if (scaleOnce_ && scaled && (dst.w != src.w || dst.h != src.h || flip != SDL_FLIP_NONE)) {
            if (SDL_Texture* copy = scaledCopy(*scaled, texture, src, dst.w, dst.h, flip)) {
                SDL_SetTextureBlendMode(copy, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
                SDL_SetTextureColorMod(copy, c.r, c.g, c.b);
                SDL_SetTextureAlphaMod(copy, c.a);
                SDL_RenderCopy(renderer_, copy, nullptr, &dst);
                return;
            }
        }
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        if (flip == SDL_FLIP_NONE)
            SDL_RenderCopy(renderer_, texture, &src, &dst);
        else
            SDL_RenderCopyEx(renderer_, texture, &src, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }
    // Turned (and scaled) without skew or mirroring: one rotated copy, which
    // the software renderer does several times faster than triangles.
    const double sx = std::hypot(toPixels.a, toPixels.b), sy = std::hypot(toPixels.c, toPixels.d);
    const double det = toPixels.a * toPixels.d - toPixels.b * toPixels.c;
    if (det > 0 && std::fabs(toPixels.a * toPixels.c + toPixels.b * toPixels.d) < 1e-9 * sx * sy) {
        const Point centre = toPixels.apply({(box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2});
        const double w = (box.xMax - box.xMin) * sx, h = (box.yMax - box.yMin) * sy;
        const SDL_FRect dst{static_cast<float>(centre.x - w / 2), static_cast<float>(centre.y - h / 2),
                            static_cast<float>(w), static_cast<float>(h)};
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        const double degrees = std::atan2(toPixels.b, toPixels.a) * 180 / 3.14159265358979323846;
        SDL_RenderCopyExF(renderer_, texture, &src, &dst, degrees, nullptr, SDL_FLIP_NONE);
        return;
    }
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    const float u0 = static_cast<float>(src.x) / static_cast<float>(texW);
    const float v0 = static_cast<float>(src.y) / static_cast<float>(texH);
    const float u1 = static_cast<float>(src.x + src.w) / static_cast<float>(texW);
    const float v1 = static_cast<float>(src.y + src.h) / static_cast<float>(texH);
    SDL_Vertex v[4] = {vertex(toPixels, {box.xMin, box.yMin}, c, u0, v0), vertex(toPixels, {box.xMax, box.yMin}, c, u1, v0),
                       vertex(toPixels, {box.xMax, box.yMax}, c, u1, v1), vertex(toPixels, {box.xMin, box.yMax}, c, u0, v1)};
    static const int quad[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, quad, 6);
}

// The texture's src scaled to w x h (mirrored by flip), from the copies kept
// for it or made now. Copies not drawn lately give way to new sizes, so an
// object that keeps changing size (a squash, a zoom) holds a few at most.
SDL_Texture* Renderer::scaledCopy(ScaledCopies& set, SDL_Texture* texture, const SDL_Rect& src, int w, int h,
                                  int flip) {
    constexpr std::size_t kKeep = 8;
    for (auto& c : set.copies)
        if (c.w == w && c.h == h && c.flip == flip && c.src.x == src.x && c.src.y == src.y && c.src.w == src.w &&
            c.src.h == src.h) {
            c.used = frames_;
            return c.texture;
        }
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    SDL_QueryTexture(texture, &format, nullptr, nullptr, nullptr);
    SDL_Texture* copy = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!copy) return nullptr;
    SDL_Texture* back = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, copy) != 0) {
        SDL_DestroyTexture(copy);
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderCopyEx(renderer_, texture, &src, nullptr, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    SDL_SetRenderTarget(renderer_, back);
    applyClip();
    ++scaledCopies_;
    if (set.copies.size() >= kKeep) {
        auto oldest = std::min_element(set.copies.begin(), set.copies.end(),
                                       [](const auto& a, const auto& b) { return a.used < b.used; });
        SDL_DestroyTexture(oldest->texture);
        set.copies.erase(oldest);
    }
    set.copies.push_back({src, w, h, flip, copy, frames_});
    return copy;
}

void Renderer::drawText(DisplayObject& obj, const Affine& toPixels, double alpha) {
    const int w = static_cast<int>(std::ceil(obj.boxWidth)), h = static_cast<int>(std::ceil(obj.boxHeight));
    auto& slot = texts_[obj.serial()];
    TextEntry* e = slot.get();
    bool fresh = e && e->version == obj.textVersion() && e->font == obj.font && e->size == obj.fontSize() &&
                 e->wrap == obj.wrapWidth && e->align == obj.align && e->w == w && e->h == h &&
                 e->ink.r == obj.fill.r && e->ink.g == obj.fill.g && e->ink.b == obj.fill.b;
    if (!fresh) {
        slot = std::make_unique<TextEntry>();
        e = slot.get();
        e->object = obj.shared_from_this();
        e->version = obj.textVersion();
        e->font = obj.font;
        e->size = obj.fontSize();
        e->wrap = obj.wrapWidth;
        e->align = obj.align;
        e->w = w;
        e->h = h;
        e->ink = obj.fill;
        // Drawn in its colour, so that a frame only copies it (colour
        // modulation is the slow path of the software renderer); alpha
        // applies per frame.
        if (SDL_Surface* s = media().renderText(obj.text(), obj.font, obj.fontSize(), obj.wrapWidth,
                                                obj.align, w, h, obj.fill)) {
            e->drawn = inkOf(s, 0, nullptr);
            e->texture = SDL_CreateTextureFromSurface(renderer_, s);
            SDL_FreeSurface(s);
            if (e->texture) SDL_SetTextureBlendMode(e->texture, SDL_BLENDMODE_BLEND);
        }
        textRenders_++;
    }
    if (!e->texture) return;
    SDL_Color c{255, 255, 255, channel(obj.fill.a * alpha)};
    if (c.a == 0) return;
    const SDL_Rect& d = e->drawn;
    if (d.w <= 0 || d.h <= 0) return;
    drawTexture(e->texture, w, h, d, toPixels, Bounds{double(d.x), double(d.y), double(d.x + d.w), double(d.y + d.h), false},
                c, true, &e->scaled);
}

// Drops the textures of texts that are gone from the tree.
void Renderer::sweepTexts() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        // The lock fails once the object is destroyed; removed() also catches one that is out of
        // the tree but still held somewhere. erase returns the next entry, so the iterator
        // advances by itself only when an entry is kept.
        auto obj = it->second->object.lock();
        if (!obj || obj->removed())
            it = texts_.erase(it);
        else
            ++it;
    }
}

// An own target is returned directly; for a renderer passed in, the pixels are copied into
// readback_, which the next call overwrites. Either way the surface stays owned by the Renderer
// and must not be freed by the caller. Null means there is nothing to read.
SDL_Surface* Renderer::surface() {
    if (target_) return target_;
    if (!renderer_) return nullptr;
    if (readback_ && (readback_->w != pixelW_ || readback_->h != pixelH_)) {
        SDL_FreeSurface(readback_);
        readback_ = nullptr;
    }
    if (!readback_) readback_ = SDL_CreateRGBSurfaceWithFormat(0, pixelW_, pixelH_, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!readback_) return nullptr;
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, readback_->pixels, readback_->pitch) != 0)
        return nullptr;
    return readback_;
}

bool Renderer::savePNG(const std::string& path) {
    SDL_Surface* s = surface();
    return s && IMG_SavePNG(s, path.c_str()) == 0;
}

bool renderToPNG(Display& display, const std::string& path, int pixelW, int pixelH) {
    Renderer r(display, nullptr, pixelW, pixelH);
    if (!r.ok()) return false;
    r.render();
    return r.savePNG(path);
}

// Saves the object's content bounds, cropped to their edges. With fullResolution, one content unit
// becomes one pixel; otherwise the screen's own scale is used, so 640 x 960 pixels over 320 x 480
// units gives 2. Returns false for a missing or removed object and for empty bounds.
bool saveObjectAsImage(Display& display, const ObjectPtr& group, const std::string& absolutePath,
                       Color background, bool fullResolution, int jpegQuality) {
    if (!group || group->removed()) return false;
    Bounds b = group->contentBounds();
    if (b.empty || b.width() <= 0 || b.height() <= 0) return false;
    const Screen& sc = display.screen;
    double scale = 1;
    if (!fullResolution)
        scale = std::min(sc.pixelWidth / sc.contentWidth, sc.pixelHeight / std::max(sc.actualHeight, 1.0));
    // Written as a negation so that NaN falls back to 1 along with zero and negative scales.
    if (!(scale > 0)) scale = 1;
    // The small subtraction keeps rounding noise from adding a pixel: 100.0000001 gives 100, while
    // 100.2 still gives 101.
    int w = std::max(1, static_cast<int>(std::ceil(b.width() * scale - 1e-6)));
    int h = std::max(1, static_cast<int>(std::ceil(b.height() * scale - 1e-6)));
    Renderer r(display, nullptr, w, h, background.a < 255);
    if (!r.ok()) return false;
    r.renderObject(*group, b.xMin, b.yMin, scale, background);
    // Takes the text from the last dot on, or nothing when there is no dot. After lowering its
    // case, .jpg and .jpeg select JPEG, and everything else is written as PNG.
    std::string ext = absolutePath.substr(absolutePath.find_last_of('.') == std::string::npos
                                              ? absolutePath.size()
                                              : absolutePath.find_last_of('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (ext == ".jpg" || ext == ".jpeg") return IMG_SaveJPG(r.surface(), absolutePath.c_str(), jpegQuality) == 0;
    return IMG_SavePNG(r.surface(), absolutePath.c_str()) == 0;
}

}  // namespace pf
