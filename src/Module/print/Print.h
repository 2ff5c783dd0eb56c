// The game's print: the one logging facility. It is on or off for the whole
// run, decided once when it is made (from the isDebug switch); while off it
// writes nothing at all.
//
// An entry starts with the caller's source name (after its last "/"), a
// colon, the line and a colon. Values are written as one line of exactly ten
// tab-separated columns: that prefix and the first nine values in their text
// form (null gives an empty column, a tenth value is dropped). When the first
// value is a map (or a list), the prefix is written alone, padded to ten
// columns, and the map is dumped below it with the indent "### ".
//
//     print("money", 7000, nullptr, true);
//     print(json{{"a", 1}, {"b", {{"c", 2}}}});
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace game {

using json = nlohmann::json;

// Where a call was made: the file and line of the caller. Our own rather
// than SourceLocation, which clang before 15 cannot build with
// libstdc++; the builtins are GCC's and clang's both, and as default
// arguments they take the caller's place.
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) noexcept {
        return SourceLocation(file, line);
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

private:
    constexpr SourceLocation(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};

class Print {
public:
    // Receives each written line without its line feed.
    using Sink = std::function<void(const std::string& line)>;

    // An empty sink writes to stderr.
    explicit Print(bool isDebug, Sink sink = {});

    bool enabled() const { return enabled_; }

    // The first value carries the caller's source location.
    struct First {
        json value;
        SourceLocation where;
        template <class T>
            requires(!std::is_same_v<std::remove_cvref_t<T>, First> &&
                     std::is_constructible_v<json, T>)
        First(T&& v, SourceLocation w = SourceLocation::current())
            : value(std::forward<T>(v)), where(w) {}
    };

    template <class... Rest>
    void operator()(First first, Rest&&... rest) const {
        if (!enabled_) return;
        std::vector<json> values;
        values.reserve(1 + sizeof...(rest));
        values.push_back(std::move(first.value));
        (values.emplace_back(std::forward<Rest>(rest)), ...);
        write(first.where, values);
    }
    void operator()(SourceLocation where = SourceLocation::current()) const {
        if (enabled_) write(where, {});
    }

    // The lines one entry gives (used by the call operator; public for reuse).
    static std::vector<std::string> format(const SourceLocation& where,
                                           const std::vector<json>& values);

private:
    void write(const SourceLocation& where, const std::vector<json>& values) const;
    bool enabled_;
    Sink sink_;
};

}  // namespace game
