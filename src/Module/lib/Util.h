// Date, text and small utility functions of the helper library. Nothing in
// the game calls them; they are kept for callers that would.
//
// Date texts have the form "YYYY-MM-DD HH:MM:SS" in local time; spaces and
// colons count as hyphens, and each piece is kept as written ("03").
//
// The text functions take any byte sequence: a byte that starts no UTF-8
// character counts as one character of its own, and no step reads past the
// end of the text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/folders.h"

namespace game {

using json = nlohmann::json;

class App;

namespace lib {

// --- date texts ---
// The six pieces of a date text: year, month, day, hour, minute, second
// (fewer when the text has fewer).
std::vector<std::string> datePieces(const std::string& dateText);
// How long ago: "数秒前", N "分前", N "時間前", N "日前" (1 to 10 days), or
// the month "." day of the text past 10 days.
std::string diffTime(const App& app, const std::string& dateText);
// "HH:MM" as written; throws std::invalid_argument without a time part.
std::string diffTime2(const std::string& dateText);
// "MM/DD" as written.
std::string diffTime3(const std::string& dateText);
// 日 月 火 水 木 金 土 for the text's date, and for today.
std::string getDayOfWeek(const std::string& dateText);
std::string dayOfWeek(const App& app);
// The text's local time in seconds since 1970-01-01 00:00 UTC.
double getOsTime(const std::string& dateText);
// "YYYY-MM-DD..." -> "YYYY/MM/DD".
std::string date_cast(const std::string& text);

// --- UTF-8 and texts ---
// Byte length of the character starting at position (1-based): 1, 2, 3 or
// 4 by its first byte; nullopt for a byte that starts none. A position
// outside the text throws std::out_of_range.
std::optional<int> utf8charbytes(const std::string& text, std::size_t position = 1);
// Number of characters (see the top of this file for invalid bytes).
std::size_t utf8len(const std::string& text);
// How often piece occurs in text (matched literally, each search after the
// previous match), at most 100. Missing arguments throw
// AssertionError("Not Found str!") / ("Not Found chara!").
int countSpecificCharacterInString(const std::optional<std::string>& text,
                                   const std::optional<std::string>& piece);
// Estimated height of text wrapped to lineWidth: (h + 0.2 size) times the
// lines (its one-line width over lineWidth, rounded up, plus its line feeds).
double getTextHeight(App& app, double lineWidth, const std::string& text, const pf::Font& font,
                     double size);
// text without line feeds when it fits maxWidth; otherwise the longest
// prefix of whole characters that fits with suffix, ending in suffix;
// nullopt when none fits (or more than 600 prefixes fit).
std::optional<std::string> textTruncate(App& app, const std::string& text,
                                        const std::string& suffix, double maxWidth, double size,
                                        const pf::Font& font);
// "+" -> space, "%XX" -> that byte, CR LF -> LF: the inverse of url_encode.
std::string url_decode(const std::string& text);
// Each pair of hexadecimal digits -> its byte; a last single character
// stays. A pair that is not hexadecimal throws std::invalid_argument.
std::string stringFromHex(const std::string& text);
// The pieces of text between occurrences of separator (matched literally;
// pieces may be empty); the whole text when it does not occur. An empty
// separator throws std::invalid_argument.
std::vector<std::string> split(const std::string& text, const std::string& separator);

// --- documents folder ---
// True when name can be read in baseDir, false when not (both logged);
// nullopt for a missing name ("docName is nil value!!").
std::optional<bool> checkDocument(App& app, const std::optional<std::string>& name,
                                  pf::BaseDir baseDir = pf::BaseDir::Documents);
bool isDownlaodFile(App& app, const std::string& name);
// Renames inside baseDir and logs "file renamed" or "file not renamed".
void renameDocument(App& app, const std::string& oldName, const std::string& newName,
                    pf::BaseDir baseDir = pf::BaseDir::Documents);
// Logs "Found file: NAME" for every entry of the folder. A missing name
// throws AssertionError("Error!: dirName is nil value"); a folder that does
// not exist throws std::runtime_error.
void checkDirectory(App& app, const std::optional<std::string>& name,
                    pf::BaseDir baseDir = pf::BaseDir::Documents);

// --- values and display objects ---
// A copy of value at every depth (records and lists are values here).
json deepcopy(const json& value);
// Touch listener that drags its target with one finger and scales it with
// two. Returns true: the touch stops at the object.
pf::TouchListener pinchAndMove(App& app);
// Scales obj (times its current scale) so that it covers width x height.
// Missing arguments throw AssertionError("ERROR : NOT FOUND width"),
// ("ERROR : NOT FOUND height"), ("ERROR : NOT FOUND obj").
void vxscale(std::optional<double> width, std::optional<double> height, const pf::ObjectPtr& obj);
// A JSON list of ten draws from [0, 1) of the shared generator.
std::string _vxCreateInvalidValue(App& app);
// Logs the delay between two rules of hyphens and runs fn after it.
void _vxCheckisBugFixed(App& app, std::function<void()> fn, double delayMs = 3000);

}  // namespace lib
}  // namespace game
