/*
 * Runs timers, frame listeners, posted tasks and I/O pollers from one loop, on a real clock or a
 * virtual one. advance() steps the virtual clock from event to event, while runOnce() does a
 * single turn and then waits until the next timer or frame is near. Both go through runNextDue()
 * and runFrame() and drain the posted tasks around that work. Only the queue behind post() is
 * locked, so timers, pollers and frame listeners must stay on the loop's thread.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <thread>

namespace pf {

// Finished timers are marked cancelled too; both kinds stay in the list until runNextDue() sweeps
// it.
struct Runtime::Timer {
    TimerId id = 0;
    double delay = 0;
    double due = 0;
    int iterations = 1;  // <= 0: endless
    int count = 0;
    bool cancelled = false;
    bool paused = false;
    double remainingWhenPaused = 0;
    std::uint64_t seq = 0;  // ties at the same due time run in creation order
    TimerListener listener;
};

namespace {
double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
// std::tm counts years from 1900 and months, weekdays and year days from 0. Friday 1 March 2024
// arrives as 124, 2, 5 and 60 and leaves as 2024, 3, 6 and 61.
DateRecord toRecord(const std::tm& tm) {
    DateRecord r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.min = tm.tm_min;
    r.sec = tm.tm_sec;
    r.wday = tm.tm_wday + 1;
    r.yday = tm.tm_yday + 1;
    r.isdst = tm.tm_isdst > 0;
    return r;
}
}  // namespace

Runtime::Runtime(Clock clock) : clock_(clock), rng_(std::random_device{}()) {
    realStart_ = steadyMs();
    epochBase_ = wallSeconds();
    nextFrame_ = frameInterval();
}

Runtime::~Runtime() = default;

double Runtime::now() const {
    return clock_ == Clock::Virtual ? virtualNow_ : steadyMs() - realStart_;
}

TimerId Runtime::performWithDelay(double delayMs, TimerListener listener, int iterations) {
    auto t = std::make_shared<Timer>();
    t->id = nextId_++;
    t->delay = std::max(0.0, delayMs);
    t->due = now() + t->delay;
    t->iterations = iterations;
    t->seq = seq_++;
    t->listener = std::move(listener);
    timers_.push_back(t);
    return t->id;
}

// Only sets the flag, so the list keeps its shape while a listener runs. False means unknown,
// already cancelled or finished.
bool Runtime::cancel(TimerId id) {
    for (auto& t : timers_) {
        if (t->id == id && !t->cancelled) {
            t->cancelled = true;
            return true;
        }
    }
    return false;
}

bool Runtime::pause(TimerId id) {
    for (auto& t : timers_) {
        if (t->id == id && !t->cancelled && !t->paused) {
            t->paused = true;
            // A timer due at 500 and paused at 380 keeps 120 ms; resumed at 1000, it is due at
            // 1120.
            t->remainingWhenPaused = std::max(0.0, t->due - now());
            return true;
        }
    }
    return false;
}

bool Runtime::resume(TimerId id) {
    for (auto& t : timers_) {
        if (t->id == id && !t->cancelled && t->paused) {
            t->paused = false;
            t->due = now() + t->remainingWhenPaused;
            // A fresh number puts the resumed timer behind others already waiting for the same due
            // time.
            t->seq = seq_++;
            return true;
        }
    }
    return false;
}

// A paused timer still counts as active. During its own last run a timer is already inactive.
bool Runtime::isActive(TimerId id) const {
    for (const auto& t : timers_)
        if (t->id == id) return !t->cancelled;
    return false;
}

void Runtime::addFrameListener(const FrameListener& listener) {
    if (!listener) return;
    if (std::find(frames_.begin(), frames_.end(), listener) == frames_.end())
        frames_.push_back(listener);
}

void Runtime::removeFrameListener(const FrameListener& listener) {
    frames_.erase(std::remove(frames_.begin(), frames_.end(), listener), frames_.end());
}

void Runtime::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(task));
}

int Runtime::addPoller(Poller poller) {
    int id = nextPoller_++;
    pollers_.emplace_back(id, std::move(poller));
    return id;
}

void Runtime::removePoller(int id) {
    pollers_.erase(std::remove_if(pollers_.begin(), pollers_.end(),
                                  [id](const auto& p) { return p.first == id; }),
                   pollers_.end());
}

void Runtime::runPosted() {
    // Swapping under the lock and running outside it lets a task call post() without deadlock.
    // What it posts waits for the next runPosted().
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        tasks.swap(posted_);
    }
    activity_ += tasks.size();
    for (auto& task : tasks) errors_.run("posted task", task);
}

bool Runtime::pollIo(int maxWaitMs) {
    bool busy = false;
    // Copy: a poller may add or remove pollers while it runs.
    auto pollers = pollers_;
    for (auto& entry : pollers) {
        const auto id = entry.first;
        auto& poller = entry.second;
        // Looks at the live list, since an earlier poller in this pass may have removed this one.
        // Pollers added during the pass wait for the next.
        bool still = std::any_of(pollers_.begin(), pollers_.end(),
                                 [id](const auto& p) { return p.first == id; });
        bool more = false;
        if (still) errors_.run("I/O poller", [&] { more = poller(maxWaitMs); });
        if (more) busy = true;
        maxWaitMs = 0;  // only the first poller may block
    }
    if (busy) activity_++;
    return busy;
}

void Runtime::pump() {
    // Drained again after the poll, so work that a poller posts runs within the same pump.
    runPosted();
    pollIo(0);
    runPosted();
}

bool Runtime::waitFor(const std::function<bool()>& pred, int realTimeoutMs) {
    // The timeout is real time even under the virtual clock. Timers and frames do not run in this
    // loop, only pollers and posted tasks.
    const double deadline = steadyMs() + realTimeoutMs;
    pump();
    while (!pred()) {
        double left = deadline - steadyMs();
        if (left <= 0) return pred();
        // Waits are capped at 10 ms so that pred is tested again soon, even if no I/O arrives.
        bool busy = pollIo(static_cast<int>(std::min(left, 10.0)));
        runPosted();
        if (!busy && pred()) break;
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the earliest timer due at or before limit. Returns false when none.
bool Runtime::runNextDue(double limit) {
    std::shared_ptr<Timer> best;
    for (auto& t : timers_) {
        if (t->cancelled || t->paused || t->due > limit) continue;
        if (!best || t->due < best->due || (t->due == best->due && t->seq < best->seq)) best = t;
    }
    if (!best) return false;
    // An overdue timer must not turn the clock back: at 100, one due at 90 still runs at 100.
    if (clock_ == Clock::Virtual) virtualNow_ = std::max(virtualNow_, best->due);
    best->count++;
    bool last = best->iterations > 0 && best->count >= best->iterations;
    if (last) {
        best->cancelled = true;
    } else {
        // Counted from the old due time, so lateness does not add up: a 100 ms timer due at 100
        // but run at 130 is next due at 200. The 0.001 ms floor makes a zero-delay endless timer
        // move past the limit in the end.
        best->due += std::max(best->delay, 1e-3);
        best->seq = seq_++;
    }
    activity_++;
    TimerEvent ev{best->count, best->id, now()};
    auto listener = best->listener;  // the timer may be dropped while it runs
    if (last) best->listener = nullptr;
    if (listener) errors_.run("timer", [&] { listener(ev); });
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](const auto& t) { return t->cancelled; }),
                  timers_.end());
    return true;
}

void Runtime::runFrame() {
    frameCount_++;
    if (!frames_.empty()) activity_++;
    double t = now();
    // The copy lets listeners change the list. One removed during the frame is skipped, and one
    // added starts with the next frame.
    auto frames = frames_;
    for (auto& f : frames) {
        if (std::find(frames_.begin(), frames_.end(), f) != frames_.end())
            errors_.run("frame listener", [&] { (*f)(t); });
    }
}

void Runtime::advance(double ms) {
    if (clock_ != Clock::Virtual) return;
    // Fixed before any callback runs. Timers that callbacks create inside the span still run in
    // this call.
    const double target = virtualNow_ + std::max(0.0, ms);
    pump();
    for (;;) {
        // The earliest of: a due timer, the next frame.
        double nextTimer = std::numeric_limits<double>::infinity();
        for (auto& t : timers_)
            if (!t->cancelled && !t->paused) nextTimer = std::min(nextTimer, t->due);
        double next = std::min(nextTimer, nextFrame_);
        if (next > target) break;
        // On a tie the timer goes first, so the frame listeners see its effects.
        if (nextTimer <= nextFrame_) {
            runNextDue(nextTimer);
        } else {
            virtualNow_ = nextFrame_;
            // From the frame's number, not by adding up intervals: the
            // 60th frame of a second falls on the second itself.
            virtualFrames_++;
            nextFrame_ = static_cast<double>(virtualFrames_ + 1) * 1000.0 / 60.0;
            runFrame();
        }
        pump();
    }
    // Covers the rest after the last event: advance(20) from 0 runs the frame at 16.67, then stops
    // at 20.
    virtualNow_ = target;
    pump();
}

void Runtime::runOnce(int maxWaitMs) {
    runPosted();
    // Read once, so timers that keep rescheduling themselves cannot hold this turn for ever.
    double t = now();
    while (runNextDue(t)) {
    }
    if (now() >= nextFrame_) {
        // Missed frames are dropped, not replayed. With an interval of 10, a frame due at 100 but
        // reached at 250 puts the next at 250, not 110.
        nextFrame_ = std::max(nextFrame_ + frameInterval(), now());
        runFrame();
    }
    double nextTimer = std::numeric_limits<double>::infinity();
    for (auto& tm : timers_)
        if (!tm->cancelled && !tm->paused) nextTimer = std::min(nextTimer, tm->due);
    double wait = std::min({static_cast<double>(maxWaitMs), nextFrame_ - now(), nextTimer - now()});
    // Rounded up: a wait cut to 0 ms would spin through the last
    // millisecond before every frame.
    int waitMs = std::max(0, static_cast<int>(std::ceil(wait)));
    // Noted before polling, because a poller may remove itself. The sleep stands in for the wait
    // only when there was no poller to do it.
    bool hadPollers = !pollers_.empty();
    pollIo(waitMs);
    if (!hadPollers && waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    runPosted();
}

double Runtime::epochSeconds() const {
    return clock_ == Clock::Virtual ? epochBase_ + virtualNow_ / 1000.0 : wallSeconds();
}

// Solves for the base that makes epochSeconds() return this value now: at 5000 virtual ms, 1000
// gives 995. The real clock does not read the base.
void Runtime::setEpoch(double seconds) { epochBase_ = seconds - virtualNow_ / 1000.0; }

double Runtime::processorTime() const {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double Runtime::dataMemoryKB() {
    std::ifstream status("/proc/self/status");
    // Skips the 7 characters of the label; strtod passes over the blanks and stops at the unit.
    // Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0) return std::strtod(line.c_str() + 7, nullptr);
    return 0;
}

std::string Runtime::formatLocal(const std::string& format) const {
    std::time_t t = static_cast<std::time_t>(epochSeconds());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[128];
    // Returns 0 when the text and its terminator do not fit in 128 bytes, which gives an empty
    // string.
    std::size_t n = std::strftime(buf, sizeof buf, format.c_str(), &tm);
    return std::string(buf, n);
}

DateRecord Runtime::localDate() const {
    std::time_t t = static_cast<std::time_t>(epochSeconds());
    std::tm tm{};
    localtime_r(&t, &tm);
    return toRecord(tm);
}

DateRecord Runtime::utcDate() const {
    std::time_t t = static_cast<std::time_t>(epochSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    return toRecord(tm);
}

int Runtime::randomInt(int m, int n) {
    // The distribution needs its bounds in order. Both ends can come up, so (6, 1) draws from 1 to
    // 6.
    if (n < m) std::swap(m, n);
    return std::uniform_int_distribution<int>(m, n)(rng_);
}

double Runtime::random01() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

void Runtime::seed(std::uint32_t s) { rng_.seed(s); }

}  // namespace pf
