/*
 * Wraps OpenSSL for hashing, Base64 and random data, with std::string as the container for raw
 * bytes. Digests come back as lower-case hex. UUIDs and random text are built on randomBytes,
 * which throws when the generator fails. Both Base64 functions give an empty string for empty
 * input, and decoding does the same for malformed text, so the result alone does not tell the two
 * apart.
 */
#include "platform/crypto.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pf::crypto {

namespace {

std::string digestHex(const EVP_MD* md, const std::string& data) {
    // Sized for the largest digest OpenSSL offers; length then tells how much was filled, 20 bytes
    // for SHA-1 and 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return toHex(std::string(reinterpret_cast<const char*>(digest), length));
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string sha1Hex(const std::string& data) { return digestHex(EVP_sha1(), data); }

std::string sha256Hex(const std::string& data) { return digestHex(EVP_sha256(), data); }

std::string toHex(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned bytes keep both table indexes within 0 to 15: 0xAB gives 10 and 11, hence "ab".
    for (unsigned char byte : bytes) {
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0f]);
    }
    return out;
}

std::string randomUuid(bool upperCase) {
    std::string b = randomBytes(16);
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string hex = toHex(b);
    std::string out;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        // Positions are counted in hex digits, which yields groups of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        char c = hex[i];
        out.push_back(upperCase && c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

std::string base64Encode(const std::string& data) {
    if (data.empty()) return {};
    // EVP_EncodeBlock writes one line with padding and a terminating NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
    // The count leaves out the NUL, so this drops it: 5 bytes get a buffer of 9 and end as 8
    // characters.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::string base64Decode(const std::string& text) {
    // EVP_DecodeBlock tolerates surrounding blanks and stray padding, so the
    // text is checked here first: whole groups of four, alphabet characters,
    // and at most two '=' only at the very end.
    const std::size_t n = text.size();
    // With at least four characters ensured, the reads of the last two below stay in range.
    if (n == 0 || n % 4 != 0) return {};
    std::size_t padding = 0;
    if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < n - padding; ++i)
        if (!isBase64Char(text[i])) return {};

    // Eight characters with one '=' decode to 6 bytes, of which 5 are kept.
    std::string out(n / 4 * 3, '\0');
    int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(n));
    if (decoded < 0) return {};
    // The decoder counts the padding as zero bytes; drop them.
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return out;
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

std::string randomText(std::size_t count, const std::string& alphabet) {
    // An empty alphabet would make the division below one by zero.
    if (alphabet.empty()) return {};
    const std::uint64_t size = alphabet.size();
    // Values at or above the largest multiple of size are drawn again, so
    // every character is equally likely.
    const std::uint64_t limit = (std::uint64_t{1} << 32) / size * size;
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        // Four bytes are drawn per missing character; rejected values leave a gap that the next
        // round fills.
        const std::string raw = randomBytes(4 * (count - out.size()));
        for (std::size_t i = 0; i + 4 <= raw.size() && out.size() < count; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, raw.data() + i, 4);
            // For an alphabet of 10 the limit is 4294967290, so the top six 32-bit values are
            // rejected.
            if (v < limit) out.push_back(alphabet[v % size]);
        }
    }
    return out;
}

}  // namespace pf::crypto
