// The error a module raises when its caller breaks its contract ("ERROR :
// not found listener!", "Fatal error : not found key"). what() carries the
// message exactly as the system words it, so callers and tests can match it.
#pragma once

#include <stdexcept>
#include <string>

namespace game {

class AssertionError : public std::runtime_error {
public:
    explicit AssertionError(const std::string& message) : std::runtime_error(message) {}
};

// Throws AssertionError(message) unless condition holds.
inline void gameAssert(bool condition, const std::string& message) {
    if (!condition) throw AssertionError(message);
}

}  // namespace game
