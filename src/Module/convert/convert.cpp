/*
 * Reads numbers and records leniently from JSON that was stored or sent by the server. toNumber
 * passes JSON numbers through and gives texts to a strict parser; numberOr and memberNumber build
 * on it, with member filtering out missing, null and false fields. Bad input comes back as
 * nullopt, a fallback, a null pointer or a discarded value, not as an exception.
 */
#include "Module/convert/convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace game::convert {

namespace {

// The range from tab to carriage return also takes in newline, vertical tab and form feed.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether s (no sign, no blanks) is digits [. digits] [e [sign] digits] with
// at least one digit before the exponent.
bool isDecimal(std::string_view s) {
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // fails.
    std::size_t i = 0, digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (expDigits == 0) return false;
    }
    // Anything left over makes the text no number, as in "12px".
    return i == s.size();
}

std::optional<double> parse(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    // The sign is taken off here because from_chars accepts no plus sign. Only one is removed, so
    // "--5" fails later, and "-0x10" gives -16.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double value = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        // from_chars in hex format would also take a fraction or a binary exponent such as "1p3";
        // this check limits the text to whole numbers.
        for (char c : s)
            if (!isHexDigit(c)) return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::hex);
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    } else {
        // Keeps out "inf" and "nan", which from_chars would accept.
        if (!isDecimal(s)) return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
        // A value out of range, such as "1e999", ends here as no number.
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::optional<json> toNumber(const json& value) {
    if (value.is_number()) return value;
    if (!value.is_string()) return std::nullopt;
    auto number = parse(value.get_ref<const std::string&>());
    if (!number) return std::nullopt;
    // Whole values stay whole, so they are written back without a fraction.
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // "1500" and "1.5e3" both become the integer 1500, and "2.5" stays a fraction. Above 2^53 a
    // double no longer holds every whole number, so such values stay doubles.
    if (std::trunc(*number) == *number && std::fabs(*number) <= kExact)
        return json(static_cast<std::int64_t>(*number));
    return json(*number);
}

json numberOr(const json& value, const json& fallback) {
    auto number = toNumber(value);
    return number ? *number : fallback;
}

// The pointer refers into object, so it is valid only while object lives and that member is not
// removed.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !present(*it)) return nullptr;
    return &*it;
}

bool nestedTooDeeply(const std::string& text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    // One flat pass without recursion. With maxDepth 1, "[[1]]" is refused at the second bracket.
    // Brackets inside strings are skipped, and a backslash shields the next character, so an
    // escaped quote does not end the string.
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

json decodeRecord(const std::string& text) {
    // Tested before parsing, so a text nested too deeply never becomes a JSON value.
    if (nestedTooDeeply(text)) return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

std::optional<double> memberNumber(const json& record, const char* key) {
    const json* v = member(record, key);
    if (!v) return std::nullopt;
    std::optional<json> n = toNumber(*v);
    if (!n) return std::nullopt;
    return n->get<double>();
}

double memberNumber(const json& record, const char* key, double fallback) {
    return memberNumber(record, key).value_or(fallback);
}

json numberValue(double value) {
    // The limit converts to 2^63 as a double, and the strict comparison keeps the cast within
    // range. Infinities and NaN stay doubles.
    if (std::isfinite(value) && value == std::floor(value) &&
        std::fabs(value) < static_cast<double>(std::numeric_limits<long long>::max()))
        return static_cast<long long>(value);
    return value;
}

}  // namespace game::convert
