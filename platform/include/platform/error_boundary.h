// The event loop's error boundary.
//
// Everywhere the loop hands control to game code (a timer, a frame
// listener, a posted task, a network completion, a transition's completion,
// a touch or tap listener, a system callback) it calls through run(): an
// exception that escapes is caught there, logged as one line with where it
// escaped and its message, and the loop goes on with the next piece of work.
// One faulty callback therefore costs only itself, never the window.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace pf {

class ErrorBoundary {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Where the lines go; empty (the default): stderr.
    void setSink(Sink sink) { sink_ = std::move(sink); }

    // Runs f; true when it returned, false when an exception escaped it
    // (logged as "<what>: <message>").
    template <class F>
    bool run(const char* what, F&& f) noexcept {
        try {
            std::forward<F>(f)();
            return true;
        } catch (const std::exception& e) {
            report(what, e.what());
        } catch (...) {
            report(what, "unknown exception");
        }
        return false;
    }

    // How many exceptions were caught, and the line of the latest.
    std::uint64_t caught() const { return caught_; }
    const std::string& lastError() const { return last_; }

    void report(const char* what, const char* message) noexcept;

private:
    Sink sink_;
    std::uint64_t caught_ = 0;
    std::string last_;
};

}  // namespace pf
