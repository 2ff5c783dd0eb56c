#include "platform/media.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <strings.h>
#include <tuple>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

namespace pf {

namespace {

const char* const kSystemFamily = "Noto Sans CJK JP";

// Byte length of the UTF-8 sequence that starts with c (1 for stray bytes).
std::size_t utf8SeqLen(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Byte offset after the first n code points of s (s.size() when fewer).
std::size_t utf8Advance(const std::string& s, std::size_t from, std::size_t n) {
    std::size_t i = from;
    while (n > 0 && i < s.size()) {
        i = std::min(s.size(), i + utf8SeqLen(static_cast<unsigned char>(s[i])));
        n--;
    }
    return i;
}

std::size_t utf8Count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

int pixelSize(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

struct SdlMedia::Impl {
    bool ttfReady = false;
    FcConfig* fc = nullptr;
    struct Picture {
        Size size;
        bool opaque = false;
    };
    std::unordered_map<std::string, Picture> pictures;
    const Picture* picture(const std::string& path) {
        auto it = pictures.find(path);
        if (it != pictures.end()) return &it->second;
        SDL_Surface* s = IMG_Load(path.c_str());
        if (!s) return nullptr;  // not remembered: the file may appear later
        Picture p{{static_cast<double>(s->w), static_cast<double>(s->h)},
                  s->format->Amask == 0 && !s->format->palette && !SDL_HasColorKey(s)};
        SDL_FreeSurface(s);
        return &pictures.emplace(path, p).first->second;
    }
    // Font (face, name) to its file; nullopt remembered too.
    std::map<std::pair<int, std::string>, std::optional<FontFile>> files;
    std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;  // (path, index, px)

    std::optional<FontFile> match(const std::string& family, bool bold, bool exactFamily) {
        if (!fc) return std::nullopt;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(fc, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(fc, pat, &result);
        FcPatternDestroy(pat);
        if (!found) return std::nullopt;
        std::optional<FontFile> out;
        bool familyOk = !exactFamily;
        // fontconfig always offers some font; a named family counts only
        // when the match really carries that name.
        for (const char* prop : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
            FcChar8* s = nullptr;
            for (int n = 0; !familyOk && FcPatternGetString(found, prop, n, &s) == FcResultMatch; n++)
                if (strcasecmp(reinterpret_cast<const char*>(s), family.c_str()) == 0) familyOk = true;
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (familyOk && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            out = FontFile{reinterpret_cast<const char*>(file), index & 0xFFFF};
        }
        FcPatternDestroy(found);
        return out;
    }

    std::optional<FontFile> resolve(const Font& font) {
        auto key = std::make_pair(static_cast<int>(font.face), font.face == Font::Face::Named ? font.name : "");
        auto it = files.find(key);
        if (it != files.end()) return it->second;
        std::optional<FontFile> f;
        if (font.face == Font::Face::Named && !font.name.empty()) f = match(font.name, false, true);
        if (!f) f = match(kSystemFamily, font.face == Font::Face::SystemBold, false);
        files[key] = f;
        return f;
    }

    TTF_Font* open(const Font& font, double size) {
        if (!ttfReady) return nullptr;
        auto file = resolve(font);
        if (!file) return nullptr;
        auto key = std::make_tuple(file->path, file->index, pixelSize(size));
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        TTF_Font* f = TTF_OpenFontIndex(file->path.c_str(), pixelSize(size), file->index);
        fonts[key] = f;  // null remembered: the file will not open later either
        return f;
    }
};

SdlMedia::SdlMedia() : impl_(std::make_unique<Impl>()) {
    impl_->ttfReady = TTF_Init() == 0;
    impl_->fc = FcInitLoadConfigAndFonts();
}

SdlMedia::~SdlMedia() {
    for (auto& [key, f] : impl_->fonts)
        if (f) TTF_CloseFont(f);
    impl_->fonts.clear();
    if (impl_->ttfReady) TTF_Quit();
    if (impl_->fc) FcConfigDestroy(impl_->fc);
}

std::optional<Size> SdlMedia::imageSize(const std::string& absolutePath) {
    if (const auto* p = impl_->picture(absolutePath)) return p->size;
    return std::nullopt;
}

bool SdlMedia::imageOpaque(const std::string& absolutePath) {
    const auto* p = impl_->picture(absolutePath);
    return p && p->opaque;
}

std::optional<SdlMedia::FontFile> SdlMedia::fontFile(const Font& font) { return impl_->resolve(font); }

double SdlMedia::lineHeight(const Font& font, double size) {
    if (TTF_Font* f = impl_->open(font, size)) return TTF_FontLineSkip(f);
    return size * 1.2;
}

std::vector<std::string> SdlMedia::layoutLines(const std::string& text, const Font& font,
                                               double size, double wrapWidth) {
    std::vector<std::string> out;
    TTF_Font* f = impl_->open(font, size);
    const int limit = static_cast<int>(std::floor(wrapWidth));
    for (const std::string& piece : splitLines(text)) {
        if (wrapWidth <= 0 || piece.empty()) {
            out.push_back(piece);
            continue;
        }
        std::size_t pos = 0;
        while (pos < piece.size()) {
            std::string rest = piece.substr(pos);
            std::size_t fit = 0;  // code points that fit within the wrap width
            if (f) {
                int extent = 0, count = 0;
                if (TTF_MeasureUTF8(f, rest.c_str(), limit, &extent, &count) == 0)
                    fit = static_cast<std::size_t>(std::max(0, count));
            } else {
                fit = static_cast<std::size_t>(std::floor(wrapWidth / (size * 0.6)));
            }
            fit = std::max<std::size_t>(fit, 1);  // a line holds at least one character
            std::size_t end = utf8Advance(piece, pos, fit);
            out.push_back(piece.substr(pos, end - pos));
            pos = end;
        }
    }
    return out;
}

Size SdlMedia::measureText(const std::string& text, const Font& font, double size,
                           double wrapWidth) {
    auto lines = layoutLines(text, font, size, wrapWidth);
    TTF_Font* f = impl_->open(font, size);
    double widest = 0;
    for (const auto& line : lines) {
        double w = 0;
        int tw = 0, th = 0;
        if (f && !line.empty() && TTF_SizeUTF8(f, line.c_str(), &tw, &th) == 0)
            w = tw;
        else if (!f)
            w = static_cast<double>(utf8Count(line)) * size * 0.6;
        widest = std::max(widest, w);
    }
    return {widest, static_cast<double>(lines.size()) * lineHeight(font, size)};
}

SDL_Surface* SdlMedia::renderText(const std::string& text, const Font& font, double size,
                                  double wrapWidth, TextAlign align, int width, int height,
                                  Color colour) {
    TTF_Font* f = impl_->open(font, size);
    if (!f || text.empty() || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    auto ch = [](double v) { return static_cast<Uint8>(std::clamp(std::lround(v), 0L, 255L)); };
    const SDL_Color ink{ch(colour.r), ch(colour.g), ch(colour.b), 255};
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, ink.r, ink.g, ink.b, 0));
    const int skip = TTF_FontLineSkip(f);
    int top = 0;
    for (const auto& line : layoutLines(text, font, size, wrapWidth)) {
        if (!line.empty()) {
            if (SDL_Surface* ls = TTF_RenderUTF8_Blended(f, line.c_str(), ink)) {
                int left = 0;
                if (align == TextAlign::Center) left = (width - ls->w) / 2;
                if (align == TextAlign::Right) left = width - ls->w;
                SDL_Rect dst{left, top, ls->w, ls->h};
                // Copy coverage as it is: the surface starts transparent.
                SDL_SetSurfaceBlendMode(ls, SDL_BLENDMODE_NONE);
                SDL_BlitSurface(ls, nullptr, out, &dst);
                SDL_FreeSurface(ls);
            }
        }
        top += skip;
    }
    return out;
}

}  // namespace pf
