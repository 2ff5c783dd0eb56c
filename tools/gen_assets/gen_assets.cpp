// gen_assets: builds the app's resource folder from one manifest.
//
//   gen_assets MANIFEST SOURCE_DIR OUTPUT_DIR [ART_DIR]
//
// The game's art and sounds are made here at build time. The manifest (a
// JSON list) names every picture and sound cue the client loads.
//
// A picture with "svg" is drawn from that vector source under ART_DIR
// (default: art/ beside SOURCE_DIR), rasterised at the entry's size:
//
//   {"path": "Images/gacha/card/001.png", "width": 480, "height": 540,
//    "alpha": false, "svg": "cards/card.svg", "vars": {"no": "001"},
//    "varsFrom": {"file": "cards/cards.json", "key": "001"}}
//
// Every {{name}} in the source is replaced by the entry's "vars", the row
// "varsFrom" names in a family table and ART_DIR/palette.json (the entry
// wins, then the table); {{emoji:X}} becomes the colour glyph X as a
// picture (see svg_raster.h). The other pictures are labelled boxes, and
// the sounds note data:
//
//   {"path": "Images/home/bg001.jpg", "width": 640, "height": 1136,
//    "label": "home bg 1", "color": [r, g, b], "shape": "rect", "alpha": false}
//   {"path": "Audio/get.mp3", "sound": {"voices": [
//    {"wave": "square", "duty": 0.25, "notes": "G5:0.05 D6:0.05 G6:0.3"}]}}
//
// A sound is note data: voices of notes with an envelope, rendered by the
// synthesiser in synth.h, whose comment gives the whole note format.
//
// A picture is filled with its colour (without one, a colour derived from a
// hash of the path, so that neighbouring pictures differ), framed by a 2-pixel
// darker border and carries its label centred in white or black, whichever
// reads better on the fill, scaled to fit. Without "label" the file's base
// name is written; an empty label writes nothing (frames, bubbles). Shapes:
// "rect" (the default), "circle" (an ellipse filling the box, transparent
// around it), "dice" (a die's face: a rounded square in the entry's colour
// with the pips of the number its label names, 1 to 6, in the usual places,
// the single pip red), "digit" (the label, normally one character, drawn as large as
// the box allows: on a transparent picture in the entry's colour with a dark
// outline, as glyphs for number images; on an opaque one over the filled box).
// ".jpg" files are JPEG, ".png" files PNG, with an alpha channel when "alpha"
// is true.
//
// "marks" draws parts of a picture that a screen relies on (a button painted
// on a background, the tabs of a tab bar) over it, each a box in the
// picture's pixels with its own label and, optionally, its own colour:
//
//   "marks": [{"box": [x, y, w, h], "label": "戻る", "color": [r, g, b]}]
//
// A mark without a colour writes its label alone on what lies beneath; one
// with "clear": true cuts a transparent window (with a frame) into a picture
// that has an alpha channel, for what a screen shows behind it.
//
// Every other file under SOURCE_DIR (the card catalogue, for example; not
// its README.md) is copied into OUTPUT_DIR as it stands.
//
// A run is cheap when nothing changed. OUTPUT_DIR/.pictures keeps each
// picture's fingerprint (its entry, its source after the variables, this
// program): a picture is drawn again only when that changed. A sound is
// re-made only when its own notes or this program changed
// (OUTPUT_DIR/.sounds). OUTPUT_DIR/.stamp keeps a fingerprint of the
// manifest and of this program, for the build to see the output as made.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "svg_raster.h"
#include "synth.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

enum class Shape { Rect, Circle, Dice, Digit };

struct Mark {
    int x = 0, y = 0, w = 0, h = 0;
    std::string label;
    std::optional<Rgb> color;
    bool clear = false;
};

struct Picture {
    std::string path;
    // A drawn picture: its SVG source (relative to the art folder) and the
    // variables of its entry; without a source, the labelled box below.
    std::string svg;
    json vars = json::object();
    json varsFrom;
    std::string entry;  // the entry as written, for its fingerprint
    std::vector<Mark> marks;
    int width = 0, height = 0;
    std::string label;
    Rgb color;
    Shape shape = Shape::Rect;
    bool alpha = false;
};

struct Sound {
    std::string path;
    synth::Cue cue;
    std::string notes;  // the entry's "sound" as text, for its fingerprint
};

struct Manifest {
    std::vector<Picture> pictures;
    std::vector<Sound> sounds;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path.string());
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// --- colours ---------------------------------------------------------------

Rgb fromHsv(double h, double s, double v) {
    double c = v * s;
    double hp = std::fmod(h, 360.0) / 60.0;
    double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    std::array<double, 3> rgb{};
    switch (static_cast<int>(hp)) {
        case 0: rgb = {c, x, 0}; break;
        case 1: rgb = {x, c, 0}; break;
        case 2: rgb = {0, c, x}; break;
        case 3: rgb = {0, x, c}; break;
        case 4: rgb = {x, 0, c}; break;
        default: rgb = {c, 0, x}; break;
    }
    double m = v - c;
    auto ch = [m](double f) { return static_cast<std::uint8_t>(std::lround((f + m) * 255)); };
    return {ch(rgb[0]), ch(rgb[1]), ch(rgb[2])};
}

// A colour of its own for each path: the hash picks hue, saturation and value.
Rgb colorFor(const std::string& path) {
    std::uint64_t h = std::hash<std::string>{}(path);
    double hue = static_cast<double>(h % 360);
    double sat = 0.40 + static_cast<double>((h >> 16) % 30) / 100.0;
    double val = 0.70 + static_cast<double>((h >> 32) % 25) / 100.0;
    return fromHsv(hue, sat, val);
}

Rgb scaled(Rgb c, double f) {
    auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

bool isLight(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b > 150; }

// --- manifest --------------------------------------------------------------

void checkRelative(const std::string& path) {
    fs::path p(path);
    if (path.empty() || p.is_absolute()) fail("manifest: bad path \"" + path + "\"");
    for (const auto& part : p)
        if (part == "..") fail("manifest: path leaves the output folder: " + path);
}

Rgb parseColor(const json& c, const std::string& what) {
    if (!c.is_array() || c.size() != 3) fail(what + "color is [r, g, b]");
    std::array<int, 3> v{};
    for (std::size_t i = 0; i < 3; i++) {
        v[i] = c[i].get<int>();
        if (v[i] < 0 || v[i] > 255) fail(what + "color channels run 0..255");
    }
    return {static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2])};
}

Manifest parseManifest(const std::string& text) {
    json doc = json::parse(text);
    if (!doc.is_array()) fail("manifest: expected a list of entries");
    Manifest m;
    std::map<std::string, int> seen;
    for (const json& e : doc) {
        std::string path = e.at("path").get<std::string>();
        checkRelative(path);
        if (seen[path]++) fail("manifest: " + path + " is listed twice");
        std::string what = "manifest: " + path + ": ";
        if (e.contains("sound")) {
            Sound snd;
            snd.path = path;
            try {
                snd.cue = synth::parseCue(e.at("sound"));
            } catch (const synth::BadCue& bad) {
                fail(what + bad.what());
            }
            snd.notes = e.at("sound").dump();
            m.sounds.push_back(snd);
            continue;
        }
        Picture pic;
        pic.path = path;
        pic.entry = e.dump();
        if (e.contains("svg")) {
            pic.svg = e.at("svg").get<std::string>();
            checkRelative(pic.svg);
            if (e.contains("vars")) pic.vars = e.at("vars");
            if (!pic.vars.is_object()) fail(what + "vars is a map of texts");
            if (e.contains("varsFrom")) pic.varsFrom = e.at("varsFrom");
        }
        pic.width = e.at("width").get<int>();
        pic.height = e.at("height").get<int>();
        if (pic.width <= 0 || pic.height <= 0 || pic.width > 8192 || pic.height > 8192)
            fail(what + "width and height must be 1..8192");
        std::string shape = e.value("shape", "rect");
        if (shape == "circle") pic.shape = Shape::Circle;
        else if (shape == "digit") pic.shape = Shape::Digit;
        else if (shape == "dice") pic.shape = Shape::Dice;
        else if (shape != "rect") fail(what + "unknown shape \"" + shape + "\"");
        std::string name = fs::path(path).filename().string();
        pic.label = e.contains("label") ? e.at("label").get<std::string>()
                                        : (pic.shape == Shape::Digit || pic.shape == Shape::Dice ? fs::path(path).stem().string() : name);
        pic.alpha = e.value("alpha", false);
        std::string ext = lower(fs::path(path).extension().string());
        if (ext == ".jpg" || ext == ".jpeg") {
            if (pic.alpha) fail(what + "a JPEG has no alpha channel");
        } else if (ext != ".png") {
            fail(what + "pictures are .png or .jpg");
        }
        pic.color = e.contains("color") ? parseColor(e.at("color"), what) : colorFor(path);
        if (e.contains("marks")) {
            const json& marks = e.at("marks");
            if (!marks.is_array()) fail(what + "marks is a list");
            for (const json& k : marks) {
                const json& box = k.at("box");
                if (!box.is_array() || box.size() != 4) fail(what + "a mark's box is [x, y, w, h]");
                Mark mark{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>(),
                          k.value("label", std::string()), std::nullopt};
                if (mark.x < 0 || mark.y < 0 || mark.w <= 0 || mark.h <= 0 || mark.x + mark.w > pic.width ||
                    mark.y + mark.h > pic.height)
                    fail(what + "a mark's box must lie inside the picture");
                if (k.contains("color")) mark.color = parseColor(k.at("color"), what);
                mark.clear = k.value("clear", false);
                if (mark.clear && !pic.alpha) fail(what + "a clear mark needs a picture with alpha");
                pic.marks.push_back(mark);
            }
        }
        if (pic.shape == Shape::Dice && (pic.label.size() != 1 || pic.label[0] < '1' || pic.label[0] > '6'))
            fail(what + "a dice face's label is its number, 1 to 6");
        m.pictures.push_back(pic);
    }
    return m;
}

// --- font ------------------------------------------------------------------

// The Japanese system font, found through fontconfig as the game finds it.
class LabelFont {
public:
    LabelFont() {
        FcConfig* fc = FcInitLoadConfigAndFonts();
        if (!fc) fail("fontconfig did not start");
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans CJK JP"));
        FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
        FcConfigSubstitute(fc, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(fc, pat, &result);
        FcPatternDestroy(pat);
        FcChar8* file = nullptr;
        if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            path_ = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(found, FC_INDEX, 0, &index_);
            index_ &= 0xFFFF;
        }
        if (found) FcPatternDestroy(found);
        FcConfigDestroy(fc);
        if (path_.empty()) fail("no font found through fontconfig (install fonts-noto-cjk)");
    }
    ~LabelFont() {
        for (auto& [size, f] : fonts_) TTF_CloseFont(f);
    }
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    TTF_Font* at(int px) {
        auto it = fonts_.find(px);
        if (it != fonts_.end()) return it->second;
        TTF_Font* f = TTF_OpenFontIndex(path_.c_str(), px, index_);
        if (!f) fail("cannot open font " + path_ + ": " + TTF_GetError());
        TTF_SetFontWrappedAlign(f, TTF_WRAPPED_ALIGN_CENTER);
        fonts_[px] = f;
        return f;
    }

private:
    std::string path_;
    int index_ = 0;
    std::map<int, TTF_Font*> fonts_;
};

// --- drawing ---------------------------------------------------------------

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

SurfacePtr newSurface(int w, int h) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (!s) fail(std::string("cannot make a surface: ") + SDL_GetError());
    return s;
}

// RGBA32 keeps the bytes in R, G, B, A order whatever the machine.
std::uint8_t* pixel(SDL_Surface* s, int x, int y) {
    return static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
}

void put(SDL_Surface* s, int x, int y, Rgb c, std::uint8_t a) {
    std::uint8_t* p = pixel(s, x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = a;
}

constexpr int kBorder = 2;

void drawRect(SDL_Surface* s, Rgb fill) {
    Rgb edge = scaled(fill, 0.6);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, edge.r, edge.g, edge.b, 255));
    SDL_Rect inner{kBorder, kBorder, s->w - 2 * kBorder, s->h - 2 * kBorder};
    if (inner.w > 0 && inner.h > 0) SDL_FillRect(s, &inner, SDL_MapRGBA(s->format, fill.r, fill.g, fill.b, 255));
}

// An ellipse filling the box, its edge smoothed over one pixel, with a
// darker ring and nothing around it.
void drawCircle(SDL_Surface* s, Rgb fill) {
    Rgb edge = scaled(fill, 0.6);
    double rx = s->w / 2.0, ry = s->h / 2.0, r = std::min(rx, ry);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
            double d = std::sqrt(dx * dx + dy * dy) * r;  // distance in pixels, roughly
            double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
            put(s, x, y, d > r - kBorder ? edge : fill, static_cast<std::uint8_t>(std::lround(cover * 255)));
        }
}

// Coverage of a pixel by a disc or a rounded square, smoothed over one pixel.
double discCover(double px, double py, double cx, double cy, double r) {
    return std::clamp(r - std::hypot(px - cx, py - cy) + 0.5, 0.0, 1.0);
}

double roundedCover(double px, double py, double w, double h, double radius) {
    double qx = std::max({radius - px, px - (w - radius), 0.0});
    double qy = std::max({radius - py, py - (h - radius), 0.0});
    return std::clamp(radius - std::hypot(qx, qy) + 0.5, 0.0, 1.0);
}

Rgb mix(Rgb a, Rgb b, double t) {
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0)));
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

// A die's face showing n: a rounded square (corner radius a sixth of the
// side) with a darker rim, lit a little from the top left, and n pips on the
// 3 x 3 grid of a real die; the single pip of 1 is larger and red. Opaque
// faces get the table's green around the corners.
void drawDice(SDL_Surface* s, Rgb fill, int n, bool alpha) {
    const double w = s->w, h = s->h, side = std::min(w, h);
    const double radius = side / 6, rim = std::max(2.0, side / 28);
    const Rgb edge = scaled(fill, 0.55), shade = scaled(fill, 0.86), pip{40, 40, 48}, red{206, 32, 44};
    const Rgb table{40, 110, 70};
    static const std::array<std::vector<std::pair<int, int>>, 6> layout = {{
        {{1, 1}},
        {{0, 0}, {2, 2}},
        {{0, 0}, {1, 1}, {2, 2}},
        {{0, 0}, {2, 0}, {0, 2}, {2, 2}},
        {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {2, 2}},
    }};
    const auto& pips = layout[static_cast<std::size_t>(n - 1)];
    const double step = side * 0.27, pipR = n == 1 ? side * 0.13 : side * 0.085;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            const double px = x + 0.5, py = y + 0.5;
            const double outer = roundedCover(px, py, w, h, radius);
            const double inner = roundedCover(px - rim, py - rim, w - 2 * rim, h - 2 * rim, radius - rim);
            // a soft light from the top left on the face
            Rgb face = mix(fill, shade, (px / w + py / h) / 2);
            for (auto [gx, gy] : pips) {
                const double cover = discCover(px, py, w / 2 + (gx - 1) * step, h / 2 + (gy - 1) * step, pipR);
                if (cover > 0) face = mix(face, n == 1 ? red : pip, cover);
            }
            const Rgb c = mix(edge, face, inner);
            if (alpha) put(s, x, y, c, static_cast<std::uint8_t>(std::lround(outer * 255)));
            else put(s, x, y, mix(table, c, outer), 255);
        }
}

// The smallest rectangle holding every pixel that is not fully transparent.
std::optional<SDL_Rect> inkBounds(SDL_Surface* s) {
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            if (pixel(s, x, y)[3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    SDL_UnlockSurface(s);
    if (x1 < 0) return std::nullopt;
    return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

struct Ink {
    SurfacePtr surface;
    SDL_Rect bounds;
};

// The text in one colour, optionally ringed by an outline, as RGBA32 with its
// ink bounds; nothing for text that draws no pixel.
std::optional<Ink> renderInk(LabelFont& fonts, const std::string& text, int px, Rgb fg, int outline, Rgb ring) {
    TTF_Font* font = fonts.at(px);
    SDL_Color fgc{fg.r, fg.g, fg.b, 255};
    SurfacePtr fill(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), fgc, 0), SDL_FreeSurface);
    if (!fill) fail(std::string("cannot draw text \"") + text + "\": " + TTF_GetError());
    SurfacePtr out = newSurface(fill->w + 2 * outline, fill->h + 2 * outline);
    SDL_FillRect(out.get(), nullptr, SDL_MapRGBA(out->format, 0, 0, 0, 0));
    if (outline > 0) {
        TTF_SetFontOutline(font, outline);
        SDL_Color rc{ring.r, ring.g, ring.b, 255};
        SurfacePtr back(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), rc, 0), SDL_FreeSurface);
        TTF_SetFontOutline(font, 0);
        if (!back) fail(std::string("cannot draw text \"") + text + "\": " + TTF_GetError());
        SDL_SetSurfaceBlendMode(back.get(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(back.get(), nullptr, out.get(), nullptr);
    }
    SDL_SetSurfaceBlendMode(fill.get(), outline > 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_Rect at{outline, outline, fill->w, fill->h};
    SDL_BlitSurface(fill.get(), nullptr, out.get(), &at);
    auto bounds = inkBounds(out.get());
    if (!bounds) return std::nullopt;
    return Ink{std::move(out), *bounds};
}

// The label's ink at the largest font size (up to maxPx) at which it fits the
// box, and that size; nothing when even a barely readable size does not fit.
std::optional<std::pair<Ink, int>> fitInk(LabelFont& fonts, const std::string& text, int boxW, int boxH,
                                          int maxPx, Rgb fg, int outline, Rgb ring) {
    constexpr int kProbe = 64;
    auto probe = renderInk(fonts, text, kProbe, fg, outline, ring);
    if (!probe) return std::nullopt;
    double fit = std::min(static_cast<double>(boxW) / probe->bounds.w, static_cast<double>(boxH) / probe->bounds.h);
    // Ink does not grow exactly with the size: step down until it fits.
    for (int px = std::min(maxPx, static_cast<int>(kProbe * fit)); px >= 6; px = px > 40 ? px * 19 / 20 : px - 1) {
        auto ink = renderInk(fonts, text, px, fg, outline, ring);
        if (ink && ink->bounds.w <= boxW && ink->bounds.h <= boxH) return std::make_pair(std::move(*ink), px);
    }
    return std::nullopt;
}

// Draws the label centred in the box, as large as it fits; a one-line label
// with blanks may break at the blank nearest its middle when two lines come
// out larger (narrow boxes). Labels too small to read are left out.
void drawLabel(LabelFont& fonts, SDL_Surface* target, const SDL_Rect& box, const std::string& text, int maxPx,
               Rgb fg, int outline, Rgb ring) {
    if (text.empty() || box.w < 4 || box.h < 4) return;
    auto best = fitInk(fonts, text, box.w, box.h, maxPx, fg, outline, ring);
    if (text.find('\n') == std::string::npos && (!best || best->second < maxPx)) {
        std::size_t cut = std::string::npos;
        for (std::size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1))
            if (cut == std::string::npos || std::abs(static_cast<long>(i) - static_cast<long>(text.size() / 2)) <
                                                std::abs(static_cast<long>(cut) - static_cast<long>(text.size() / 2)))
                cut = i;
        std::size_t rest = cut == std::string::npos ? cut : text.find_first_not_of(' ', cut);
        if (cut != std::string::npos && cut > 0 && rest != std::string::npos) {
            std::string two = text.substr(0, cut) + "\n" + text.substr(rest);
            auto alt = fitInk(fonts, two, box.w, box.h, maxPx, fg, outline, ring);
            if (alt && (!best || alt->second > best->second)) best = std::move(alt);
        }
    }
    if (!best) return;
    Ink& ink = best->first;
    SDL_Rect to{box.x + (box.w - ink.bounds.w) / 2, box.y + (box.h - ink.bounds.h) / 2, ink.bounds.w, ink.bounds.h};
    SDL_SetSurfaceBlendMode(ink.surface.get(), SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(ink.surface.get(), &ink.bounds, target, &to);
}

// The code points of a UTF-8 text (a stray byte counts as itself).
std::vector<std::uint32_t> codePoints(const std::string& text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::uint32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + k < text.size(); k++) cp = (cp << 6) | (text[i + k] & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// A label the font cannot write would show empty boxes: say so.
void warnMissingGlyphs(LabelFont& fonts, const Picture& pic) {
    for (std::uint32_t cp : codePoints(pic.label))
        if (cp != '\n' && !TTF_GlyphIsProvided32(fonts.at(64), cp)) {
            std::cerr << "gen_assets: warning: " << pic.path << ": the font has no glyph U+" << std::hex
                      << std::uppercase << cp << std::dec << std::nouppercase << " of the label\n";
        }
}

SurfacePtr drawPicture(LabelFont& fonts, const Picture& pic) {
    warnMissingGlyphs(fonts, pic);
    SurfacePtr s = newSurface(pic.width, pic.height);
    Rgb text = isLight(pic.color) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    int w = pic.width, h = pic.height;
    switch (pic.shape) {
        case Shape::Rect: {
            drawRect(s.get(), pic.color);
            int m = kBorder + std::min(8, std::min(w, h) / 10);
            drawLabel(fonts, s.get(), {m, m, w - 2 * m, h - 2 * m}, pic.label, 72, text, 0, {});
            break;
        }
        case Shape::Circle: {
            drawCircle(s.get(), pic.color);
            // the largest box inside the ellipse, less a margin
            int bw = static_cast<int>(w * 0.62), bh = static_cast<int>(h * 0.62);
            drawLabel(fonts, s.get(), {(w - bw) / 2, (h - bh) / 2, bw, bh}, pic.label, 72, text, 0, {});
            break;
        }
        case Shape::Dice:
            drawDice(s.get(), pic.color, pic.label[0] - '0', pic.alpha);
            break;
        case Shape::Digit: {
            if (pic.alpha) {
                SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 0));
                int outline = std::clamp(h / 24, 1, 2);
                drawLabel(fonts, s.get(), {0, 0, w, h}, pic.label, 4 * h, pic.color, outline,
                          scaled(pic.color, 0.35));
            } else {
                drawRect(s.get(), pic.color);
                int m = kBorder + std::max(1, std::min(w, h) / 8);
                drawLabel(fonts, s.get(), {m, m, w - 2 * m, h - 2 * m}, pic.label, 4 * h, text, 0, {});
            }
            break;
        }
    }
    for (const Mark& mark : pic.marks) {
        if (mark.clear) {
            Rgb edge = scaled(pic.color, 0.6);
            SDL_Rect outer{mark.x, mark.y, mark.w, mark.h};
            SDL_FillRect(s.get(), &outer, SDL_MapRGBA(s->format, edge.r, edge.g, edge.b, 255));
            SDL_Rect inner{mark.x + kBorder, mark.y + kBorder, mark.w - 2 * kBorder, mark.h - 2 * kBorder};
            if (inner.w > 0 && inner.h > 0) SDL_FillRect(s.get(), &inner, SDL_MapRGBA(s->format, 0, 0, 0, 0));
            continue;
        }
        Rgb under = mark.color.value_or(pic.color);
        if (mark.color) {
            Rgb edge = scaled(*mark.color, 0.6);
            SDL_Rect outer{mark.x, mark.y, mark.w, mark.h};
            SDL_FillRect(s.get(), &outer, SDL_MapRGBA(s->format, edge.r, edge.g, edge.b, 255));
            SDL_Rect inner{mark.x + kBorder, mark.y + kBorder, mark.w - 2 * kBorder, mark.h - 2 * kBorder};
            if (inner.w > 0 && inner.h > 0)
                SDL_FillRect(s.get(), &inner, SDL_MapRGBA(s->format, under.r, under.g, under.b, 255));
        }
        int m = kBorder + std::min(6, std::min(mark.w, mark.h) / 10);
        drawLabel(fonts, s.get(), {mark.x + m, mark.y + m, mark.w - 2 * m, mark.h - 2 * m}, mark.label, 72,
                  isLight(under) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}, 0, {});
    }
    return s;
}

// Writes an RGB24 or RGBA32 surface as a PNG without row filters. Drawn
// pictures are flat colours with sharp edges: unfiltered rows compress as
// well as libpng's adaptive choice or better, and decode about twice as fast
// (the Paeth and average filters the adaptive choice picks for soft edges
// are the slow part of reading a PNG): the launch and every screen wait for
// their pictures to load. No C++ object lives between setjmp and libpng's
// calls, so its error jump is safe.
bool writePng(const char* path, const SDL_Surface* s, bool alpha) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(s->w), static_cast<png_uint_32>(s->h), 8,
                     alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < s->h; y++) png_write_row(png, static_cast<png_const_bytep>(s->pixels) + y * s->pitch);
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 && ok;
}

void savePicture(SDL_Surface* s, const Picture& pic, const fs::path& file) {
    fs::path tmp = file;
    tmp += ".part";
    std::string ext = lower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg") {
        if (IMG_SaveJPG(s, tmp.c_str(), 90) != 0) fail("cannot save " + file.string() + ": " + IMG_GetError());
    } else {
        SurfacePtr rows(SDL_ConvertSurfaceFormat(s, pic.alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0),
                        SDL_FreeSurface);
        if (!rows) fail(std::string("cannot convert ") + pic.path + ": " + SDL_GetError());
        if (!writePng(tmp.c_str(), rows.get(), pic.alpha)) fail("cannot save " + file.string());
    }
    fs::rename(tmp, file);
}

// --- sounds ----------------------------------------------------------------

// Renders the cues whose file is missing or whose notes changed since the
// file was made. OUTPUT_DIR/.sounds keeps one line per cue, its path and a
// fingerprint of its notes and of this program, so that a change elsewhere
// in the manifest does not re-make the sounds. Returns how many were written.
int writeSounds(const std::vector<Sound>& sounds, const fs::path& out, bool unchanged, const std::string& program) {
    const fs::path keysPath = out / ".sounds";
    std::map<std::string, std::string> before, after;
    std::error_code ec;
    if (fs::exists(keysPath, ec)) {
        std::istringstream in(readWhole(keysPath));
        std::string path, key;
        while (std::getline(in, path, '\t') && std::getline(in, key)) before[path] = key;
    }
    std::vector<const Sound*> todo;
    for (const Sound& snd : sounds) {
        std::ostringstream key;
        key << std::hex << std::hash<std::string>{}(snd.notes) << "-" << program;
        after[snd.path] = key.str();
        if (!fs::exists(out / snd.path) || !(unchanged || before[snd.path] == key.str())) todo.push_back(&snd);
    }
    // Rendering is the work: the cues are rendered on a few threads at once.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < todo.size(); i = next++) {
            // The file keeps the name the game loads ("put.mp3"), but it holds
            // a WAV: SDL_mixer recognises the format from the content, not
            // from the name, so Mix_LoadWAV plays it as it is.
            fs::path file = out / todo[i]->path;
            fs::path tmp = file;
            tmp += ".part";
            writeWhole(tmp, synth::wavFile(synth::render(todo[i]->cue)));
            fs::rename(tmp, file);
        }
    };
    for (const Sound* snd : todo) fs::create_directories((out / snd->path).parent_path());
    std::vector<std::future<void>> workers;
    const std::size_t threads = std::min<std::size_t>(todo.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (std::size_t i = 0; i < threads; i++) workers.push_back(std::async(std::launch::async, worker));
    for (auto& w : workers) w.get();
    const int made = static_cast<int>(todo.size());
    std::string lines;
    for (const auto& [path, key] : after) lines += path + "\t" + key + "\n";
    writeWhole(keysPath, lines);
    return made;
}

// --- the run ---------------------------------------------------------------

// A fingerprint of this program, so that a new generator makes its output
// again.
std::string programPrint() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::ostringstream hex;
    hex << std::hex << (ec ? 0 : std::hash<std::string>{}(readWhole(self)));
    return hex.str();
}

std::string fingerprint(const std::string& manifestText, const std::string& program) {
    std::ostringstream hex;
    hex << std::hex << std::hash<std::string>{}(manifestText) << "-" << manifestText.size() << "-" << program;
    return hex.str();
}

// Copies the committed resources (everything but the manifest and the
// folder's README) unless the copy is already up to date; returns how many
// files were copied.
int copyCommitted(const fs::path& source, const fs::path& manifest, const fs::path& out) {
    int copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        if (fs::equivalent(entry.path(), manifest) || entry.path() == source / "manifest.json" ||
            entry.path() == source / "README.md")
            continue;
        fs::path to = out / fs::relative(entry.path(), source);
        std::error_code ec;
        if (fs::exists(to) && fs::file_size(to) == entry.file_size() &&
            fs::last_write_time(to, ec) >= entry.last_write_time())
            continue;
        fs::create_directories(to.parent_path());
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        copied++;
    }
    return copied;
}

// The variables a drawn picture's source sees: the shared palette, then the
// row its entry names in a family table ("varsFrom": {"file", "key"}), then
// the entry's own "vars" (each later one wins).
svgart::Vars varsOf(const Picture& pic, const json& palette, const fs::path& art,
                    std::map<std::string, json>& tables) {
    svgart::Vars vars;
    auto add = [&](const json& from, const std::string& what) {
        if (!from.is_object()) fail("manifest: " + pic.path + ": " + what + " is a map of texts");
        for (const auto& [k, v] : from.items()) {
            if (!v.is_string()) fail("manifest: " + pic.path + ": " + what + "." + k + " is not a text");
            vars[k] = v.get<std::string>();
        }
    };
    add(palette, "the palette");
    if (!pic.varsFrom.is_null()) {
        const std::string file = pic.varsFrom.at("file").get<std::string>();
        const std::string key = pic.varsFrom.at("key").get<std::string>();
        checkRelative(file);
        auto it = tables.find(file);
        if (it == tables.end()) it = tables.emplace(file, json::parse(readWhole(art / file))).first;
        if (!it->second.contains(key)) fail("manifest: " + pic.path + ": " + file + " has no row \"" + key + "\"");
        add(it->second.at(key), file + "[" + key + "]");
    }
    add(pic.vars, "vars");
    return vars;
}

// The pictures as they were last written: fingerprint and path, a line each.
std::map<std::string, std::string> readPrints(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(file, ec)) return out;
    std::istringstream in(readWhole(file));
    std::string print, path;
    while (in >> print && std::getline(in >> std::ws, path)) out[path] = print;
    return out;
}

void writePicture(const svgart::Pixels& px, const Picture& pic, const fs::path& file) {
    SurfacePtr s = newSurface(px.width, px.height);
    for (int y = 0; y < px.height; y++)
        std::copy_n(&px.rgba[static_cast<std::size_t>(y) * px.width * 4], px.width * 4,
                    static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
    savePicture(s.get(), pic, file);
}

int run(const fs::path& manifestPath, const fs::path& source, const fs::path& out, const fs::path& art) {
    auto start = std::chrono::steady_clock::now();
    std::string text = readWhole(manifestPath);
    Manifest m = parseManifest(text);
    fs::create_directories(out);

    const fs::path stampPath = out / ".stamp";
    const std::string program = programPrint();
    const std::string print = fingerprint(text, program);
    std::error_code ec;
    const bool unchanged = fs::exists(stampPath, ec) && readWhole(stampPath) == print + "\n";

    // Each picture has its own fingerprint: its entry, its source after the
    // variables and this program. A picture is drawn again only when that
    // changed or its file is missing, so editing one source redraws only
    // the pictures made from it.
    const fs::path printsPath = out / ".pictures";
    std::map<std::string, std::string> before = readPrints(printsPath), after;
    const fs::path paletteFile = art / "palette.json";
    const json palette = fs::exists(paletteFile, ec) ? json::parse(readWhole(paletteFile)) : json::object();
    std::map<std::string, json> tables;
    std::map<std::string, std::string> sources;

    int made = 0;
    std::unique_ptr<LabelFont> fonts;            // opened only when a box is drawn
    std::unique_ptr<svgart::EmojiFont> emoji;    // opened only when a glyph is placed
    // Boxes and glyphs are drawn on this thread (SDL_ttf is not
    // thread-safe); rasterising and encoding, most of the work, run on a
    // few workers, each with its own surface.
    const std::size_t workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::deque<std::future<void>> saving;
    for (const Picture& pic : m.pictures) {
        fs::path file = out / pic.path;
        std::string svg;
        std::string key = pic.entry + "\n" + program;
        if (!pic.svg.empty()) {
            auto src = sources.find(pic.svg);
            if (src == sources.end()) src = sources.emplace(pic.svg, readWhole(art / pic.svg)).first;
            try {
                svg = svgart::substitute(src->second, varsOf(pic, palette, art, tables));
            } catch (const std::runtime_error& e) {
                fail(pic.path + " (" + pic.svg + "): " + e.what());
            }
            key += "\n" + svg;
        }
        const std::string mine = svgart::fingerprint(key);
        after[pic.path] = mine;
        auto was = before.find(pic.path);
        if (was != before.end() && was->second == mine && fs::exists(file, ec)) continue;
        fs::create_directories(file.parent_path());
        if (!pic.svg.empty()) {
            if (!svgart::emojiNames(svg).empty()) {
                if (!emoji) emoji = std::make_unique<svgart::EmojiFont>();
                svg = svgart::expandEmoji(svg, *emoji);
            }
            saving.push_back(std::async(std::launch::async, [svg = std::move(svg), &pic, file] {
                try {
                    writePicture(svgart::rasterise(svg, pic.width, pic.height), pic, file);
                } catch (const std::runtime_error& e) {
                    fail(pic.path + " (" + pic.svg + "): " + e.what());
                }
            }));
        } else {
            if (!fonts) fonts = std::make_unique<LabelFont>();
            std::shared_ptr<SDL_Surface> s(drawPicture(*fonts, pic).release(), SDL_FreeSurface);
            saving.push_back(std::async(std::launch::async, [s, &pic, file] { savePicture(s.get(), pic, file); }));
        }
        if (saving.size() >= workers) {
            saving.front().get();
            saving.pop_front();
        }
        made++;
    }
    for (auto& f : saving) f.get();
    {
        std::string lines;
        for (const auto& [path, p] : after) lines += p + " " + path + "\n";
        writeWhole(printsPath, lines);
    }
    made += writeSounds(m.sounds, out, unchanged, program);
    int copied = copyCommitted(source, manifestPath, out);
    // Written on every run, so the build sees the output as newer than its inputs.
    writeWhole(stampPath, print + "\n");

    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "gen_assets: " << m.pictures.size() << " pictures, " << m.sounds.size() << " sounds ("
              << made << " written), " << copied << " files copied, " << ms << " ms\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: gen_assets MANIFEST SOURCE_DIR OUTPUT_DIR [ART_DIR]\n";
        return 2;
    }
    if (TTF_Init() != 0) {
        std::cerr << "gen_assets: SDL_ttf: " << TTF_GetError() << "\n";
        return 1;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    int rc = 1;
    try {
        // The drawn pictures' sources: art/ beside the resource folder
        // unless named.
        const fs::path art = argc == 5 ? fs::path(argv[4]) : fs::path(argv[2]).parent_path() / "art";
        rc = run(argv[1], argv[2], argv[3], art);
    } catch (const std::exception& e) {
        std::cerr << "gen_assets: " << e.what() << "\n";
    }
    IMG_Quit();
    TTF_Quit();
    return rc;
}
