/*
 * Collects form elements in order and serialises them into one multipart body, with headers that
 * describe it. Adding only stores; getBody() does the work, reading files and measuring the
 * result, and getHeaders() refuses to answer until that has happened once. The boundary is fixed
 * at construction unless replaced, and it has to be the same in the separators and in the
 * Content-Type header, so a replacement belongs before getBody().
 */
#include "Module/qnetwork/MultipartFormData.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Module/AssertionError.h"
#include "Module/vxutil/vxutil.h"
#include "platform/crypto.h"
#include "platform/runtime.h"

namespace game {

namespace {

const std::string kCrlf = "\r\n";

std::string valueText(const json& value) { return value.is_null() ? "" : vxutil::tostring(value); }

// The text with every CR LF pair taken out, in one pass from the left.
std::string dropCrlfPairs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass does not look again at what it has joined: CR CR LF LF loses its middle pair
        // and leaves a CR LF behind.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Binary mode keeps the bytes as they are on disk. A stream that failed to open is at its end at
// once, which gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

MultipartFormData::MultipartFormData(const pf::Runtime& runtime) : boundary(makeBoundary(runtime)) {
    headers["MIME-Version"] = "1.0";
}

std::string MultipartFormData::makeBoundary(const pf::Runtime& runtime) {
    return boundaryFor(&runtime, runtime.epochSeconds(), runtime.processorTime());
}

std::string MultipartFormData::boundaryFor(const void* runObject, double epochSeconds,
                                           double processorSeconds) {
    char object[64];
    std::snprintf(object, sizeof object, "table: %p", runObject);
    const std::string seed = "MultipartFormData" + std::string(object) +
                             vxutil::tostring(std::floor(epochSeconds)) + vxutil::tostring(processorSeconds);
    // 5 characters and 40 hex digits make 45, within the 70 that a multipart boundary may have.
    // Equal inputs give an equal boundary.
    return "MPFD-" + pf::crypto::sha1Hex(seed);
}

std::string MultipartFormData::normaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out.push_back(c);
            continue;
        }
        // CR LF and LF CR are one break; CR CR and LF LF are two.
        const char other = c == '\r' ? '\n' : '\r';
        // Skips the second half of a mixed pair only, so LF CR LF is one break followed by a lone
        // LF, two in all.
        if (i + 1 < text.size() && text[i + 1] == other) ++i;
        out += kCrlf;
    }
    return out;
}

// getBody() compares intent with "file" only; any other text is written as a plain field.
void MultipartFormData::add(const std::string& intent, const std::string& name, const json& value) {
    Element e;
    e.intent = intent;
    e.name = name;
    e.value = value;
    elements.push_back(std::move(e));
}

void MultipartFormData::addFile(const std::string& name, const std::string& path,
                                const std::string& mimetype, const std::string& filename) {
    Element e;
    e.intent = "file";
    e.name = name;
    e.path = path;
    e.mimetype = mimetype;
    e.filename = filename;
    e.encoding = "binary";
    elements.push_back(std::move(e));
}

std::string MultipartFormData::getBody() {
    std::string body;
    // Text goes through piece() so that breaks inside names and values are normalised along with
    // the layout's own.
    auto piece = [&body](std::string_view text) { body += normaliseLineBreaks(text); };

    piece(kCrlf + kCrlf);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        const bool last = i + 1 == elements.size();
        piece("--" + boundary + kCrlf);
        if (e.intent == "file") {
            piece("Content-Disposition: form-data; name=\"" + e.name + "\"; filename=\"" + e.filename +
                  "\"" + kCrlf);
            piece("Content-Type: " + e.mimetype + kCrlf);
            piece("Content-Transfer-Encoding: " + e.encoding + kCrlf + (last ? "" : kCrlf));
            // Appended directly, since normalising would alter any CR or LF byte in the file's
            // content.
            body += fileBytes(e.path);
        } else {
            piece("Content-Disposition: form-data; name=\"" + e.name + "\"" + kCrlf + kCrlf);
            if (last) {
                // Pairs are dropped before normalising, so a lone break survives as CR LF: "a", CR
                // LF, "b", LF, "c" ends up as "ab", CR LF, "c".
                piece(dropCrlfPairs(valueText(e.value)));
            } else {
                piece(valueText(e.value));
                piece(kCrlf);
            }
        }
    }
    // The leading break here closes the last value, which is why the last field adds none itself.
    // With no elements and a 45-character boundary the whole body is 4 + 53 = 57 bytes.
    piece(kCrlf + "--" + boundary + "--" + kCrlf);

    headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    // Set last because the length counts the finished body, file bytes included. Both assignments
    // replace values given earlier through addHeader().
    headers["Content-Length"] = std::to_string(body.size());
    // Stays true from here on. Elements added later are not reflected in the headers until
    // getBody() runs again, which it can, as the elements are kept.
    built_ = true;
    return body;
}

const std::map<std::string, std::string>& MultipartFormData::getHeaders() const {
    gameAssert(built_, "assertion failed!");
    return headers;
}

std::string MultipartFormData::toString() const {
    return "MultipartFormData: boundary=" + boundary + ", " + std::to_string(elements.size()) +
           " elements";
}

}  // namespace game
