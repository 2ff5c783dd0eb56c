// Parser for multipart/form-data request bodies as the game client writes
// them: a preamble (the client starts every body with CRLF CRLF), then one
// part per form field delimited by "--boundary", and a closing
// "--boundary--". Field values are kept byte for byte, line breaks included.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gameserver {

using FormFields = std::map<std::string, std::string>;

struct MultipartResult {
    bool ok = false;
    FormFields fields;   // when ok
    std::string error;   // when not ok: what is wrong with the body
};

class Multipart {
public:
    // The boundary parameter of a "multipart/form-data; boundary=..." content
    // type (quoted or not); nothing for any other content type.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    // Splits `body` into its fields. A body that is cut short, lacks the
    // closing delimiter, or has a part without a form-data name is refused.
    // A field that appears twice keeps its last value.
    static MultipartResult parse(std::string_view body, std::string_view boundary);

    // Builds a body in the client's layout (used by tests and tools).
    static std::string build(const std::string& boundary,
                             const std::vector<std::pair<std::string, std::string>>& fields);
};

}  // namespace gameserver
