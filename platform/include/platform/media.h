// Picture sizes and text metrics from SDL_image and SDL_ttf.
//
// Fonts come from fontconfig: the system font is "Noto Sans CJK JP" in its
// regular face, the bold system font its bold face, and a named family is
// looked up by name (the system font when fontconfig has no such family).
// Sizes are content units, which are pixels at scale 1. When no font file
// can be found at all, text is measured roughly (0.6 of the size per
// character) and drawn as nothing, rather than failing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

struct SDL_Surface;

namespace pf {

class SdlMedia : public MediaInfo {
public:
    SdlMedia();
    ~SdlMedia() override;
    SdlMedia(const SdlMedia&) = delete;
    SdlMedia& operator=(const SdlMedia&) = delete;

    // Natural size of a PNG or JPEG file; cached per path.
    std::optional<Size> imageSize(const std::string& absolutePath) override;
    // From the decoded picture: no alpha channel, no colour key, no palette
    // (whose entries may be transparent); cached with the size.
    bool imageOpaque(const std::string& absolutePath) override;

    // Width of the widest line and height of all lines, as layoutLines()
    // breaks them.
    Size measureText(const std::string& text, const Font& font, double size,
                     double wrapWidth) override;

    // The lines as they are drawn: the text split on "\n", each piece broken
    // by characters (UTF-8 aware) where it would pass wrapWidth (0 = never).
    std::vector<std::string> layoutLines(const std::string& text, const Font& font, double size,
                                         double wrapWidth);

    // Distance from one line's top to the next one's.
    double lineHeight(const Font& font, double size);

    // The text laid out as layoutLines() does, drawn in colour (its alpha
    // ignored) on transparent into an ARGB8888 surface of width x height
    // pixels, each line aligned within the width. The caller owns the
    // surface (SDL_FreeSurface). Null when no font is available or the text
    // is empty.
    SDL_Surface* renderText(const std::string& text, const Font& font, double size,
                            double wrapWidth, TextAlign align, int width, int height,
                            Color colour = {255, 255, 255, 255});

    // The font file and face index a font resolves to; nullopt when
    // fontconfig found nothing usable.
    struct FontFile { std::string path; int index = 0; };
    std::optional<FontFile> fontFile(const Font& font);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pf
