/*
 * Builds small HTML pages as strings and maps asset requests to files and content types. The page
 * builders share one style block and pass caller text through htmlEscape, with urlEncode applied
 * first where it becomes part of a link. For assets, resolveAsset turns a relative name into a
 * checked path, and contentTypeFor picks the type from that path's extension. The functions keep
 * no changing state, so they can be called in any order.
 */
#include "pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace gameserver::pages {
namespace {

// The full height on html and body is needed for the box's own 100% to fill the view. border-box
// counts padding and border within that height, so the ad page's border adds no scroll bar.
const char* const kStyle =
    "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
    "<style>html,body{margin:0;height:100%;font-family:sans-serif}"
    ".box{box-sizing:border-box;height:100%;display:flex;align-items:center;justify-content:center;"
    "flex-direction:column;text-align:center;padding:12px}</style>";

// A colour per slot name, so neighbouring ad boxes are told apart at a glance.
std::string colourFor(std::string_view slot) {
    static const std::array<const char*, 6> colours = {"#f4b942", "#6cc4a1", "#7fa7e6",
                                                       "#e67f9c", "#b08be6", "#9ccc65"};
    // Depends on the name alone, so a slot keeps its colour between requests. "a" is 97, and 97 %
    // 6 = 1 picks "#6cc4a1". Overflow just wraps, as the type is unsigned.
    std::size_t hash = 0;
    for (unsigned char c : slot) hash = hash * 31 + c;
    return colours[hash % colours.size()];
}

}  // namespace

// Works one character at a time, so an '&' it has written is not escaped again. Both kinds of
// quote are replaced, which makes the result fit for attribute values as well as text.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string urlEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Encodes bytes, not characters: "カ" is E3 82 AB in UTF-8 and becomes "%E3%82%AB". Unsigned
    // char keeps the shift below within the 16 digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

std::string schemePage() {
    return std::string("<!DOCTYPE html><html><head>") + kStyle +
           "<title>Pimloria</title></head><body><div class=\"box\" style=\"background:#fde9c9\">"
           "<h1>Pimloria</h1><p>カードを集めて遊ぼう！</p></div></body></html>";
}

std::string linePage(std::string_view message) {
    // The message is needed in two forms: percent-encoded inside the link and HTML-escaped as
    // visible text.
    const std::string link = "line://msg/text/" + urlEncode(message);
    return std::string("<!DOCTYPE html><html><head>") + kStyle +
           "<title>LINEで送る</title></head><body><div class=\"box\" style=\"background:#e8f8e8\">"
           "<p id=\"message\">" + htmlEscape(message) + "</p>"
           "<p><a id=\"send\" href=\"" + htmlEscape(link) + "\">LINEで送る</a></p></div></body></html>";
}

bool validSlotName(std::string_view slot) {
    return !slot.empty() && slot.size() <= 64 &&
           std::all_of(slot.begin(), slot.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '-';
           });
}

// Does not check the name with validSlotName; it only escapes it.
std::string adPage(std::string_view slot) {
    const std::string name = htmlEscape(slot);
    return std::string("<!DOCTYPE html><html><head>") + kStyle + "<title>AD " + name +
           "</title></head><body><div class=\"box\" style=\"background:" + colourFor(slot) +
           ";border:4px solid #333\"><strong>AD</strong><span>" + name + "</span></div></body></html>";
}

std::string_view builtinRewardPng() {
    // 1x1 RGBA, one orange pixel.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0xda, 0x63, 0xf8, 0x30, 0xc1, 0xe0, 0x3f, 0x00, 0x06, 0xd4, 0x02, 0xb0, 0xe6, 0x2b,
        0x87, 0xe0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The size is given explicitly because the image contains zero bytes, at which a C string
    // would end. The array is static, so the view stays valid after the return.
    return {reinterpret_cast<const char*>(png), sizeof(png)};
}

std::optional<std::filesystem::path> resolveAsset(const std::filesystem::path& root,
                                                  std::string_view relative) {
    namespace fs = std::filesystem;
    // System calls end a path at a NUL, so a name containing one could open a different file from
    // the one checked here.
    if (root.empty() || relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path rel(relative);
    // Joining an absolute path to the base with '/' would discard the base.
    if (rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel) {
        // Compares whole path components, so a file named "a..b" is still allowed.
        if (part == "..") return std::nullopt;
    }
    std::error_code ec;
    fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // canonical resolves links and needs the file to exist, so a missing file ends here as
    // nothing. The error_code forms report failure without throwing.
    fs::path file = fs::canonical(base / rel, ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Symbolic links are resolved above; the target must still be under the root.
    auto [rootEnd, fileIt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    if (rootEnd != base.end()) return std::nullopt;
    return file;
}

std::string contentTypeFor(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},        {".webp", "image/webp"},     {".svg", "image/svg+xml"},
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css"},         {".js", "text/javascript"},  {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
    };
    // Only the last extension counts, in any letter case: "A.PNG" is image/png, while "a.tar.gz"
    // is looked up as ".gz" and gets the fallback type.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace gameserver::pages
