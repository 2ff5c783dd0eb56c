/*
 * Signs JSON payloads and checks such receipts. verifyReceipt first strips the client's wrapping,
 * then compares the signature, and only then decodes the payload, so each step works on what the
 * previous one accepted. Failures of format and of signature look the same to the caller: nothing
 * is returned.
 */
#include "receipt.h"

#include "crypto_util.h"

#include <cctype>

namespace gameserver {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The signed text inside the platform wrapping the client applied.
std::optional<std::string> unwrap(std::string_view receipt) {
    receipt = trim(receipt);
    // Base64 text cannot start with '{', so the first character tells a JSON wrapper from a bare
    // receipt.
    if (receipt.empty() || receipt.front() != '{') return std::string(receipt);
    // With exceptions off, broken JSON gives a discarded value, which is_object() refuses.
    json wrapper = json::parse(receipt, nullptr, false);
    if (!wrapper.is_object()) return std::nullopt;
    if (wrapper.contains("receipt") && wrapper["receipt"].is_string()) {
        return std::string(trim(wrapper["receipt"].get<std::string>()));
    }
    if (wrapper.contains("receipt-data") && wrapper["receipt-data"].is_string()) {
        auto decoded = crypto::base64Decode(wrapper["receipt-data"].get<std::string>());
        if (!decoded) return std::nullopt;
        return std::string(trim(*decoded));
    }
    return std::nullopt;
}

}  // namespace

std::string signReceipt(const json& payload, std::string_view key) {
    std::string encoded = crypto::base64Encode(payload.dump());
    return encoded + "." + crypto::hmacSha256Hex(key, encoded);
}

std::optional<json> verifyReceipt(std::string_view receipt, std::string_view key) {
    auto text = unwrap(receipt);
    if (!text) return std::nullopt;
    std::size_t dot = text->rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string_view encoded = std::string_view(*text).substr(0, dot);
    std::string_view mac = std::string_view(*text).substr(dot + 1);
    // The signature covers the base64 text, not the decoded JSON, so no re-serialising is needed
    // to check it.
    if (!crypto::equalConstantTime(mac, crypto::hmacSha256Hex(key, encoded))) return std::nullopt;
    auto payload = crypto::base64Decode(encoded);
    if (!payload) return std::nullopt;
    json parsed = json::parse(*payload, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace gameserver
