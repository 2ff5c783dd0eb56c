/*
 * Turns date texts into pieces, ages and weekdays, walks and measures UTF-8 text, decodes URL and
 * hexadecimal text, looks up and renames files, and drags or scales display objects. Apart from
 * date_cast and dayOfWeek, the date functions start from datePieces, which rests on split and
 * trim; those that calculate then pass the pieces through piece to get numbers. utf8charbytes
 * judges a character by its first byte, and charLength turns that into the step by which utf8len
 * and textTruncate walk a text. The functions keep no state of their own between calls, except
 * that the listener from pinchAndMove owns a table of the touches on each object.
 */
#include "Module/lib/Util.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>

#include "App.h"
#include "Module/AssertionError.h"

namespace game::lib {

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    std::size_t b = s.find_first_not_of(ws);
    // A text of nothing but whitespace must leave here, because the position npos would make
    // substr throw.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Lua-style sub: characters first..last (1-based), clamped to the text.
std::string sub(const std::string& s, std::size_t first, std::size_t last) {
    if (first > s.size() || last < first) return "";
    // Both bounds are inclusive, hence the + 1: characters 6 to 7 of "2024-03-05" become substr(5,
    // 2), which is "03".
    return s.substr(first - 1, std::min(last, s.size()) - first + 1);
}

// Reads piece i as a decimal number, so "08" gives 8. A missing piece, a piece without a leading
// number and one too large for int all end in std::invalid_argument, so callers have one exception
// type to expect. std::stoi stops at the first character that is no digit, so "12x" still counts
// as 12.
int piece(const std::vector<std::string>& p, std::size_t i) {
    if (i >= p.size()) throw std::invalid_argument("date text without piece " + std::to_string(i + 1));
    try {
        return std::stoi(p[i]);
    } catch (const std::exception&) {
        throw std::invalid_argument("date text piece is no number: " + p[i]);
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The calculation lets the year begin in March, which puts the leap day at its very end;
    // January and February therefore belong to the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. For 1 January the month term is 10, giving (153 * 10 +
    // 2) / 5 + 1 - 1 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era
    // 4 and doe 135080: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Sunday comes first, so index 0 is Sunday and index 4 is Thursday; both weekday functions rely on
// this order.
const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

// Length of the character starting at i, never past the end; a byte that
// starts no character counts as one.
std::size_t charLength(const std::string& text, std::size_t i) {
    // utf8charbytes counts positions from 1 while i counts from 0. The result is at least 1 for
    // any i inside the text, so loops that advance by it come to an end.
    std::optional<int> n = utf8charbytes(text, i + 1);
    std::size_t len = n ? static_cast<std::size_t>(*n) : 1;
    return std::min(len, text.size() - i);
}

pf::Size measure(App& app, const std::string& text, const pf::Font& font, double size) {
    pf::MediaInfo* media = app.screen.media();
    // Without media there is nothing to measure with, and callers go on with a default size
    // instead of failing.
    if (!media) return {};
    return media->measureText(text, font, size, 0);
}

bool canOpen(const App& app, const std::string& name, pf::BaseDir dir) {
    // The test is whether the file can be opened for reading; the stream closes again on return.
    std::ifstream in(app.files.path(name, dir), std::ios::binary);
    return static_cast<bool>(in);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is no hexadecimal digit; callers test for it before they combine
    // two digits.
    return -1;
}

}  // namespace

std::vector<std::string> datePieces(const std::string& dateText) {
    std::string t = dateText;
    // After this loop one separator is enough for split: "2024-03-05 07:08:09" becomes
    // "2024-03-05-07-08-09", which has six pieces. Two separators in a row leave an empty piece
    // between them.
    for (char& c : t)
        if (c == ' ' || c == ':') c = '-';
    std::vector<std::string> out;
    for (const std::string& p : split(t, "-")) out.push_back(trim(p));
    return out;
}

double getOsTime(const std::string& dateText) {
    std::vector<std::string> p = datePieces(dateText);
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    tm.tm_year = piece(p, 0) - 1900;
    tm.tm_mon = piece(p, 1) - 1;
    tm.tm_mday = piece(p, 2);
    tm.tm_hour = piece(p, 3);
    tm.tm_min = piece(p, 4);
    tm.tm_sec = piece(p, 5);
    // A negative value lets mktime work out from the local time zone whether daylight saving time
    // applies on that date.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// Picks the largest unit that fits, testing from seconds up to days. An age of 90000 seconds is
// 1500 minutes, 25 hours and 1 day, so it passes the first tests and gives "1日前".
std::string diffTime(const App& app, const std::string& dateText) {
    const double d = app.runtime.epochSeconds() - getOsTime(dateText);
    const double minutes = std::floor(d / 60), hours = std::floor(d / 3600),
                 days = std::floor(d / 86400);
    auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    // A date in the future has a negative age and also ends up here.
    if (std::floor(d) < 60) return "数秒前";
    if (minutes < 60) return whole(minutes) + "分前";
    if (hours < 24) return whole(hours) + "時間前";
    std::vector<std::string> p = datePieces(dateText);
    // Direct indexing is sound here, since getOsTime has already thrown if the text had fewer than
    // six pieces. Exactly 10 days still counts as days; the date appears from day 11.
    if (days > 10) return p[1] + "." + p[2];
    return whole(days) + "日前";
}

std::string diffTime2(const std::string& dateText) {
    std::vector<std::string> p = datePieces(dateText);
    // Pieces 3 and 4 are indexed directly below, so at least five must exist. They are not checked
    // to be numbers.
    if (p.size() < 5) throw std::invalid_argument("date text without a time: " + dateText);
    return p[3] + ":" + p[4];
}

std::string diffTime3(const std::string& dateText) {
    std::vector<std::string> p = datePieces(dateText);
    if (p.size() < 3) throw std::invalid_argument("date text without a day: " + dateText);
    return p[1] + "/" + p[2];
}

std::string getDayOfWeek(const std::string& dateText) {
    std::vector<std::string> p = datePieces(dateText);
    int y = piece(p, 0), m = piece(p, 1), d = piece(p, 2);
    // The casts to unsigned below need values that are not negative, and the month formula needs a
    // month from 1 to 12.
    if (m < 1 || m > 12 || d < 1 || d > 31) throw std::invalid_argument("no such date: " + dateText);
    long long days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    // 1970-01-01 was a Thursday.
    long long w = (days % 7 + 7 + 4) % 7;
    // The + 4 above stands for that Thursday, and the + 7 keeps days before 1970 from giving a
    // negative index: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
    return kWeekdays[w];
}

// The runtime's wday is taken as counting from 1, so 1 maps to index 0, Sunday.
std::string dayOfWeek(const App& app) { return kWeekdays[(app.runtime.localDate().wday - 1) % 7]; }

// Cuts by fixed character positions and ignores which separators stand between them. A short text
// gives short or empty parts instead of an error: "2024" becomes "2024//".
std::string date_cast(const std::string& text) {
    return sub(text, 1, 4) + "/" + sub(text, 6, 7) + "/" + sub(text, 9, 10);
}

std::optional<int> utf8charbytes(const std::string& text, std::size_t position) {
    if (position < 1 || position > text.size())
        throw std::out_of_range("utf8charbytes: position " + std::to_string(position) +
                                " outside a text of " + std::to_string(text.size()) + " bytes");
    // Plain char may be signed, which would make bytes above 127 negative and fail every range
    // below.
    const unsigned char c = static_cast<unsigned char>(text[position - 1]);
    if (c >= 1 && c <= 127) return 1;
    if (c >= 194 && c <= 223) return 2;
    if (c >= 224 && c <= 239) return 3;
    if (c >= 240 && c <= 244) return 4;
    // Left over are the zero byte, continuation bytes (128 to 191) and the values 192, 193 and 245
    // up, which never start valid UTF-8. The bytes after a valid first byte are not looked at.
    return std::nullopt;
}

std::size_t utf8len(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += charLength(text, i)) n++;
    return n;
}

int countSpecificCharacterInString(const std::optional<std::string>& text,
                                   const std::optional<std::string>& piece) {
    if (!text) throw AssertionError("Not Found str!");
    if (!piece) throw AssertionError("Not Found chara!");
    int count = 0;
    std::size_t from = 0;
    // Matches do not overlap, because each search starts behind the previous match: "aa" is found
    // once in "aaa". The bound also limits the work on long texts.
    for (int searches = 0; searches < 100; searches++) {
        std::size_t at = text->find(*piece, from);
        if (at == std::string::npos) break;
        count++;
        // An empty piece matches at every position; step past it.
        from = at + std::max<std::size_t>(piece->size(), 1);
        // An empty piece still matches at the very end of the text, so "ab" counts 3 before from
        // reaches 3 and the loop stops.
        if (from > text->size()) break;
    }
    return count;
}

double getTextHeight(App& app, double lineWidth, const std::string& text, const pf::Font& font,
                     double size) {
    app.print(text, font.name, size);
    pf::Size box = measure(app, text, font, size);
    int feeds = 0;
    for (char c : text) feeds += c == '\n';
    app.print("row", feeds);
    // A line width of 0 or less wraps nothing: the text stays on one line
    // (plus its line feeds) instead of dividing by zero.
    double lines = lineWidth > 0 ? std::ceil(box.width / lineWidth) : 1;
    // A fifth of the font size is added to every line as spacing. With a box of 250 x 20, size 20,
    // line width 100 and one line feed, this is (20 + 4) * (3 + 1) = 96.
    return (box.height + 0.2 * size) * (lines + feeds);
}

std::optional<std::string> textTruncate(App& app, const std::string& text,
                                        const std::string& suffix, double maxWidth, double size,
                                        const pf::Font& font) {
    std::string flat;
    for (char c : text)
        if (c != '\n') flat += c;
    // The comparison is strict: a text exactly as wide as maxWidth goes on to the loop below.
    if (maxWidth > measure(app, flat, font, size).width) return flat;
    std::optional<std::string> best;
    std::size_t end = 0;
    for (int tries = 0; tries < 600; tries++) {
        if (end >= flat.size()) return best;
        // Advancing by whole characters means that a cut never splits a valid multi-byte
        // character.
        end += charLength(flat, end);
        std::string candidate = flat.substr(0, end) + suffix;
        // Stops at the first prefix that is too wide, on the assumption that longer ones are no
        // narrower. If even the first character with the suffix is too wide, best is still empty.
        if (measure(app, candidate, font, size).width > maxWidth) return best;
        best = candidate;
    }
    return std::nullopt;
}

std::string url_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '+') {
            // An escape that is cut short or has a wrong digit falls through to the last branch,
            // so its "%" is kept as plain text.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Line ends are joined in a second pass so that escaped ones count too: "a%0D%0Ab" becomes a,
    // LF, b. A CR without an LF after it stays.
    std::string result;
    for (std::size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        result += out[i];
    }
    return result;
}

std::string stringFromHex(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("stringFromHex: not hexadecimal: " + text.substr(i, 2));
        out += static_cast<char>(hi * 16 + lo);
    }
    // An odd length leaves one character without a partner, copied as it is: "414" gives "A4".
    if (i < text.size()) out += text[i];
    return out;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    if (separator.empty()) throw std::invalid_argument("split: empty separator");
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos;
         from = at + separator.size())
        out.push_back(text.substr(from, at - from));
    // The rest is added even when empty, so the result has at least one piece: "a-" gives "a" and
    // "", and an empty text gives one empty piece.
    out.push_back(text.substr(from));
    return out;
}

std::optional<bool> checkDocument(App& app, const std::optional<std::string>& name,
                                  pf::BaseDir baseDir) {
    if (!name) {
        app.print("docName is nil value!!");
        return std::nullopt;
    }
    bool readable = canOpen(app, *name, baseDir);
    app.print(readable ? "File found -> " : "File does not exist -> ", *name);
    return readable;
}

bool isDownlaodFile(App& app, const std::string& name) {
    return canOpen(app, name, pf::BaseDir::Documents);
}

void renameDocument(App& app, const std::string& oldName, const std::string& newName,
                    pf::BaseDir baseDir) {
    // Failure is only logged; the caller gets neither a result nor an exception.
    if (app.files.rename(oldName, newName, baseDir))
        app.print("file renamed");
    else
        app.print("file not renamed", oldName + " -> " + newName);
}

void checkDirectory(App& app, const std::optional<std::string>& name, pf::BaseDir baseDir) {
    if (!name) throw AssertionError("Error!: dirName is nil value");
    // The folder is tested before it is listed, so a missing one is reported as an error and not
    // mistaken for an empty one.
    if (!app.files.enterFolder(*name, baseDir))
        throw std::runtime_error("checkDirectory: no folder " + *name);
    for (const std::string& entry : app.files.list(*name, baseDir)) {
        if (entry.empty() || entry == "." || entry == "..")
            app.print("Found not file!!");
        else
            app.print("Found file: " + entry);
    }
}

// A json value owns its children, so returning it by value copies the whole tree.
json deepcopy(const json& value) { return value; }

// The state table is held by shared_ptr inside the listener, so copies of the listener work on the
// same entries and one listener can serve several objects. The listener keeps a reference to app,
// which must therefore outlive it.
pf::TouchListener pinchAndMove(App& app) {
    // Per object: the touches down by id, the drag offset and the pinch.
    struct State {
        // The object this state belongs to: an entry whose object is gone
        // (removed with a finger still on it) is not taken over by a new
        // object at the same address.
        std::weak_ptr<pf::DisplayObject> owner;
        bool focused = false;
        double dx = 0, dy = 0;
        // Last known position of each finger that is down, ordered by touch id.
        std::map<int, pf::Point> touches;
        bool pinching = false;
        // Taken once when the pinch starts; later moves are measured against these values.
        double distance = 0, xScale = 1, yScale = 1;
    };
    auto states = std::make_shared<std::map<const pf::DisplayObject*, State>>();
    return pf::makeTouchListener([&app, states](pf::TouchEvent& e) {
        const pf::ObjectPtr& obj = e.target;
        if (!obj) return true;
        // Drop the entries of objects that are gone.
        for (auto it = states->begin(); it != states->end();)
            it = it->second.owner.expired() ? states->erase(it) : std::next(it);
        auto found = states->find(obj.get());
        if (found == states->end() || found->second.owner.lock() != obj) {
            // Only a touch that begins makes an entry.
            if (e.phase != "began") return true;
            found = states->insert_or_assign(obj.get(), State{}).first;
            found->second.owner = obj;
        }
        State& s = found->second;
        auto distanceTo = [&](int otherId) {
            const pf::Point& o = s.touches[otherId];
            return std::hypot(e.x - o.x, e.y - o.y);
        };
        if (e.phase == "began") {
            if (!s.focused) {
                s.focused = true;
                // Remembers where inside the object the finger landed. Touching at x 120 an object
                // at x 100 gives dx 20, so a move to 150 puts the object at 130 and it does not
                // jump to the finger.
                s.dx = e.x - obj->x;
                s.dy = e.y - obj->y;
                s.touches.clear();
            } else if (!s.pinching && !s.touches.empty()) {
                // The new finger is not in touches yet, so the first entry is another finger.
                double d = distanceTo(s.touches.begin()->first);
                // The distance becomes a divisor during the pinch, so two touches on the same
                // point must not start one.
                if (d > 0) {
                    s.pinching = true;
                    s.distance = d;
                    s.xScale = obj->xScale;
                    s.yScale = obj->yScale;
                    app.print("distance = ", d);
                }
            }
            app.screen.setFocus(obj, e.id);
            // Must come after the branches above, which need the table without this finger.
            s.touches[e.id] = {e.x, e.y};
        } else if (s.focused && e.phase == "moved") {
            if (s.pinching && s.touches.size() >= 2) {
                // Picks the lowest touch id that is not the moving finger.
                int other = s.touches.begin()->first == e.id ? std::next(s.touches.begin())->first
                                                             : s.touches.begin()->first;
                // Scales from the values at the start of the pinch, so errors do not build up from
                // move to move: a distance growing from 100 to 150 gives 1.5 times the starting
                // scale.
                double ratio = distanceTo(other) / s.distance;
                if (ratio > 0) {
                    obj->xScale = s.xScale * ratio;
                    obj->yScale = s.yScale * ratio;
                }
            } else if (s.touches.size() == 1) {
                obj->x = std::clamp(e.x - s.dx, 0.0, app.W);
                obj->y = std::clamp(e.y - s.dy, 0.0, app.H);
            }
            s.touches[e.id] = {e.x, e.y};
        } else if (s.focused && (e.phase == "ended" || e.phase == "cancelled")) {
            s.touches.erase(e.id);
            app.screen.setFocus(nullptr, e.id);
            if (!s.touches.empty()) {
                // The remaining finger can drag again once it is the only one.
                s.pinching = false;
            } else {
                // This destroys the entry s refers to, so s must not be used after it. The next
                // touch starts with fresh state.
                states->erase(obj.get());
            }
        }
        return true;
    });
}

void vxscale(std::optional<double> width, std::optional<double> height, const pf::ObjectPtr& obj) {
    if (!width) throw AssertionError("ERROR : NOT FOUND width");
    if (!height) throw AssertionError("ERROR : NOT FOUND height");
    if (!obj) throw AssertionError("ERROR : NOT FOUND obj");
    const double w = obj->width(), h = obj->height();
    // An object of no size has no scale that covers the box: left as it is
    // rather than scaled to infinity.
    if (w <= 0 || h <= 0) return;
    // The larger of the two possible factors is needed to cover the box. An object of 400 x 200
    // for a box of 300 x 300 is relatively wider, so the height decides: 300 / 200 = 1.5 gives 600
    // x 300.
    const double scale = w / h > *width / *height ? *height / h : *width / w;
    obj->xScale *= scale;
    obj->yScale *= scale;
}

std::string _vxCreateInvalidValue(App& app) {
    json list = json::array();
    for (int i = 0; i < 10; i++) list.push_back(app.runtime.random01());
    return list.dump();
}

void _vxCheckisBugFixed(App& app, std::function<void()> fn, double delayMs) {
    const std::string rule(50, '-');
    app.print(rule);
    app.print(delayMs, "function");
    app.print(rule);
    // Returns at once; the timer closure owns fn until it runs. An empty fn is skipped, since
    // calling it would throw std::bad_function_call.
    app.runtime.performWithDelay(delayMs, [fn = std::move(fn)](const pf::TimerEvent&) {
        if (fn) fn();
    });
}

}  // namespace game::lib
