// Standard digests and encodings (OpenSSL).
#pragma once

#include <string>

namespace pf::crypto {

std::string sha1Hex(const std::string& data);    // lowercase hex
std::string sha256Hex(const std::string& data);  // lowercase hex
std::string base64Encode(const std::string& data);
std::string base64Decode(const std::string& text);  // empty on malformed input
// Each byte as two lowercase hex digits.
std::string toHex(const std::string& bytes);
// A random (version 4) UUID, "8-4-4-4-12" hex digits, in lower or upper case.
std::string randomUuid(bool upperCase = false);
// Bytes from the operating system's cryptographic source.
std::string randomBytes(std::size_t count);
// count characters drawn uniformly from alphabet with the cryptographic source.
std::string randomText(std::size_t count, const std::string& alphabet);

}  // namespace pf::crypto
