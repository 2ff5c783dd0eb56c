/*
 * Checks digests, Base64, hex text, random data and UUIDs. Digests are compared with known
 * vectors, and Base64 runs both ways over one table, with malformed text expected to decode to an
 * empty string. Random output has no fixed value to compare with, so the tests look at its size,
 * form and distribution, and expect two draws to differ.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "platform/crypto.h"

namespace c = pf::crypto;

namespace {

TEST(CryptoTest, DigestsMatchKnownVectors) {
    struct Case { std::string input, sha1, sha256; };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c::sha1Hex(k.input), k.sha1) << k.input;
        EXPECT_EQ(c::sha256Hex(k.input), k.sha256) << k.input;
    }
    // Bytes after a NUL count.
    EXPECT_NE(c::sha1Hex(std::string("a\0b", 3)), c::sha1Hex("a"));
}

TEST(CryptoTest, Base64EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(c::base64Encode(plain), encoded);
        EXPECT_EQ(c::base64Decode(encoded), plain) << encoded;
    }
    // Holds 769 bytes: each value three times, and value 0 once more. As 256 leaves 1 when divided
    // by 3, each value meets all three positions of a Base64 group, and the single byte left over
    // forces padding.
    std::string all;
    for (int i = 0; i < 256 * 3 + 1; ++i) all.push_back(static_cast<char>(i));
    const std::string text = c::base64Encode(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);  // one line, however long
    EXPECT_EQ(c::base64Decode(text), all);
}

TEST(CryptoTest, Base64DecodeRejectsMalformedText) {
    // The rejected forms are lengths that are no multiple of four, misplaced or excess padding,
    // data after padding, foreign characters and whitespace. The empty result equals that of
    // decoding "", so a caller can't tell the two apart by the result alone.
    for (const char* bad : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zm=v", "=Zg=", "Zg==Zg==",
                            "Zm9v!A==", " Zg==", "Zm9v\n", "Zm9v Zg=="}) {
        EXPECT_EQ(c::base64Decode(bad), "") << bad;
    }
}

TEST(CryptoTest, RandomBytesHaveTheSizeAsked) {
    EXPECT_EQ(c::randomBytes(0).size(), 0u);
    EXPECT_EQ(c::randomBytes(33).size(), 33u);
    EXPECT_NE(c::randomBytes(16), c::randomBytes(16));
}

TEST(CryptoTest, RandomTextDrawsEveryCharacterOfTheAlphabetEvenly) {
    EXPECT_EQ(c::randomText(5, ""), "");
    EXPECT_EQ(c::randomText(4, "x"), "xxxx");
    const std::string alphabet = "abc";
    const std::string text = c::randomText(30000, alphabet);
    ASSERT_EQ(text.size(), 30000u);
    std::map<char, int> counts;
    for (char ch : text) counts[ch]++;
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [ch, n] : counts) {
        EXPECT_NE(alphabet.find(ch), std::string::npos);
        // With 30000 draws at a chance of 1/3 the standard deviation is about 82, so a margin of
        // 600 is over seven deviations and a fair generator practically never fails.
        EXPECT_GT(n, 9400) << ch;  // about 10000 each; far outside is a bias
        EXPECT_LT(n, 10600) << ch;
    }
}

}  // namespace

TEST(Crypto, HexAndUuidForms) {
    EXPECT_EQ(pf::crypto::toHex(std::string("\x00\x7f\xff\x10", 4)), "007fff10");
    EXPECT_EQ(pf::crypto::toHex(""), "");
    for (bool upper : {false, true}) {
        const std::string id = pf::crypto::randomUuid(upper);
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
        EXPECT_EQ(id[14], '4');  // version 4
        EXPECT_NE(std::string("89abAB").find(id[19]), std::string::npos);  // the RFC 4122 variant
        for (char c : id) {
            if (c == '-') continue;
            // std::isxdigit and its kin are undefined for negative values, which a plain char may
            // hold.
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(std::isxdigit(u) && (upper ? !std::islower(u) : !std::isupper(u))) << id;
        }
    }
    EXPECT_NE(pf::crypto::randomUuid(), pf::crypto::randomUuid());
}
