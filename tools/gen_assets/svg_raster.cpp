/*
 * Fills in the placeholders of SVG text, draws the result and converts pixels between cairo's
 * format and plain RGBA. The text steps have an order: substitute comes first and leaves names
 * with a colon alone, so that expandEmoji can then find emoji placeholders that only appear once
 * variables are filled in, and rasterise takes the finished text. For each distinct glyph,
 * expandEmoji asks EmojiFont for a data URI, which is drawn, cropped, PNG-encoded and cached
 * there. Failures in these steps leave as std::runtime_error, with the library's own message where
 * it gives one.
 */
#include "svg_raster.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace svgart {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

constexpr const char* kOpen = "{{";
constexpr const char* kClose = "}}";
constexpr const char* kEmoji = "emoji:";

}  // namespace

// Chains of values resolve one level per pass, and the text is returned by the first pass that
// replaces nothing. With a = "{{b}}" and b = "x", pass one gives "{{b}}", pass two "x", and pass
// three returns it. The last pass has to be such an idle one, so seven levels are the deepest that
// succeed.
std::string substitute(const std::string& text, const Vars& vars) {
    std::string cur = text;
    // Each pass replaces what the last one brought in; a few passes cover
    // every palette reference, more means values that name each other.
    for (int pass = 0; pass < 8; pass++) {
        std::string out;
        out.reserve(cur.size());
        bool replaced = false;
        std::size_t at = 0;
        while (true) {
            std::size_t open = cur.find(kOpen, at);
            if (open == std::string::npos) break;
            std::size_t close = cur.find(kClose, open + 2);
            if (close == std::string::npos) break;
            // The innermost placeholder: a "{{" after this one starts again.
            std::size_t inner = cur.rfind(kOpen, close);
            // For "{{emoji:{{x}}}}" the first "}}" belongs to x, so the text up to the inner "{{"
            // is copied as it stands. The outer placeholder is complete only in the next pass,
            // once x has its value.
            if (inner != open) {
                out.append(cur, at, inner - at);
                at = inner;
                open = inner;
            }
            std::string name = cur.substr(open + 2, close - open - 2);
            out.append(cur, at, open - at);
            // A name with a colon is copied through and does not count as a replacement, otherwise
            // an emoji placeholder would keep the passes going until the error below.
            if (name.find(':') != std::string::npos) {
                out.append(cur, open, close + 2 - open);
            } else {
                auto it = vars.find(name);
                if (it == vars.end()) fail("no value for {{" + name + "}}");
                out += it->second;
                replaced = true;
            }
            at = close + 2;
        }
        out.append(cur, at, std::string::npos);
        if (!replaced) return out;
        cur = std::move(out);
    }
    fail("variables that keep naming each other");
}

std::vector<std::string> emojiNames(const std::string& text) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const std::string open = std::string(kOpen) + kEmoji;
    // The order is that of first appearance; the set only filters repeats, since iterating it
    // would sort the glyphs. An opening without a "}}" after it ends the search and is not
    // reported.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        std::size_t close = text.find(kClose, at);
        if (close == std::string::npos) break;
        std::string glyph = text.substr(at + open.size(), close - at - open.size());
        if (seen.insert(glyph).second) out.push_back(glyph);
    }
    return out;
}

// Cairo's ARGB32 holds native-endian 32-bit words with colour already multiplied by alpha, so the
// straight RGBA bytes are converted and packed by shifts, not copied.
std::string encodePng(const Pixels& p) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.height; y++) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < p.width; x++) {
            const std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
            const std::uint32_t a = q[3];
            // Scales a channel by alpha, rounding to nearest: 200 at alpha 128 is (25600 + 127) /
            // 255 = 100.
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm(q[0]) << 16) | (pm(q[1]) << 8) | pm(q[2]);
        }
    }
    // Cairo has to be told that its pixels were written directly, or it may use stale contents.
    cairo_surface_mark_dirty(s);
    std::string out;
    // Cairo hands over the PNG in pieces; the lambda captures nothing so that it converts to a C
    // callback, and reaches the output string through the closure pointer.
    auto write = [](void* closure, const unsigned char* bytes, unsigned int n) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), n);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_status_t st = cairo_surface_write_to_png_stream(s, write, &out);
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) fail(std::string("cannot encode a glyph: ") + cairo_status_to_string(st));
    return out;
}

// --- the emoji font --------------------------------------------------------

struct EmojiFont::Impl {
    // Opened by the constructor and closed by the destructor; null only while construction has not
    // succeeded.
    TTF_Font* font = nullptr;
    // Finished URIs by glyph text. Nodes of a std::map do not move, which lets dataUri hand out
    // references that outlive later insertions.
    std::map<std::string, std::string> uris;
};

// SDL_ttf has to be initialised before this runs, because nothing here calls TTF_Init.
EmojiFont::EmojiFont() : impl_(std::make_unique<Impl>()) {
    FcConfig* fc = FcInitLoadConfigAndFonts();
    if (!fc) fail("fontconfig did not start");
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Color Emoji"));
    FcConfigSubstitute(fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(fc, pat, &result);
    FcPatternDestroy(pat);
    std::string path;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    // Fontconfig answers with the nearest font when the wanted one is absent, so a match alone
    // proves nothing; the family name is compared as well, and path stays empty if it differs.
    if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(family)) == "Noto Color Emoji")
        path = reinterpret_cast<const char*>(file);
    // The file and family pointers belong to this pattern; path has its own copy by now.
    if (found) FcPatternDestroy(found);
    FcConfigDestroy(fc);
    if (path.empty()) fail("the colour emoji font is missing (install fonts-noto-color-emoji)");
    // The font holds bitmaps of one size (109 pixels); that size draws them
    // unscaled, and the picture that places a glyph scales it.
    impl_->font = TTF_OpenFont(path.c_str(), 109);
    if (!impl_->font) fail("cannot open " + path + ": " + TTF_GetError());
}

EmojiFont::~EmojiFont() {
    if (impl_->font) TTF_CloseFont(impl_->font);
}

Pixels EmojiFont::render(const std::string& glyph) {
    SDL_Surface* raw = TTF_RenderUTF8_Blended(impl_->font, glyph.c_str(), SDL_Color{0, 0, 0, 255});
    if (!raw) fail("cannot draw the glyph \"" + glyph + "\": " + TTF_GetError());
    // RGBA32 means the bytes lie as R, G, B, A in memory on either endianness, which the alpha
    // test and the row copy below depend on.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    if (!s) fail(std::string("cannot convert a glyph: ") + SDL_GetError());
    // The box starts inside out, so the first inked pixel sets all four sides and x1 stays -1 when
    // there is none. Ink is alpha above 8; fainter pixels do not widen the box but are kept if
    // they fall inside it.
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    auto at = [s](int x, int y) { return static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4; };
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            if (at(x, y)[3] > 8) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) {
        SDL_FreeSurface(s);
        fail("the emoji font draws nothing for \"" + glyph + "\"");
    }
    Pixels p;
    // Both edges are inclusive: ink in columns 10 to 19 gives a width of 10.
    p.width = x1 - x0 + 1;
    p.height = y1 - y0 + 1;
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    // Copied row by row because the surface's pitch may include padding, which Pixels does not
    // have.
    for (int y = 0; y < p.height; y++)
        std::copy_n(at(x0, y0 + y), p.width * 4, &p.rgba[static_cast<std::size_t>(y) * p.width * 4]);
    SDL_FreeSurface(s);
    return p;
}

// The reference stays valid as long as this EmojiFont lives.
const std::string& EmojiFont::dataUri(const std::string& glyph) {
    auto it = impl_->uris.find(glyph);
    if (it != impl_->uris.end()) return it->second;
    std::string png = encodePng(render(glyph));
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    std::string uri = std::string("data:image/png;base64,") + b64;
    g_free(b64);
    return impl_->uris[glyph] = std::move(uri);
}

std::string expandEmoji(const std::string& text, EmojiFont& font) {
    std::string out = text;
    for (const std::string& glyph : emojiNames(text)) {
        const std::string token = std::string(kOpen) + kEmoji + glyph + kClose;
        const std::string& uri = font.dataUri(glyph);
        // The search resumes after the inserted URI, so the long base64 text is not scanned again.
        for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + uri.size()))
            out.replace(at, token.size(), uri);
    }
    return out;
}

// --- rasterising -----------------------------------------------------------

Pixels rasterise(const std::string& svg, int width, int height) {
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &err);
    if (!h) {
        std::string why = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        fail("the SVG does not parse: " + why);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    // The surface's full size is the viewport, so the document's own width and height do not
    // decide the output size.
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    gboolean ok = rsvg_handle_render_document(h, cr, &viewport, &err);
    cairo_destroy(cr);
    // Released before the result is checked, so both outcomes share this; the surface is still
    // needed for reading the pixels.
    g_object_unref(h);
    if (!ok) {
        std::string why = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        cairo_surface_destroy(s);
        fail("the SVG does not draw: " + why);
    }
    cairo_surface_flush(s);
    Pixels p;
    p.width = width;
    p.height = height;
    p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; y++) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; x++) {
            const std::uint32_t v = row[x];
            const std::uint32_t a = v >> 24;
            std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // Undoes the premultiplication with rounding: 100 at alpha 128 becomes (25500 + 64) /
            // 128 = 199. Alpha 0 has no colour to recover and would divide by zero, so it gives 0.
            auto un = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            q[0] = un((v >> 16) & 0xFF);
            q[1] = un((v >> 8) & 0xFF);
            q[2] = un(v & 0xFF);
            q[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(s);
    return p;
}

std::string fingerprint(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    // Bytes are taken as unsigned so that UTF-8 bytes above 127 do not sign-extend into the upper
    // bits, which would make the result depend on the platform's char.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen digits and the terminator; leading zeros are kept, so the result has a fixed length.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace svgart
