// Randomness, digests and encodings the server needs, all from OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gameserver::crypto {

// `bytes` random bytes from the cryptographic generator, as lowercase hex.
std::string randomHex(std::size_t bytes);

// `length` random characters from A-Z, a-z and 0-9 (uniform, no modulo bias).
std::string randomAlnum(std::size_t length);

// Lowercase hex SHA-256 of `data`.
std::string sha256Hex(std::string_view data);

// Lowercase hex HMAC-SHA256 of `data` under `key`.
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// Standard base64 (with padding).
std::string base64Encode(std::string_view data);

// Decodes standard base64; nothing when the text is not valid base64.
std::optional<std::string> base64Decode(std::string_view text);

// Compares two texts in time that depends only on their lengths.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace gameserver::crypto
