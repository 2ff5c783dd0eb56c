// The multipart/form-data body of every post to the game server.
//
//     MultipartFormData form(app.runtime);
//     form.addField("platform", "Android");
//     form.addField("ver", 1);
//     std::string body = form.getBody();      // also sets the two headers
//     const auto& headers = form.getHeaders();
//
// Body layout, with B the boundary and CRLF a carriage return and line feed:
// CRLF CRLF; per element "--" B CRLF, its disposition (and, for a file, its
// type and encoding) lines, an empty line and the value; a CRLF after every
// field but the last; then CRLF "--" B "--" CRLF. Every piece but a file's
// bytes has its line breaks made CRLF; the last field's value first loses
// its CRLF pairs, so the server never reads a trailing break into it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf {
class Runtime;
}

namespace game {

using json = nlohmann::json;

class MultipartFormData {
public:
    // A field ("field": name, value) or a file ("file": name, path,
    // mimetype, filename, encoding "binary").
    struct Element {
        std::string intent;
        std::string name;
        json value;  // a text or number; null is written as the empty text
        std::string path, mimetype, filename, encoding;
    };

    // A builder with a fresh boundary, the "MIME-Version" header and no
    // elements. The runtime gives the clock the boundary is made from.
    explicit MultipartFormData(const pf::Runtime& runtime);

    static constexpr bool isClass = true;
    std::string boundary;
    std::map<std::string, std::string> headers;
    std::vector<Element> elements;

    void addField(const std::string& name, const json& value) { add("field", name, value); }
    void add(const std::string& intent, const std::string& name, const json& value);
    void addElement(Element element) { elements.push_back(std::move(element)); }
    // path is a file path as the file system takes it; its bytes are read
    // when the body is built (an unreadable file gives no bytes).
    void addFile(const std::string& name, const std::string& path, const std::string& mimetype,
                 const std::string& filename);
    void addHeader(const std::string& name, const std::string& value) { headers[name] = value; }
    void setBoundry(const std::string& b) { boundary = b; }

    // Builds the body and sets "Content-Type" (with the boundary) and
    // "Content-Length" (the body's bytes).
    std::string getBody();
    // The headers; AssertionError("assertion failed!") before getBody.
    const std::map<std::string, std::string>& getHeaders() const;
    std::string toString() const;

    // "MPFD-" and the SHA-1 hex of "MultipartFormData", the text form of an
    // object that lives for the run (the runtime), the epoch time in whole
    // seconds and the processor time in seconds.
    static std::string makeBoundary(const pf::Runtime& runtime);
    // The same from its pieces: the run-long object's address, the epoch
    // time (its whole seconds are used) and the processor time.
    static std::string boundaryFor(const void* runObject, double epochSeconds, double processorSeconds);
    // Every line break (CR LF, LF CR, a lone CR or LF) as one CR LF.
    static std::string normaliseLineBreaks(std::string_view text);

private:
    bool built_ = false;
};

}  // namespace game
