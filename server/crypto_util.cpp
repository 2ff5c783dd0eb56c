/*
 * Wraps OpenSSL's random generator, digests and base64 behind C++ strings. Random bytes and
 * digests go through toHex to become text, while randomAlnum maps random bytes to characters
 * itself. A failing generator or HMAC call throws, but malformed base64 gives an empty optional.
 */
#include "crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace gameserver::crypto {
namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xa5 gives "a5".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

void fillRandom(unsigned char* data, std::size_t size) {
    // RAND_bytes returns 1 only on success; throwing on anything else keeps an unfilled buffer
    // from being used as randomness.
    if (RAND_bytes(data, static_cast<int>(size)) != 1) {
        throw std::runtime_error("the random generator failed");
    }
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    fillRandom(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

std::string randomAlnum(std::size_t length) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kAlphabetSize = sizeof(alphabet) - 1;  // 62
    // Bytes 0 to 247 give each of the 62 characters exactly four chances; 248 to 255 would give A
    // to H a fifth.
    constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;    // 248: reject above to stay uniform
    std::string out;
    out.reserve(length);
    unsigned char buffer[64];
    while (out.size() < length) {
        fillRandom(buffer, sizeof(buffer));
        for (unsigned char byte : buffer) {
            if (byte < kLimit && out.size() < length) out.push_back(alphabet[byte % kAlphabetSize]);
        }
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return toHex(digest, sizeof(digest));
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size)) {
        throw std::runtime_error("HMAC failed");
    }
    return toHex(digest, size);
}

std::string base64Encode(std::string_view data) {
    // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock also writes a closing
    // NUL. For 4 bytes that is 8 + 1 = 9, and the resize to the returned 8 drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // EVP_DecodeBlock tolerates leading/trailing blanks and does not report
    // padding, so check the shape first and remove the padding bytes after.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // At most the last two characters can be '=': "AA=A" fails at the final A and "A===" at its
    // second character.
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '+' || c == '/') {
            if (padding) return std::nullopt;  // data after '='
        } else if (c == '=' && i >= text.size() - 2) {
            ++padding;
        } else {
            return std::nullopt;
        }
    }
    std::string out(text.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives 3, and taking off 2 leaves the
    // single byte "A".
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same count from both texts, so the lengths must match first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace gameserver::crypto
