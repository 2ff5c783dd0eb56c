// The three folders every file lives in: the app's read-only resources, the
// documents folder that survives restarts, and the temporary folder.
#pragma once

#include <string>

namespace pf {

enum class BaseDir { Resource, Documents, Temporary };

struct Folders {
    std::string resource, documents, temporary;  // absolute roots, set at start

    const std::string& root(BaseDir dir) const {
        switch (dir) {
            case BaseDir::Documents: return documents;
            case BaseDir::Temporary: return temporary;
            default: return resource;
        }
    }
    // A path relative to its base folder ("/"-separated) made absolute.
    std::string resolve(const std::string& relative, BaseDir dir) const {
        const std::string& r = root(dir);
        if (r.empty()) return relative;
        if (relative.empty()) return r;
        return r.back() == '/' ? r + relative : r + "/" + relative;
    }
};

}  // namespace pf
