/*
 * Turns one print call's values into text lines, then passes them to the sink in order; the
 * formatting keeps no state between calls.
 */
#include "Module/print/Print.h"

#include <iostream>

#include "Module/vxutil/vxutil.h"

namespace game {

namespace {

constexpr int kColumns = 10;

bool isTable(const json& v) { return v.is_object() || v.is_array(); }

void dump(const json& table, const std::string& indent, std::vector<std::string>& out) {
    std::size_t index = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        // List entries have no key (key() would throw), so they are numbered from 1: [5, 6] gives
        // "1: 5" and "2: 6".
        const std::string key = table.is_object() ? it.key() : std::to_string(++index);
        if (isTable(*it)) {
            out.push_back(indent + key);
            out.push_back(indent + "{");
            dump(*it, indent + "   ", out);
            out.push_back(indent + "}");
        } else {
            out.push_back(indent + key + ": " + vxutil::tostring(*it));
        }
    }
}

}  // namespace

Print::Print(bool isDebug, Sink sink) : enabled_(isDebug), sink_(std::move(sink)) {
    // Keeps sink_ callable, since write calls it unchecked and an empty std::function throws.
    if (!sink_) sink_ = [](const std::string& line) { std::cerr << line << '\n'; };
}

std::vector<std::string> Print::format(const SourceLocation& where,
                                       const std::vector<json>& values) {
    const std::string file = where.file_name();
    const auto slash = file.rfind('/');
    const std::string prefix = (slash == std::string::npos ? file : file.substr(slash + 1)) +
                               ":" + std::to_string(where.line()) + ":";

    std::vector<std::string> lines;
    // Only the first value is tested: values after a leading table are dropped, while a table in a
    // later position goes through tostring into its column.
    if (!values.empty() && isTable(values.front())) {
        lines.push_back(prefix + std::string(kColumns - 1, '\t'));
        dump(values.front(), "### ", lines);
        return lines;
    }
    std::string line = prefix;
    for (int i = 0; i < kColumns - 1; ++i) {
        line += '\t';
        // The tab is already written, so a null or absent value still holds its column: 1, null, 3
        // gives prefix, tab, 1, two tabs, 3, six tabs.
        const std::size_t at = static_cast<std::size_t>(i);
        if (at < values.size() && !values[at].is_null()) line += vxutil::tostring(values[at]);
    }
    lines.push_back(std::move(line));
    return lines;
}

void Print::write(const SourceLocation& where, const std::vector<json>& values) const {
    for (const auto& line : format(where, values)) sink_(line);
}

}  // namespace game
