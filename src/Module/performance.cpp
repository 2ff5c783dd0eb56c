/*
 * Counts frames in one callback and turns the counts into text in another that fires once a
 * second. onFrame() feeds framesThisSecond_ and cpuLoad_; onSecond() reads them, writes the line
 * to both texts and to the log, then starts a new count. Both callbacks capture this, so the
 * destructor has to take both back.
 */
#include "Module/performance.h"

#include <cmath>

#include "App.h"
#include "Module/vxutil/vxutil.h"

namespace game {

namespace {

// Cuts towards zero instead of rounding: 12.349 with 2 places goes through 1234.9 and 1234 to
// 12.34.
double truncated(double value, double places) {
    const double f = std::pow(10.0, places);
    return std::trunc(value * f) / f;
}

}  // namespace

Performance::Performance(App& app) : app_(app) {
    displayObject = app_.screen.newGroup();
    pf::Display::TextOptions o;
    o.left = app_.W / 2 + 1;
    o.top = 6;
    o.fontSize = 20;
    shadow_ = app_.screen.newText(displayObject.get(), o);
    shadow_->setFillColor(0, 0, 0);
    o.left = app_.W / 2;
    o.top = 5;
    text_ = app_.screen.newText(displayObject.get(), o);
    text_->setFillColor(255, 255, 255);
    // Each text keeps its top-left corner where it is as the line changes
    // length, so the line grows rightwards from the middle of the screen.
    shadow_->setReferencePoint(pf::ReferencePoint::TopLeft);
    text_->setReferencePoint(pf::ReferencePoint::TopLeft);

    frame_ = std::make_shared<std::function<void(double)>>([this](double) { onFrame(); });
    app_.runtime.addFrameListener(frame_);
    // An iteration count of 0 repeats the timer until it is cancelled.
    timer_ = app_.runtime.performWithDelay(1000, [this](const pf::TimerEvent&) { onSecond(); }, 0);
}

Performance::~Performance() {
    app_.runtime.removeFrameListener(frame_);
    app_.runtime.cancel(timer_);
}

void Performance::onFrame() {
    framesThisSecond_++;
    framesSinceLoad_++;
    // Processor time over the last 59 frame intervals, as a percentage of
    // one second.
    if (framesSinceLoad_ % 60 == 1) windowStartCpu_ = app_.runtime.processorTime();
    // Frame 1 takes the start reading, frame 60 the end one, and frame 61 opens the next window.
    // With 0.25 s of processor time in between, cpuLoad_ becomes 25; until frame 60 it is 0.
    if (framesSinceLoad_ % 60 == 0)
        cpuLoad_ = std::trunc(100 * (app_.runtime.processorTime() - windowStartCpu_));
}

void Performance::onSecond() {
    // Raised before the division, so the divisor is at least 1. After 179 frames in 3 ticks, 1790
    // / 3 is cut to 596 and shown as 59.6.
    seconds_++;
    framesInAll_ += framesThisSecond_;
    const double average = std::trunc(static_cast<double>(framesInAll_) * 10 / seconds_) / 10;
    const double memory = truncated(pf::Runtime::dataMemoryKB() / 1024, 2);
    const double textures = truncated(
        static_cast<double>(app_.screen.textureMemory ? app_.screen.textureMemory() : 0) / 1024 / 1024, 2);
    using vxutil::tostring;
    line_ = "FPS:" + tostring(framesThisSecond_) + "  AVE:" + tostring(average) + "  MEM:" +
            tostring(memory) + "MB" + "  TEX:" + tostring(textures) + "MB  " + "CPU:" +
            tostring(cpuLoad_) + "%";
    shadow_->setText(line_);
    text_->setText(line_);
    app_.print(line_);
    framesThisSecond_ = 0;
}

}  // namespace game
