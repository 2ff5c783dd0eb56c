/*
 * Answers size and opacity questions about pictures, breaks and measures text, and draws text into
 * SDL surfaces. A picture query reads the file once and then answers from a cache by path. Text
 * calls turn a font request into a file through fontconfig, then into an open SDL_ttf font, and
 * Impl caches both stages. Measuring and drawing share one line breaker, so the same text, font,
 * size and wrap width give the same lines in both. With no usable font, measuring falls back to
 * estimates from the size, while drawing gives null.
 */
#include "platform/media.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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

// Asked for by the system faces and by named fonts that find no match. It is matched loosely, so
// fontconfig may offer another family when this one is not installed.
const char* const kSystemFamily = "Noto Sans CJK JP";

// Byte length of the UTF-8 sequence that starts with c (1 for stray bytes).
std::size_t utf8SeqLen(unsigned char c) {
    // The tests run from the highest lead byte down, so a lower bound is enough for each: 0xE3
    // fails the first, passes the second and gives 3.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Byte offset after the first n code points of s (s.size() when fewer).
std::size_t utf8Advance(const std::string& s, std::size_t from, std::size_t n) {
    std::size_t i = from;
    while (n > 0 && i < s.size()) {
        // The min keeps a sequence cut off at the end of the string from stepping past s.size(),
        // so the result can always serve as the end of a substr.
        i = std::min(s.size(), i + utf8SeqLen(static_cast<unsigned char>(s[i])));
        n--;
    }
    return i;
}

// Counts the bytes that are not continuation bytes (10xxxxxx): the bytes 61 C3 A9 hold two code
// points.
std::size_t utf8Count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

// Empty pieces are kept: "a\n\nb" gives "a", "" and "b", a trailing newline adds an empty last
// line, and empty text gives one empty line, so the result is never empty.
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

// Rounds to whole pixels and never below 1: 12.6 and 13.2 both give 13 and so share one open font,
// and 0.3 gives 1.
int pixelSize(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

struct SdlMedia::Impl {
    bool ttfReady = false;
    // Null when the font configuration could not be loaded; match then finds nothing.
    FcConfig* fc = nullptr;
    struct Picture {
        Size size;
        bool opaque = false;
    };
    // Keyed by the path as given. Entries are not erased, and an unordered_map keeps its elements
    // in place when it grows, so the pointers handed out by picture stay valid as long as Impl
    // lives.
    std::unordered_map<std::string, Picture> pictures;
    const Picture* picture(const std::string& path) {
        auto it = pictures.find(path);
        if (it != pictures.end()) return &it->second;
        std::optional<Picture> p;
        // A Broken file returns at once instead of going on to the full decoder, which might
        // accept it. Only formats whose headers are not parsed here are decoded whole to learn
        // their size.
        switch (readHeader(path, p)) {
            case Header::Read: break;
            case Header::Broken: return nullptr;
            case Header::OtherFormat: {
                SDL_Surface* s = IMG_Load(path.c_str());
                if (!s) return nullptr;
                // A loaded surface can carry transparency in an alpha channel, its palette or a
                // colour key, so it counts as opaque only with none of the three.
                p = Picture{{static_cast<double>(s->w), static_cast<double>(s->h)},
                            s->format->Amask == 0 && !s->format->palette && !SDL_HasColorKey(s)};
                SDL_FreeSurface(s);
                break;
            }
        }
        // A picture that could not be read is not remembered: the file may
        // appear or be finished later.
        return &pictures.emplace(path, *p).first->second;
    }

    // Size and opacity of a PNG or JPEG from its headers, without decoding
    // its pixels (the renderer decodes it once, when it first draws it).
    // Opaque is what the decoder gives without alpha: a PNG of RGB colour
    // with no transparency chunk (grey and palette PNGs decode to palette
    // surfaces, which are blended), and every JPEG. A file cut short gives
    // no picture: a PNG's chunks must run whole to its end chunk, and a
    // JPEG must end with its end-of-image marker (the decoders would show
    // a PNG short of its end chunk, and a JPEG short of data with its
    // missing part grey).
    enum class Header { Read, Broken, OtherFormat };
    // The caller must check the result before using out: a PNG that breaks off after its first
    // chunk has already set a size there but still gives Broken.
    static Header readHeader(const std::string& path, std::optional<Picture>& out) {
        SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
        if (!rw) return Header::Broken;
        // A file shorter than eight bytes, or with another signature, keeps this value and is left
        // to IMG_Load.
        Header h = Header::OtherFormat;
        unsigned char sig[8];
        if (SDL_RWread(rw, sig, 1, 8) == 8) {
            static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            if (std::equal(png, png + 8, sig)) {
                h = readPng(rw, out) ? Header::Read : Header::Broken;
            } else if (sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF) {
                // The signature check has read into the first segment. Going back to offset 2,
                // just after the start-of-image marker, puts readJpeg on a marker, where its loop
                // must begin.
                SDL_RWseek(rw, 2, RW_SEEK_SET);
                h = readJpeg(rw, out) ? Header::Read : Header::Broken;
            }
        }
        SDL_RWclose(rw);
        // A zero width or height counts as broken, so a Read result always has a positive size.
        if (h == Header::Read && (out->size.width <= 0 || out->size.height <= 0)) h = Header::Broken;
        return h;
    }

    // Reads a big-endian number: 00 00 01 00 gives 256. Each byte is widened before its shift so
    // that a high first byte cannot run into the sign bit of an int.
    static std::uint32_t be32(const unsigned char* b) {
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    }

    // Walks the chunks one by one, with at as the offset of the current chunk's length field; the
    // first follows the eight signature bytes. Checksums are not verified.
    static bool readPng(SDL_RWops* rw, std::optional<Picture>& out) {
        const Sint64 end = SDL_RWsize(rw);
        Sint64 at = 8;
        bool sawHeader = false, transparent = false;
        int colourType = -1;
        for (;;) {
            unsigned char c[8];
            if (SDL_RWseek(rw, at, RW_SEEK_SET) < 0 || SDL_RWread(rw, c, 1, 8) != 8) return false;
            const std::uint32_t length = be32(c);
            const std::string type(reinterpret_cast<const char*>(c + 4), 4);
            // The 12 covers the length, type and checksum fields around the data. An IHDR at 8
            // with 13 data bytes ends at 33, so the file must hold at least 33 bytes. The sum is
            // done in 64 bits and cannot overflow.
            if (length > 0x7FFFFFFFu || at + 12 + Sint64{length} > end) return false;
            if (!sawHeader) {
                unsigned char ihdr[13];
                // IHDR must come first and hold exactly 13 bytes: width at 0, height at 4 and the
                // colour type at 9.
                if (type != "IHDR" || length != 13 || SDL_RWread(rw, ihdr, 1, 13) != 13) return false;
                out = Picture{{static_cast<double>(be32(ihdr)), static_cast<double>(be32(ihdr + 4))}, false};
                colourType = ihdr[9];
                sawHeader = true;
            } else if (type == "tRNS") {
                transparent = true;
            } else if (type == "IEND") {
                // Opacity is settled only here because a tRNS chunk may turn up anywhere between
                // the header and the end.
                out->opaque = colourType == 2 && !transparent;
                return true;  // what may follow the end chunk is not the picture's
            }
            at += 12 + Sint64{length};
        }
    }

    // Steps from marker to marker until the first frame header, which holds the size. The stream
    // position is the only state, so each pass must leave it at the start of the next marker.
    static bool readJpeg(SDL_RWops* rw, std::optional<Picture>& out) {
        for (;;) {
            unsigned char m[2];
            if (SDL_RWread(rw, m, 1, 2) != 2 || m[0] != 0xFF) return false;
            while (m[1] == 0xFF)  // fill bytes before a marker
                if (SDL_RWread(rw, m + 1, 1, 1) != 1) return false;
            const unsigned char marker = m[1];
            if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the image data
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
            unsigned char len[2];
            if (SDL_RWread(rw, len, 1, 2) != 2) return false;
            const int length = (len[0] << 8) | len[1];
            // The length counts its own two bytes, so less than 2 is malformed, and the seek at
            // the bottom of the loop skips length - 2.
            if (length < 2) return false;
            // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditions).
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                unsigned char f[5];
                if (length < 7 || SDL_RWread(rw, f, 1, 5) != 5) return false;
                // After the precision byte, height comes before width: 08 01 E0 02 80 is 640 wide
                // and 480 high.
                out = Picture{{static_cast<double>((f[3] << 8) | f[4]), static_cast<double>((f[1] << 8) | f[2])},
                              true};
                // The image data runs to the end-of-image marker at the end.
                unsigned char eoi[2];
                return SDL_RWseek(rw, -2, RW_SEEK_END) >= 0 && SDL_RWread(rw, eoi, 1, 2) == 2 &&
                       eoi[0] == 0xFF && eoi[1] == 0xD9;
            }
            if (SDL_RWseek(rw, length - 2, RW_SEEK_CUR) < 0) return false;
        }
    }
    // Font (face, name) to its file; nullopt remembered too.
    std::map<std::pair<int, std::string>, std::optional<FontFile>> files;
    // Owns the open fonts, which the destructor closes. The pixel size is part of the key, so each
    // size has its own handle.
    std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;  // (path, index, px)

    // Asks fontconfig for the closest font to a family and weight, always upright. With
    // exactFamily a substitute is refused and gives nullopt; without it any match is taken.
    std::optional<FontFile> match(const std::string& family, bool bold, bool exactFamily) {
        if (!fc) return std::nullopt;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
        // fontconfig needs both substitutions before a match: the first applies the configured
        // aliases and rules, the second fills in properties left unset.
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
            // A font can carry several names under one property, so n walks them until one
            // matches, ignoring case, or the list ends.
            for (int n = 0; !familyOk && FcPatternGetString(found, prop, n, &s) == FcResultMatch; n++)
                if (strcasecmp(reinterpret_cast<const char*>(s), family.c_str()) == 0) familyOk = true;
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (familyOk && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            // The low 16 bits are the face number within a collection file; fontconfig keeps a
            // variable font's named instance above them, so 0x20001 becomes 1.
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            out = FontFile{reinterpret_cast<const char*>(file), index & 0xFFFF};
        }
        // The file string belongs to found, so the pattern is destroyed only after out has been
        // built from it.
        FcPatternDestroy(found);
        return out;
    }

    std::optional<FontFile> resolve(const Font& font) {
        // The name goes into the key only for named fonts, so one set on a system face does not
        // split the cache.
        auto key = std::make_pair(static_cast<int>(font.face), font.face == Font::Face::Named ? font.name : "");
        auto it = files.find(key);
        if (it != files.end()) return it->second;
        std::optional<FontFile> f;
        if (font.face == Font::Face::Named && !font.name.empty()) f = match(font.name, false, true);
        // Reached by system faces, empty names and names without a match. Only SystemBold asks for
        // bold here, so a missing named font falls back to the regular weight.
        if (!f) f = match(kSystemFamily, font.face == Font::Face::SystemBold, false);
        files[key] = f;
        return f;
    }

    // The handle stays owned by the cache, so callers must not close it. Requests that resolve to
    // the same file, index and pixel size get the same one.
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
    // Fonts must be closed while SDL_ttf is still running, so this comes before TTF_Quit.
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
    // A picture that cannot be read counts as not opaque.
    return p && p->opaque;
}

std::optional<SdlMedia::FontFile> SdlMedia::fontFile(const Font& font) { return impl_->resolve(font); }

double SdlMedia::lineHeight(const Font& font, double size) {
    if (TTF_Font* f = impl_->open(font, size)) return TTF_FontLineSkip(f);
    // Without a font the line height is estimated: size 20 gives 24.
    return size * 1.2;
}

// Splits at newlines first, then fills each line with as many characters as fit. Breaks fall
// between code points, without regard to words or spaces. A wrapWidth of zero or less turns
// wrapping off.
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
                // The count is in characters, not bytes, which is why utf8Advance turns it into an
                // offset. If measuring fails, fit stays 0 and is raised to 1 below.
                if (TTF_MeasureUTF8(f, rest.c_str(), limit, &extent, &count) == 0)
                    fit = static_cast<std::size_t>(std::max(0, count));
            } else {
                // Takes a character as 0.6 of the size: a width of 100 at size 10 gives 16.
                fit = static_cast<std::size_t>(std::floor(wrapWidth / (size * 0.6)));
            }
            // This also makes pos advance on each pass, so the loop ends even when the width is
            // narrower than one glyph.
            fit = std::max<std::size_t>(fit, 1);  // a line holds at least one character
            std::size_t end = utf8Advance(piece, pos, fit);
            out.push_back(piece.substr(pos, end - pos));
            pos = end;
        }
    }
    return out;
}

// Width is that of the widest line and height counts every line, empty ones included. Without a
// font it uses the same 0.6 estimate as layoutLines: three characters at size 10 are 18 wide.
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

// Returns a new surface that the caller must free, or null when there is no font, no text or no
// area.
SDL_Surface* SdlMedia::renderText(const std::string& text, const Font& font, double size,
                                  double wrapWidth, TextAlign align, int width, int height,
                                  Color colour) {
    TTF_Font* f = impl_->open(font, size);
    if (!f || text.empty() || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    auto ch = [](double v) { return static_cast<Uint8>(std::clamp(std::lround(v), 0L, 255L)); };
    const SDL_Color ink{ch(colour.r), ch(colour.g), ch(colour.b), 255};
    // Transparent pixels get the ink's colour rather than black, so filtering that mixes
    // neighbouring pixels does not darken the glyph edges.
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, ink.r, ink.g, ink.b, 0));
    const int skip = TTF_FontLineSkip(f);
    int top = 0;
    for (const auto& line : layoutLines(text, font, size, wrapWidth)) {
        if (!line.empty()) {
            if (SDL_Surface* ls = TTF_RenderUTF8_Blended(f, line.c_str(), ink)) {
                int left = 0;
                // Alignment is within the surface width, not wrapWidth: a 60 wide line on a 100
                // wide surface starts at 20 centred and at 40 on the right. A line that is too
                // wide starts at a negative offset and is clipped by the blit.
                if (align == TextAlign::Center) left = (width - ls->w) / 2;
                if (align == TextAlign::Right) left = width - ls->w;
                SDL_Rect dst{left, top, ls->w, ls->h};
                // Copy coverage as it is: the surface starts transparent.
                SDL_SetSurfaceBlendMode(ls, SDL_BLENDMODE_NONE);
                SDL_BlitSurface(ls, nullptr, out, &dst);
                SDL_FreeSurface(ls);
            }
        }
        // Empty lines move down as well, so the lines keep the spacing that measureText counted.
        top += skip;
    }
    return out;
}

}  // namespace pf
