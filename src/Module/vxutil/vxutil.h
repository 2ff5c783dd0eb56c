// String helpers: a handful of text functions and the random-text operation
// that the rest of the game uses. Lengths and positions count bytes.
#pragma once

#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace game::vxutil {

using json = nlohmann::json;

// The text after the last "/" (all of path when there is none), less one
// trailing ".dds": "a/b/c.png" -> "c.png", "x/y.dds" -> "y", "a/" -> "".
std::string basename(const std::string& path);

// True when text begins with prefix, byte for byte; an empty prefix is true.
bool startsWith(const std::string& text, const std::string& prefix);

// The text up to and including the last separator; nullopt when there is none.
std::optional<std::string> getPath(const std::string& path, const std::string& separator = "/");

// count characters drawn independently and uniformly from the character
// class cls with rng (the program's one shared generator). "." is every byte
// value; otherwise cls is a set in percent notation (%l lowercase, %d digits,
// %w letters and digits, %a letters, %u uppercase, %x hex digits, %s space,
// %p punctuation, %c control; the capital letter is the complement; "%"
// before any other character, or any character alone, stands for itself).
// The candidates are the matching byte values in byte order, so "%l%d" gives
// 0-9 then a-z. cls "" or count <= 0 gives ""; so does a class that matches
// nothing.
std::string random(std::mt19937& rng, int count, const std::string& cls = ".");

// Text form of a value, as print and form fields write it: true/false,
// numbers in general format with 14 significant digits, texts as they are,
// null as "nil", lists and maps as compact JSON.
std::string tostring(const json& value);

// A map as "{" key "=" value, ... "}" (lists the same, keyed 1..n), each in
// its text form, nested maps not opened; anything else in its text form.
std::string my_tostring(const json& value);

}  // namespace game::vxutil
