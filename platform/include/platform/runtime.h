// The event loop and its clock.
//
// Everything in the game runs on one thread, in turn: touch events, timers,
// per-frame listeners, transitions, network completions and system
// callbacks. The runtime owns that loop. It runs on a virtual clock in tests
// (time moves only through advance()) and on the real clock in the app.
//
// The loop is an error boundary (errors()): an exception escaping a timer,
// frame listener, posted task or I/O poller is logged and the loop goes on
// with whatever else is due. The services that call game code from the loop
// (network completions, transitions, input, system callbacks) use the same
// boundary for each call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/error_boundary.h"

namespace pf {

using TimerId = std::uint64_t;

struct TimerEvent {
    int count = 0;         // how many times this timer has fired, this firing included
    TimerId source = 0;    // the handle that performWithDelay returned
    double time = 0;       // runtime time in ms at the firing
};

using TimerListener = std::function<void(const TimerEvent&)>;
// A per-frame listener is a shared handle so the same one can be removed.
using FrameListener = std::shared_ptr<std::function<void(double timeMs)>>;

struct DateRecord {
    int year = 1970, month = 1, day = 1, hour = 0, min = 0, sec = 0;
    int wday = 1;  // 1 = Sunday
    int yday = 1;
    bool isdst = false;
};

class Runtime {
public:
    enum class Clock { Virtual, Real };

    explicit Runtime(Clock clock = Clock::Virtual);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Clock clock() const { return clock_; }

    // Milliseconds since the runtime started.
    double now() const;

    // Virtual clock: move time forward by ms, running every timer and frame
    // that falls due, in time order (a timer due at the same instant as a
    // frame runs first). Posted tasks and I/O pollers run between steps.
    void advance(double ms);

    // Runs posted tasks and I/O pollers without moving the clock.
    void pump();

    // Pumps I/O (waiting on it for real, up to realTimeoutMs in all) until
    // pred() is true. Virtual time does not move. Returns pred().
    bool waitFor(const std::function<bool()>& pred, int realTimeoutMs = 5000);

    // Real clock: one turn of the loop (due timers, one frame if due, posted
    // tasks, pollers), waiting at most maxWaitMs for I/O.
    void runOnce(int maxWaitMs = 16);

    // Timers. iterations <= 0 repeats for ever. The listener gets the firing
    // count and the handle. Cancelling a fired or cancelled timer is harmless.
    TimerId performWithDelay(double delayMs, TimerListener listener, int iterations = 1);
    bool cancel(TimerId id);
    bool pause(TimerId id);
    bool resume(TimerId id);
    bool isActive(TimerId id) const;

    // Per-frame listeners, called at 60 frames a second with now().
    void addFrameListener(const FrameListener& listener);
    void removeFrameListener(const FrameListener& listener);
    double frameInterval() const { return 1000.0 / 60.0; }
    std::uint64_t frameCount() const { return frameCount_; }
    // Grows whenever game code may have run: a timer fired, a posted task
    // ran, a frame reached a listener, or I/O had work. A display that did
    // not see it change has nothing new to draw.
    std::uint64_t activity() const { return activity_; }

    // The loop's error boundary, shared by the services on this runtime.
    ErrorBoundary& errors() { return errors_; }

    // Posts a task to the event thread. Safe from any thread.
    void post(std::function<void()> task);

    // An I/O poller is called on every pump with the longest it may block
    // (0 when it must not block); it returns true when it still has work.
    using Poller = std::function<bool(int maxWaitMs)>;
    int addPoller(Poller poller);
    void removePoller(int id);

    // Wall clock. On the virtual clock the epoch starts at setEpoch's value
    // (the real time at construction by default) and moves with now().
    double epochSeconds() const;
    void setEpoch(double epochSeconds);
    double processorTime() const;  // seconds of processor time used
    static double dataMemoryKB();  // memory of the program's data (0 where unknown)
    // strftime-style formatting of the local time, e.g. "%Y%m%d%H%M%S".
    std::string formatLocal(const std::string& format) const;
    DateRecord localDate() const;
    DateRecord utcDate() const;

    // The one shared uniform generator. The game never seeds it; tests may.
    int randomInt(int m, int n);  // whole number in [m, n]
    double random01();            // float in [0, 1)
    void seed(std::uint32_t s);
    std::mt19937& generator() { return rng_; }

private:
    struct Timer;
    void runDueUntil(double t);
    bool runNextDue(double limit);
    void runPosted();
    bool pollIo(int maxWaitMs);
    void runFrame();

    Clock clock_;
    double virtualNow_ = 0;
    double realStart_ = 0;
    double epochBase_ = 0;
    double nextFrame_ = 0;
    std::uint64_t frameCount_ = 0;
    std::uint64_t virtualFrames_ = 0;  // frames the virtual clock has passed
    std::uint64_t activity_ = 0;
    TimerId nextId_ = 1;
    std::uint64_t seq_ = 0;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<FrameListener> frames_;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    int nextPoller_ = 1;
    std::vector<std::pair<int, Poller>> pollers_;
    std::mt19937 rng_;
    ErrorBoundary errors_;
};

}  // namespace pf
