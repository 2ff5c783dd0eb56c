#include "platform/error_boundary.h"

#include <cstdio>

namespace pf {

void ErrorBoundary::report(const char* what, const char* message) noexcept {
    ++caught_;
    try {
        last_ = std::string("uncaught exception in ") + (what ? what : "callback") + ": " +
                (message ? message : "");
        if (sink_) {
            sink_(last_);
            return;
        }
    } catch (...) {
        // A failing sink (or no memory for the line) must not end the loop.
    }
    std::fprintf(stderr, "%s\n", last_.c_str());
    std::fflush(stderr);
}

}  // namespace pf
