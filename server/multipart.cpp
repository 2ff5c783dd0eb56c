/*
 * Reads and writes multipart/form-data bodies. A caller first takes the boundary from the content
 * type with boundaryOf, then hands it to parse together with the body. parse walks the body with a
 * single position that moves from delimiter to delimiter, and uses the same parameter reader for
 * Content-Disposition that boundaryOf uses for the content type. build produces the matching
 * layout, preamble included. Nothing is kept between calls.
 */
#include "multipart.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace gameserver {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// Strips spaces and tabs only, not line breaks. The result points into the caller's text and must
// not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Parameters of a header value "type; a=b; c="d"", keys lowercased.
// Returns false on an unterminated quoted value.
bool parseParameters(std::string_view value, std::string& type,
                     std::map<std::string, std::string>& params) {
    // Without a semicolon this is npos; substr then takes the whole value as the type and the loop
    // below does not run.
    std::size_t semicolon = value.find(';');
    type = lower(trim(value.substr(0, semicolon)));
    std::size_t pos = semicolon == std::string_view::npos ? value.size() : semicolon + 1;
    while (pos < value.size()) {
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t' || value[pos] == ';')) ++pos;
        if (pos >= value.size()) break;
        // An '=' beyond the next ';' belongs to a later parameter. In "form-data; x; name=a", the
        // search from "x" finds the ';' first, so "x" is skipped and "name" is read on the next
        // round.
        std::size_t eq = value.find('=', pos);
        std::size_t nextSemi = value.find(';', pos);
        if (eq == std::string_view::npos || (nextSemi != std::string_view::npos && nextSemi < eq)) {
            // A bare word without a value: skip it.
            pos = nextSemi == std::string_view::npos ? value.size() : nextSemi + 1;
            continue;
        }
        std::string key = lower(trim(value.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
        std::string parsed;
        if (pos < value.size() && value[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < value.size()) {
                char c = value[pos++];
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value and a ';' inside quotes does not split it.
                if (c == '\\' && pos < value.size()) {
                    parsed.push_back(value[pos++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    parsed.push_back(c);
                }
            }
            if (!closed) return false;
        } else {
            std::size_t end = value.find(';', pos);
            if (end == std::string_view::npos) end = value.size();
            parsed = std::string(trim(value.substr(pos, end - pos)));
            pos = end;
        }
        // A repeated key keeps its last value.
        params[key] = parsed;
    }
    return true;
}

}  // namespace

// Type and parameter name match in any letter case, but the boundary itself keeps its case, since
// parse compares it byte for byte.
std::optional<std::string> Multipart::boundaryOf(std::string_view contentType) {
    std::string type;
    std::map<std::string, std::string> params;
    if (!parseParameters(contentType, type, params)) return std::nullopt;
    if (type != "multipart/form-data") return std::nullopt;
    auto it = params.find("boundary");
    // RFC 2046 limits a boundary to 70 characters; be a little generous.
    if (it == params.end() || it->second.empty() || it->second.size() > 200) return std::nullopt;
    return it->second;
}

MultipartResult Multipart::parse(std::string_view body, std::string_view boundary) {
    MultipartResult result;
    // Drops the fields read so far, so a refused body never hands out part of its content.
    auto fail = [&result](std::string error) {
        result.ok = false;
        result.fields.clear();
        result.error = std::move(error);
        return result;
    };
    if (boundary.empty()) return fail("empty boundary");

    const std::string dash = "--" + std::string(boundary);
    // The CRLF before the dashes counts as part of the delimiter, not of the field. A value that
    // itself ends in CRLF therefore keeps it.
    const std::string delimiter = std::string(kCrlf) + dash;  // every delimiter after the first

    // The first delimiter opens the body or follows the preamble's last CRLF.
    std::size_t pos;
    if (body.substr(0, dash.size()) == dash) {
        pos = dash.size();
    } else {
        // With boundary "b" and the client's preamble, the body starts CRLF CRLF "--b". The
        // delimiter is 5 bytes long and is found at 2, so pos becomes 7.
        std::size_t found = body.find(delimiter);
        if (found == std::string_view::npos) return fail("no boundary in body");
        pos = found + delimiter.size();
    }

    // On each round pos stands just after a delimiter and is at most body.size(), which substr
    // needs in order not to throw.
    while (true) {
        if (body.substr(pos, 2) == "--") {
            result.ok = true;  // closing delimiter; anything after it is epilogue
            return result;
        }
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        // Also refuses a longer boundary that merely starts with this one: for "b", the line
        // "--bc" leaves "c" where the CRLF must be. At the end of the body substr gives a shorter
        // view, which fails the comparison too.
        if (body.substr(pos, 2) != kCrlf) return fail("bad delimiter line");
        pos += 2;

        // Part headers, up to the empty line.
        std::string_view headers;
        // A part without header lines gets this far but is refused below for lack of a name.
        if (body.substr(pos, 2) == kCrlf) {
            pos += 2;
        } else {
            std::size_t end = body.find("\r\n\r\n", pos);
            if (end == std::string_view::npos) return fail("part headers cut short");
            headers = body.substr(pos, end - pos);
            pos = end + 4;
        }

        std::optional<std::string> name;
        std::size_t linePos = 0;
        while (linePos < headers.size()) {
            std::size_t lineEnd = headers.find(kCrlf, linePos);
            if (lineEnd == std::string_view::npos) lineEnd = headers.size();
            std::string_view line = headers.substr(linePos, lineEnd - linePos);
            // May point past the end after the last line; it is only compared with the size before
            // being used again.
            linePos = lineEnd + 2;
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return fail("bad part header");
            // Other headers are ignored, though they still need a colon.
            if (lower(trim(line.substr(0, colon))) != "content-disposition") continue;
            std::string type;
            std::map<std::string, std::string> params;
            if (!parseParameters(line.substr(colon + 1), type, params)) {
                return fail("bad Content-Disposition");
            }
            if (type != "form-data") return fail("part is not form-data");
            auto it = params.find("name");
            if (it == params.end()) return fail("part without a name");
            name = it->second;
        }
        if (!name) return fail("part without Content-Disposition");

        // For an empty value the delimiter starts right at pos and the field becomes "". Only the
        // full delimiter ends a value, so lone line breaks or dashes stay in it.
        std::size_t next = body.find(delimiter, pos);
        if (next == std::string_view::npos) return fail("body cut short");
        result.fields[*name] = std::string(body.substr(pos, next - pos));
        pos = next + delimiter.size();
    }
}

// The boundary must be one that no value contains after a CRLF and two dashes, or parse would
// split the value there.
std::string Multipart::build(const std::string& boundary,
                             const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body = "\r\n\r\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + fields[i].first + "\"\r\n\r\n";
        body += fields[i].second;
        // The last part gets its CRLF from the closing delimiter instead. With no fields the body
        // still parses, to an empty map.
        if (i + 1 < fields.size()) body += "\r\n";
    }
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

}  // namespace gameserver
