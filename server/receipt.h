// Store receipts as the desktop store simulator writes them:
//
//     <base64 of a JSON payload>.<lowercase hex HMAC-SHA256(key, that base64 text)>
//
// with the payload {"product_id": ..., "transaction_id": ..., "platform": ...}.
// The client posts it in one of three wrappings, all accepted: the text
// itself, the Android form {"receipt": text, "identifier": ..., "signature": ...}
// and the iOS form {"receipt-data": base64 of the text}.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace gameserver {

using json = nlohmann::json;

// The signed receipt text of `payload` under `key`.
std::string signReceipt(const json& payload, std::string_view key);

// The payload of a correctly signed receipt (any wrapping above), or nothing
// when the signature does not match or the text is not a receipt.
std::optional<json> verifyReceipt(std::string_view receipt, std::string_view key);

}  // namespace gameserver
