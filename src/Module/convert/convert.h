// Lenient reading of stored and server values.
//
// The player record, the profile and the server answers hold numbers that
// may arrive as JSON numbers or as texts ("1500"); both are taken, anything
// else falls back to the field's default. 0 is a number like any other and
// is never replaced by a default.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace game::convert {

using json = nlohmann::json;

// value as a JSON number: a number as it is; a text that reads as a number
// (blanks around it allowed; an optional sign; a decimal with optional
// fraction and exponent, or a "0x" hexadecimal whole number) as that number,
// whole values as JSON integers. nullopt for anything else (null, booleans,
// lists, maps, other texts, "inf", "nan").
std::optional<json> toNumber(const json& value);

// toNumber(value), or fallback when value is no number.
json numberOr(const json& value, const json& fallback);

// True unless value is null or false: how the game tests whether a stored
// or answered field is there at all (0 and "" count as there).
inline bool present(const json& value) { return !value.is_null() && value != json(false); }

// The member key of object when it is present (see above); nullptr when
// object is no map or the member is missing, null or false.
const json* member(const json& object, const char* key);

// The one lenient reader of a number in a record (the player record, a
// server answer, an ad's or popup's options): the member key of record read
// as a number (see toNumber); nullopt when record is no map or the member is
// missing or no number.
std::optional<double> memberNumber(const json& record, const char* key);
// The same with a default: fallback when the member is missing or no number.
double memberNumber(const json& record, const char* key, double fallback);

// A number as the record and events hold it: whole values as JSON integers
// (so 1500.0 is written "1500"), others as they are.
json numberValue(double value);

// How deeply lists and maps of a stored record may nest. Reading, copying
// and writing JSON recurse once per level, so a file nested deeper than the
// game ever writes could exhaust the stack at every start.
inline constexpr int kMaxRecordDepth = 256;

// True when text (JSON) opens more than maxDepth lists or maps inside each
// other; texts inside strings do not count.
bool nestedTooDeeply(const std::string& text, int maxDepth = kMaxRecordDepth);

// A record read from disk, decoded: the JSON value of text, or a discarded
// value (is_discarded()) when text is no JSON or nests too deeply.
json decodeRecord(const std::string& text);

}  // namespace game::convert
