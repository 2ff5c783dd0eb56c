// The debug performance line: frame rate, its average, memory, texture
// memory and processor load, kept up to date at the top of the screen for
// the rest of the run. Made only in debug builds, as start-up's last step.
#pragma once

#include <string>

#include "platform/display.h"
#include "platform/runtime.h"

namespace game {

class App;

class Performance {
public:
    explicit Performance(App& app);
    ~Performance();
    Performance(const Performance&) = delete;
    Performance& operator=(const Performance&) = delete;

    // The group holding the line: a white text over a black shadow.
    pf::ObjectPtr displayObject;
    // The line last written ("FPS:60  AVE:60  MEM:...").
    const std::string& line() const { return line_; }

private:
    void onFrame();
    void onSecond();

    App& app_;
    pf::ObjectPtr shadow_, text_;
    pf::FrameListener frame_;
    pf::TimerId timer_ = 0;
    int framesThisSecond_ = 0;
    long long seconds_ = 0;
    long long framesInAll_ = 0;
    long long framesSinceLoad_ = 0;
    double windowStartCpu_ = 0;
    double cpuLoad_ = 0;
    std::string line_;
};

}  // namespace game
