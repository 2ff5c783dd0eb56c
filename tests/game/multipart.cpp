/*
 * Checks, byte by byte, the request body, headers and boundary that MultipartFormData produces.
 * Each test builds a form on the runtime of a TestApp, adds fields or files, and rebuilds the
 * expected body around the boundary read back from the form, since that text changes with the
 * clock. Calls have an order: elements are added first, getBody joins them, and getHeaders works
 * only once a body exists. Line breaks in names and text values are normalised to CR LF, while the
 * bytes of a file are sent as they are.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Module/qnetwork/MultipartFormData.h"
#include "Module/vxutil/vxutil.h"
#include "game_app.h"
#include "platform/crypto.h"
#include "road_support.h"

using game::MultipartFormData;
using testsupport::TestApp;

namespace {

const std::string CRLF = "\r\n";

// The first CRLF ends the header line and the second is the blank line that parts headers from
// content, so callers append the value directly.
std::string disposition(const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name + "\"" + CRLF + CRLF;
}

}  // namespace

TEST(Multipart, WorkedExampleByteForByte) {
    TestApp t;
    MultipartFormData form(t->runtime);
    form.addField("platform", "Android");
    form.addField("ver", 1);
    const std::string B = form.boundary;
    // The body opens with two CRLFs before the first delimiter. Each value is followed by one
    // CRLF, and the number 1 is sent as the text "1".
    const std::string expected = CRLF + CRLF +                                  //
                                 "--" + B + CRLF + disposition("platform") + "Android" + CRLF +  //
                                 "--" + B + CRLF + disposition("ver") + "1" +   //
                                 CRLF + "--" + B + "--" + CRLF;
    const std::string body = form.getBody();
    EXPECT_EQ(body, expected);

    const auto& headers = form.getHeaders();
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers.at("MIME-Version"), "1.0");
    EXPECT_EQ(headers.at("Content-Type"), "multipart/form-data; boundary=" + B);
    // The length covers the whole body, including the two leading CRLFs and the CRLF after the
    // closing delimiter.
    EXPECT_EQ(headers.at("Content-Length"), std::to_string(expected.size()));
}

TEST(Multipart, ValuesAreTextsInTheirTextForm) {
    struct Case {
        game::json value;
        std::string text;
    };
    // Numbers take at most 14 significant digits: 12345678901234 has exactly 14 and stays plain,
    // while 123456789012345 has 15 and turns into 1.2345678901234e+14. A null value is sent as
    // empty text, not as a word, and its part is still present.
    const std::vector<Case> cases = {
        {1, "1"}, {-3, "-3"}, {0.5, "0.5"}, {1e15, "1e+15"}, {123456789012345.0, "1.2345678901234e+14"},
        {12345678901234.0, "12345678901234"}, {"abc", "abc"}, {"", ""}, {true, "true"}, {false, "false"},
        {nullptr, ""},
    };
    TestApp t;
    for (const auto& c : cases) {
        MultipartFormData form(t->runtime);
        form.addField("v", c.value);
        // A second field keeps "v" from being the last one, whose CR LF pairs are treated
        // differently.
        form.addField("end", "x");
        const std::string body = form.getBody();
        // Searching up to the next delimiter pins the end of the value too. Without it, an
        // expected "1" would also be found at the start of "1e+15".
        const std::string part = disposition("v") + c.text + CRLF + "--";
        EXPECT_NE(body.find(part), std::string::npos) << c.value.dump();
    }
}

TEST(Multipart, LineBreaksBecomeCrlfAndTheLastFieldLosesItsPairs) {
    struct Case {
        std::string value, inner, last;  // as sent inside the body, and as the last field
    };
    // Only pairs already present in the value are dropped from a last field. "a\r\nb" becomes
    // "ab", but "a\nb" has no pair of its own, so its lone line feed is still turned into CR LF
    // and stays.
    const std::vector<Case> cases = {
        {"a\nb", "a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb", "ab"},
        {"a\n\rb", "a\r\nb", "a\r\nb"},
        {"a\n\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\r\rb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb", "ab"},
        {"end\n", "end\r\n", "end\r\n"},
        {"end\r\n", "end\r\n", "end"},
        {"plain", "plain", "plain"},
    };
    TestApp t;
    for (const auto& c : cases) {
        MultipartFormData inner(t->runtime);
        inner.addField("v", c.value);
        inner.addField("z", "1");
        const std::string B1 = inner.boundary;
        EXPECT_EQ(inner.getBody(), CRLF + CRLF + "--" + B1 + CRLF + disposition("v") + c.inner + CRLF + "--" + B1 +
                                       CRLF + disposition("z") + "1" + CRLF + "--" + B1 + "--" + CRLF)
            << c.value;

        MultipartFormData last(t->runtime);
        last.addField("v", c.value);
        const std::string B2 = last.boundary;
        EXPECT_EQ(last.getBody(),
                  CRLF + CRLF + "--" + B2 + CRLF + disposition("v") + c.last + CRLF + "--" + B2 + "--" + CRLF)
            << c.value;
    }
}

TEST(Multipart, NormalisesBreaksInEveryPiece) {
    struct Case {
        std::string in, out;
    };
    // Breaks are read from left to right, and a CR and LF next to each other count as one break in
    // either order. So "\n\r\n" is "\n\r" followed by "\n", which gives two breaks, while "\n\n"
    // is two because the characters are equal.
    const std::vector<Case> cases = {
        {"", ""}, {"\n", "\r\n"}, {"\r", "\r\n"}, {"\r\n", "\r\n"}, {"\n\r", "\r\n"},
        {"\n\n", "\r\n\r\n"}, {"\r\r", "\r\n\r\n"}, {"\r\n\n", "\r\n\r\n"}, {"\n\r\n", "\r\n\r\n"},
        {"x\ny\rz", "x\r\ny\r\nz"},
    };
    for (const auto& c : cases) EXPECT_EQ(MultipartFormData::normaliseLineBreaks(c.in), c.out) << c.in;

    // A field name with a line feed is sent with CR LF as well.
    TestApp t;
    MultipartFormData form(t->runtime);
    form.addField("a\nb", "v");
    EXPECT_NE(form.getBody().find("name=\"a\r\nb\""), std::string::npos);
}

TEST(Multipart, EmptyBuilderAndFileElements) {
    TestApp t;
    MultipartFormData empty(t->runtime);
    // Two CRLFs open the body and the third belongs to the closing delimiter, so even a form
    // without elements ends properly.
    EXPECT_EQ(empty.getBody(), CRLF + CRLF + CRLF + "--" + empty.boundary + "--" + CRLF);

    const std::string path = t.path("pic.bin", pf::BaseDir::Temporary);
    // The length 4 is passed explicitly because the content holds a zero byte, at which a plain
    // literal would be cut off. The lone line feed at the end would show up as CR LF if file bytes
    // were normalised.
    testsupport::writeFile(path, std::string("\r\n\0\n", 4));
    MultipartFormData form(t->runtime);
    form.addFile("image", path, "image/png", "pic.png");
    form.addField("uid", "7");
    form.addFile("again", path, "image/png", "b.png");
    const std::string B = form.boundary;
    const std::string fileHead = "Content-Type: image/png" + CRLF + "Content-Transfer-Encoding: binary" + CRLF;
    const std::string bytes("\r\n\0\n", 4);  // sent unchanged
    EXPECT_EQ(form.getBody(),
              CRLF + CRLF +                                                                            //
                  "--" + B + CRLF + "Content-Disposition: form-data; name=\"image\"; filename=\"pic.png\"" + CRLF +
                  fileHead + CRLF + bytes +                                                            //
                  "--" + B + CRLF + disposition("uid") + "7" + CRLF +                                  //
                  "--" + B + CRLF + "Content-Disposition: form-data; name=\"again\"; filename=\"b.png\"" + CRLF +
                  fileHead + bytes +                                                                   //
                  CRLF + "--" + B + "--" + CRLF);
    EXPECT_EQ(form.elements.size(), 3u);
    EXPECT_EQ(form.elements[0].encoding, "binary");
    EXPECT_NE(form.toString().find("3 elements"), std::string::npos);
}

TEST(Multipart, HeadersNeedTheBodyFirst) {
    TestApp t;
    MultipartFormData form(t->runtime);
    form.addField("a", "b");
    // getHeaders sets MIME-Version before it checks for a body, so the failed call leaves exactly
    // that one header behind. The form stays usable: after getBody the same call passes.
    EXPECT_EQ(testsupport::assertionMessage([&] { form.getHeaders(); }), "assertion failed!");
    EXPECT_EQ(form.headers.size(), 1u);
    EXPECT_EQ(form.headers.at("MIME-Version"), "1.0");
    form.getBody();
    EXPECT_EQ(testsupport::assertionMessage([&] { form.getHeaders(); }), "");
}

TEST(Multipart, BoundaryIsTheDigestOfTheRunTheSecondAndTheProcessorTime) {
    int runObject = 0;
    char object[64];
    // The seed contains the object's address as text, so the test has to print it with the same
    // "%p" on the same platform.
    std::snprintf(object, sizeof object, "table: %p", static_cast<const void*>(&runObject));
    struct Case {
        double epoch, cpu;
        std::string seconds, cpuText;
    };
    // The epoch is cut to whole seconds, not rounded: 1700000000.75 gives "1700000000". The
    // processor time keeps its fraction, but a whole number is written without a point, so 2 gives
    // "2".
    const std::vector<Case> cases = {
        {1700000000.75, 0.5, "1700000000", "0.5"},
        {1700000000.0, 0.012345, "1700000000", "0.012345"},
        {1700000001.5, 2, "1700000001", "2"},
    };
    for (const auto& c : cases) {
        const std::string seed = "MultipartFormData" + std::string(object) + c.seconds + c.cpuText;
        EXPECT_EQ(MultipartFormData::boundaryFor(&runObject, c.epoch, c.cpu), "MPFD-" + pf::crypto::sha1Hex(seed));
    }

    // Each builder computes its own from the runtime's clock: a second
    // later the boundary differs.
    TestApp t;
    // A SHA-1 digest has 20 bytes, hence 40 hex digits after the prefix.
    const std::regex shape("MPFD-[0-9a-f]{40}");
    t->runtime.setEpoch(1700000000.25);
    MultipartFormData first(t->runtime);
    EXPECT_TRUE(std::regex_match(first.boundary, shape)) << first.boundary;
    // The clock moves by 1000 ms because only whole seconds enter the seed. From 1700000000.25 a
    // smaller step could stay within the same second.
    t->runtime.advance(1000);
    MultipartFormData later(t->runtime);
    EXPECT_NE(later.boundary, first.boundary);
    EXPECT_TRUE(std::regex_match(later.boundary, shape));
}
