// Draws a display tree with SDL2's renderer: into a window, or headless into
// a surface of its own (software renderer, no video subsystem needed) for
// offscreen pictures and tests.
//
// The stage is drawn first, depth first in child order, then the overlay.
// Content coordinates map to pixels by the letterbox of display.screen: the
// 640 content units across fill the width (or the height, when the target is
// wider than the visible area), visibleTop() at the top, centred.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display.h"

struct SDL_Color;
struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace pf {

class SdlMedia;

// What was drawn for one object, in content coordinates.
struct DrawRecord {
    Kind kind = Kind::Rect;
    Bounds bounds;          // axis-aligned content bounds of the drawn box
    Color color;            // fill (shapes, texts) or tint (images)
    double alpha = 1;       // accumulated alpha of the object and its groups
    std::string detail;     // image: path; text: the text
    // "rect 10,20 100x50 rgba=255,0,0,255 alpha=1" and the like.
    std::string line() const;
};

// A rectangle of the target's pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

class Renderer {
public:
    // target null = headless: the renderer draws into a surface of
    // pixelW x pixelH that it owns, with an alpha channel when withAlpha
    // (for pictures saved on a transparent background).
    Renderer(Display& display, SDL_Renderer* target, int pixelW, int pixelH, bool withAlpha = false);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    int pixelWidth() const { return pixelW_; }
    int pixelHeight() const { return pixelH_; }
    // A window renderer follows the window's size (headless sizes are fixed).
    void resize(int pixelW, int pixelH);

    // Colour behind the content area; outside it the bars stay black.
    Color background{0, 0, 0, 255};

    // The content point under a pixel of the target, by the letterbox of
    // display.screen.
    Point toContent(double px, double py) const;

    // Draws one whole frame (does not present a window renderer).
    void render();
    // Draws what changed since the last frame update() drew: the union of
    // the old and the new reach of every leaf that changed, appeared, went
    // or moved in the drawing order, in a few rectangles, each cleared and
    // drawn again with everything that meets it; the rest of the pixels stay
    // as they were. The whole frame is drawn for the first update, after
    // render() or invalidate(), when the screen's sizes or the background
    // changed, and when the change covers most of the screen. Returns the
    // rectangles drawn (empty: nothing changed).
    const std::vector<PixelRect>& update(const DrawState& state);
    const std::vector<PixelRect>& update() { return update(display_.drawState()); }
    // Whether the last update() drew the whole frame.
    bool lastUpdateWasFull() const { return lastFull_; }
    // The next update() draws the whole frame (the target lost its pixels).
    void invalidate() { needFull_ = true; }
    // Forgets every texture (the device that held them was reset); they are
    // made again as they are drawn, and the next update() draws everything.
    void dropTextures();
    // For tests: the changed region is computed, then grown (or, negative,
    // shrunk) by this many pixels on every side.
    int damageSlack = 0;
    // Draws one object's subtree alone: content point (originX, originY) at
    // pixel (0, 0), `scale` pixels per content unit, on `clear`. The object
    // is drawn even when it is hidden itself; its groups' alpha applies.
    void renderObject(DisplayObject& object, double originX, double originY, double scale,
                      Color clear);

    // The pixels of the last frame. Headless: the drawing surface itself;
    // window: a copy read back from the renderer. Owned by the renderer.
    SDL_Surface* surface();
    bool savePNG(const std::string& path);

    // The draw log: when recording, each render() starts a new list with one
    // record per object drawn.
    void setRecording(bool on) { recording_ = on; }
    const std::vector<DrawRecord>& drawLog() const { return log_; }
    std::vector<std::string> drawLogLines() const;

    // Bytes held by the picture and text textures (4 bytes a pixel).
    std::uint64_t textureMemory() const;

    // Texts rendered into textures since construction (for cache checks).
    std::uint64_t textRenders() const { return textRenders_; }
    // Picture files loaded into textures since construction.
    std::uint64_t imageLoads() const { return imageLoads_; }
    // Copies of a picture or text scaled to the size it is drawn at, made
    // since construction (software renderers only; see drawTexture).
    std::uint64_t scaledCopies() const { return scaledCopies_; }

    // A window renderer draws into this texture, which keeps the frame
    // between updates; the window copies it to the screen. Null headless.
    SDL_Texture* frameTexture() const { return frame_; }

private:
    struct Mapping { double scale = 1, ox = 0, oy = 0; };
    struct TextEntry;
    Mapping letterbox() const;
    // Where a texture's pixels are not transparent, in its own pixels.
    struct Ink { int x = 0, y = 0, w = 0, h = 0; };
    struct ScaledCopies;
    struct ImageTex {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;  // the picture's size
        bool hasAlpha = false;
        Ink ink;
        std::shared_ptr<ScaledCopies> scaled;
    };
    void drawNode(DisplayObject& obj, const Affine& parentToContent, double parentAlpha,
                  bool forceVisible);
    void drawShape(DisplayObject& obj, const Affine& toPixels, double alpha);
    void drawImage(DisplayObject& obj, const Affine& toPixels, double alpha);
    void drawText(DisplayObject& obj, const Affine& toPixels, double alpha);
    static bool shownPart(const DisplayObject& obj, const ImageTex& img, SDL_Rect& src, Bounds& box);
    void drawTexture(SDL_Texture* texture, int texW, int texH, const SDL_Rect& src,
                     const Affine& toPixels, Bounds box, SDL_Color c, bool blend, ScaledCopies* scaled);
    SDL_Texture* scaledCopy(ScaledCopies& set, SDL_Texture* texture, const SDL_Rect& src, int w, int h, int flip);
    struct ClipRect { int x, y, w, h; };
    void applyClip();
    bool outsideClip(const DisplayObject& obj, const Affine& toPixels) const;
    void fillBackdrop(const ClipRect& r, Color clear);
    std::vector<PixelRect> damage(const std::vector<DrawnLeaf>& leaves) const;
    std::uint64_t pixelKey(const DrawnLeaf& leaf) const;
    void makeFrameTexture();
    void record(DisplayObject& obj, const Affine& toContent, Color color, double alpha,
                std::string detail);
    const ImageTex& imageTexture(const std::string& path);
    SdlMedia& media();
    void beginFrame(Color clear, bool screenMapping);
    void sweepTexts();

    Display& display_;
    SDL_Renderer* renderer_ = nullptr;
    bool ownsRenderer_ = false;
    SDL_Surface* target_ = nullptr;    // headless drawing surface
    SDL_Surface* readback_ = nullptr;  // window: last read-back frame
    int pixelW_ = 0, pixelH_ = 0;
    Mapping map_;
    std::vector<ClipRect> clips_;      // containers' clips, innermost last
    ClipRect base_{0, 0, 0, 0};        // the part of the target being drawn
    bool partial_ = false;             // drawing part of the target only
    std::uint64_t skipUntil_ = 0;      // leaves before this one are painted over
    SDL_Texture* frame_ = nullptr;     // window: the kept frame
    bool scaleOnce_ = false;           // software: scale pictures once per size
    bool needFull_ = true, lastFull_ = false;
    std::uint64_t shownScreen_ = 0;
    Color shownBackground_;
    std::vector<DrawnLeaf> shown_;     // the leaves of the last update
    std::vector<PixelRect> damage_;
    std::uint64_t frames_ = 0;
    std::uint64_t imageLoads_ = 0, scaledCopies_ = 0;
    std::unordered_map<std::string, ImageTex> images_;  // null texture: the file did not load
    std::map<std::uint64_t, std::unique_ptr<TextEntry>> texts_;
    std::unique_ptr<SdlMedia> ownMedia_;
    bool recording_ = false;
    std::vector<DrawRecord> log_;
    std::uint64_t textRenders_ = 0;
};

// Renders the whole display offscreen to a PNG file.
bool renderToPNG(Display& display, const std::string& path, int pixelW = 640, int pixelH = 1136);

// Renders one group's subtree alone, cropped to its content bounds, on the
// background colour, to a JPEG (".jpg"/".jpeg") or PNG (otherwise) file.
// fullResolution: one pixel per content unit; otherwise the screen's pixel
// scale (display.screen.pixelWidth / contentWidth).
bool saveObjectAsImage(Display& display, const ObjectPtr& group, const std::string& absolutePath,
                       Color background, bool fullResolution, int jpegQuality = 90);

}  // namespace pf
