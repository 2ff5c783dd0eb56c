/*
 * Cuts paths, draws random strings and turns JSON values into text. To build its alphabet, random
 * tests each byte value with setMatches, which asks classMatch about a character after "%" and
 * compares the others directly. The class tests use fixed ASCII ranges, so the locale has no
 * effect and bytes from 128 up match only the complements. my_tostring writes the outer level of a
 * list or map itself and leaves the values to tostring.
 */
#include "Module/vxutil/vxutil.h"

#include <array>
#include <cstdio>
#include <vector>

namespace game::vxutil {

namespace {

bool isLower(int c) { return c >= 'a' && c <= 'z'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isAlpha(int c) { return isLower(c) || isUpper(c); }
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isControl(int c) { return c < 32 || c == 127; }
bool isPunct(int c) { return c > 32 && c < 127 && !isAlpha(c) && !isDigit(c); }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether byte c belongs to the class letter k (the capital is the complement).
// Returns nullopt when k is no class letter, so "%k" stands for k itself.
std::optional<bool> classMatch(char k, int c) {
    bool m;
    // Setting bit 0x20 folds a capital onto its small letter, so "D" and "d" share a case; the
    // return below then inverts the result for the capital.
    switch (k | 0x20) {
        case 'a': m = isAlpha(c); break;
        case 'c': m = isControl(c); break;
        case 'd': m = isDigit(c); break;
        case 'l': m = isLower(c); break;
        case 'p': m = isPunct(c); break;
        case 's': m = isSpace(c); break;
        case 'u': m = isUpper(c); break;
        case 'w': m = isAlpha(c) || isDigit(c); break;
        case 'x': m = isHex(c); break;
        default: return std::nullopt;
    }
    return isUpper(static_cast<unsigned char>(k)) ? !m : m;
}

// A byte matches when at least one item of cls does: "%da" takes digits and "a", "%%" takes "%",
// and a single "%" at the end stands for itself. There are no ranges, so "a-z" means just those
// three characters.
bool setMatches(const std::string& cls, int c) {
    for (std::size_t i = 0; i < cls.size(); ++i) {
        if (cls[i] == '%' && i + 1 < cls.size()) {
            char k = cls[++i];
            if (auto m = classMatch(k, c)) {
                if (*m) return true;
            } else if (static_cast<unsigned char>(k) == c) {
                return true;
            }
        } else if (static_cast<unsigned char>(cls[i]) == c) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string basename(const std::string& path) {
    // "img/a.dds" gives "a", and a path ending in "/" gives an empty name.
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dds = ".dds";
    if (name.size() >= dds.size() && name.compare(name.size() - dds.size(), dds.size(), dds) == 0)
        name.erase(name.size() - dds.size());
    return name;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> getPath(const std::string& path, const std::string& separator) {
    // An empty separator would be found at the very end and give back the whole path.
    if (separator.empty()) return std::nullopt;
    const auto at = path.rfind(separator);
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at + separator.size());
}

std::string random(std::mt19937& rng, int count, const std::string& cls) {
    if (cls.empty() || count <= 0) return "";
    std::vector<char> candidates;
    // Each byte is tested once, so repeating a character in cls does not make it likelier. A cls
    // of just "." admits all 256 values, zero included.
    for (int c = 0; c < 256; ++c)
        if (cls == "." || setMatches(cls, c)) candidates.push_back(static_cast<char>(c));
    if (candidates.empty()) return "";
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    std::string out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(candidates[pick(rng)]);
    return out;
}

std::string tostring(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "nil";
        case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case json::value_t::string: return value.get<std::string>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: {
            std::array<char, 64> buf{};
            // With 14 significant digits 3 and 3.0 both give "3", while 100000000000000 gives
            // "1e+14".
            std::snprintf(buf.data(), buf.size(), "%.14g", value.get<double>());
            return buf.data();
        }
        default: return value.dump();
    }
}

std::string my_tostring(const json& value) {
    if (!value.is_object() && !value.is_array()) return tostring(value);
    std::string out = "{";
    bool first = true;
    std::size_t index = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",";
        first = false;
        const std::string key = value.is_object() ? it.key() : std::to_string(++index);
        // List positions count from 1, and nested values come out as JSON text: [5,[6]] gives
        // "{1=5,2=[6]}".
        out += key + "=" + tostring(*it);
    }
    return out + "}";
}

}  // namespace game::vxutil
