// The server's own multipart/form-data parser, on bodies laid out as the
// game client writes them and on damaged ones.
#include <gtest/gtest.h>

#include "multipart.h"

using gameserver::Multipart;

namespace {

// The bare boundary, as parse() takes it. On the wire each delimiter puts "--" in front, and the
// closing one adds "--" behind as well.
const std::string B = "MPFD-5f3a";
const std::string kCrlf = "\r\n";

// Ends right after the value, with no CRLF. The CRLF before the next delimiter belongs to that
// delimiter, so the caller adds it; added here, it would be doubled. The name goes in unescaped,
// so it must not hold a quote.
std::string part(const std::string& name, const std::string& value) {
    return "--" + B + kCrlf + "Content-Disposition: form-data; name=\"" + name + "\"" + kCrlf + kCrlf + value;
}

// The client's layout: CRLF CRLF, the parts joined by CRLF, CRLF "--B--" CRLF.
std::string clientBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body = kCrlf + kCrlf;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        body += part(fields[i].first, fields[i].second);
        // Only between parts, since the return line supplies the CRLF after the last one. With no
        // fields the result is three CRLFs and the close, the same body the "no fields at all"
        // case below spells out by hand.
        if (i + 1 < fields.size()) body += kCrlf;
    }
    return body + kCrlf + "--" + B + "--" + kCrlf;
}

TEST(Multipart, ReadsTheClientLayoutWithItsPreamble) {
    auto result = Multipart::parse(clientBody({{"platform", "Android"}, {"ver", "1"}}), B);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.fields, (gameserver::FormFields{{"platform", "Android"}, {"ver", "1"}}));
    // Builder and parser agree on the layout.
    EXPECT_EQ(Multipart::build(B, {{"platform", "Android"}, {"ver", "1"}}),
              clientBody({{"platform", "Android"}, {"ver", "1"}}));
}

TEST(Multipart, KeepsValuesByteForByte) {
    // The value holds CRLF "--MPFD", the first characters of a real delimiter, so a parser that
    // cuts at any CRLF "--" would lose the rest. It also ends in CRLF: two then stand before the
    // next delimiter, and only the second may be taken off.
    const std::string tricky = "line one\r\nline two\r\n--" + B.substr(0, 4) + " not a boundary\r\n";
    auto result = Multipart::parse(
        clientBody({{"message", tricky}, {"empty", ""}, {"utf8", "チケット"}, {"last", "a\r\nb"}}), B);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.fields["message"], tricky);
    EXPECT_EQ(result.fields["empty"], "");
    EXPECT_EQ(result.fields["utf8"], "チケット");
    EXPECT_EQ(result.fields["last"], "a\r\nb");
}

TEST(Multipart, AcceptsOtherwiseWellFormedVariants) {
    struct Case {
        const char* what;
        std::string body;
        gameserver::FormFields expected;
    };
    // The first body starts with the delimiter itself, without a CRLF before it. The header case
    // also has an unquoted name, and a filename that must not disturb the field.
    const std::vector<Case> cases = {
        {"no preamble", part("a", "1") + kCrlf + "--" + B + "--", {{"a", "1"}}},
        {"no fields at all", kCrlf + kCrlf + kCrlf + "--" + B + "--" + kCrlf, {}},
        {"extra part headers and lower-case names",
         kCrlf + "--" + B + kCrlf + "content-type: text/plain" + kCrlf +
             "content-disposition: form-data; name=x; filename=\"f.txt\"" + kCrlf + kCrlf + "v" + kCrlf + "--" + B +
             "--",
         {{"x", "v"}}},
        {"epilogue after the close", clientBody({{"a", "1"}}) + "trailing words", {{"a", "1"}}},
        {"a repeated name keeps the last", clientBody({{"a", "1"}, {"a", "2"}}), {{"a", "2"}}},
    };
    for (const auto& c : cases) {
        auto result = Multipart::parse(c.body, B);
        EXPECT_TRUE(result.ok) << c.what << ": " << result.error;
        EXPECT_EQ(result.fields, c.expected) << c.what;
    }
}

TEST(Multipart, RefusesDamagedBodies) {
    // The body the "cut" case is made from. Its first "2" must be the value of b, so neither the
    // boundary nor the names may contain that digit. Cut just after it, the body has all its
    // values but no closing delimiter.
    const std::string good = clientBody({{"a", "1"}, {"b", "2"}});
    struct Case {
        const char* what;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no boundary anywhere", "just some text"},
        {"cut inside a value", good.substr(0, good.find("2") + 1)},
        {"cut inside part headers", kCrlf + kCrlf + "--" + B + kCrlf + "Content-Disposition: form-da"},
        {"no closing delimiter", kCrlf + kCrlf + part("a", "1")},
        {"part without a name", kCrlf + "--" + B + kCrlf + "Content-Disposition: form-data" + kCrlf + kCrlf + "1" +
                                    kCrlf + "--" + B + "--"},
        {"part without Content-Disposition",
         kCrlf + "--" + B + kCrlf + "Content-Type: text/plain" + kCrlf + kCrlf + "1" + kCrlf + "--" + B + "--"},
        {"not form-data", kCrlf + "--" + B + kCrlf + "Content-Disposition: attachment; name=\"a\"" + kCrlf + kCrlf +
                              "1" + kCrlf + "--" + B + "--"},
        {"unterminated quoted name", kCrlf + "--" + B + kCrlf + "Content-Disposition: form-data; name=\"a" + kCrlf +
                                         kCrlf + "1" + kCrlf + "--" + B + "--"},
        {"header line without a colon",
         kCrlf + "--" + B + kCrlf + "garbage" + kCrlf + kCrlf + "1" + kCrlf + "--" + B + "--"},
        {"junk after a delimiter", kCrlf + "--" + B + "xyz" + kCrlf + "Content-Disposition: form-data; name=\"a\"" +
                                       kCrlf + kCrlf + "1" + kCrlf + "--" + B + "--"},
    };
    for (const auto& c : cases) {
        auto result = Multipart::parse(c.body, B);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        // No partial result: in the cut body field a is complete, yet it must not be handed out
        // along with the error.
        EXPECT_TRUE(result.fields.empty()) << c.what;
    }
    // The same body is well formed under B, so only the boundary argument can make it fail.
    EXPECT_FALSE(Multipart::parse(good, "other-boundary").ok);
}

TEST(Multipart, TakesTheBoundaryFromTheContentType) {
    EXPECT_EQ(Multipart::boundaryOf("multipart/form-data; boundary=MPFD-abc"), "MPFD-abc");
    // The media type is matched without regard to case, and a semicolon inside quotes is part of
    // the value. Splitting at each semicolon would end this boundary after b.
    EXPECT_EQ(Multipart::boundaryOf("Multipart/Form-Data;boundary=\"a b;c\""), "a b;c");
    EXPECT_EQ(Multipart::boundaryOf("multipart/form-data; charset=utf-8; boundary=x1"), "x1");
    // Each of these must give no value rather than an empty string. Two carry a usable boundary
    // under the wrong media type, one has an empty boundary and one never closes its quote.
    for (const char* refused : {"", "text/plain", "application/x-www-form-urlencoded; boundary=x",
                                "multipart/form-data", "multipart/form-data; boundary=", "multipart/mixed; boundary=x",
                                "multipart/form-data; boundary=\"open"}) {
        EXPECT_FALSE(Multipart::boundaryOf(refused).has_value()) << refused;
    }
}

}  // namespace
