// Drawn pictures: SVG sources written in the tree, turned into pixels at
// build time.
//
// A source is SVG text with placeholders:
//   {{name}}        replaced by a variable (an entry's "vars", the family
//                   table it names, the shared palette); a value may itself
//                   name variables, which are replaced in turn
//   {{emoji:X}}     replaced by a data: URI of the colour glyph X (one emoji,
//                   cropped to its ink), for an <image href="..."> that
//                   librsvg scales smoothly like any other picture
// librsvg draws text as outlines, which loses the colour bitmaps of an emoji
// font; the glyph goes in as a picture instead, so it can still be placed,
// scaled, clipped and layered like the rest of the drawing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace svgart {

using Vars = std::map<std::string, std::string>;

// Replaces every {{name}} whose name has no ':' by its value until none is
// left; a name without a value, or values that keep naming each other, is an
// error (a misspelt variable would otherwise draw nothing).
std::string substitute(const std::string& text, const Vars& vars);

// The glyphs named by {{emoji:X}} in a text, each once, in order.
std::vector<std::string> emojiNames(const std::string& text);

// Straight-alpha RGBA pixels, 4 bytes a pixel, rows without padding.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// PNG bytes of the pixels (with alpha).
std::string encodePng(const Pixels& p);

// The colour emoji font, through SDL_ttf (which keeps the colour bitmaps).
// Not thread-safe: one thread renders glyphs.
class EmojiFont {
public:
    EmojiFont();
    ~EmojiFont();
    EmojiFont(const EmojiFont&) = delete;
    EmojiFont& operator=(const EmojiFont&) = delete;
    // The glyph's pixels cropped to its ink, at the font's own bitmap size.
    Pixels render(const std::string& glyph);
    // A data: URI of the glyph as PNG, kept once rendered.
    const std::string& dataUri(const std::string& glyph);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Replaces every {{emoji:X}} by the font's data URI for X.
std::string expandEmoji(const std::string& text, EmojiFont& font);

// Rasterises SVG text to width x height (the drawing fitted to the box, as
// its viewBox says). Thread-safe: each call has its own handle and surface.
Pixels rasterise(const std::string& svg, int width, int height);

// A stable 64-bit fingerprint of a text (FNV-1a), written as hex.
std::string fingerprint(const std::string& text);

}  // namespace svgart
