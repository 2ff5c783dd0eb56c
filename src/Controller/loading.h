// The three-piece progress bar: a left cap, a centre piece stretched to the
// share done, and a right cap at its end.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

struct ProgressBarOptions {
    double width = 0, height = 0;
    std::string leftImage, centerImage, rightImage;
    double y = 0;
};

class ProgressBar : public EventEmitter {
public:
    static constexpr double kStart = 8;  // where the centre piece begins

    explicit ProgressBar(App& app) : app_(app) {}
    // Builds the bar's group, placed at x = 120 - width / 2 and y.
    pf::ObjectPtr createProgressBar(const ProgressBarOptions& options);
    // Stretches the centre piece to width x count / sum (numbers or texts
    // holding numbers; a missing one throws AssertionError("Error:not found
    // count") or ("Error:not found sum")). A sum of 0 shows an empty bar.
    // Returns the centre piece's new width; 0, changing nothing, before
    // createProgressBar.
    double reloadProgressBar(const json& count, const json& sum);

    pf::ObjectPtr group, left, center, right;

private:
    App& app_;
    double width_ = 0;
};

class Loading {
public:
    explicit Loading(App& app) : app_(app) {}
    std::shared_ptr<ProgressBar> new_() { return std::make_shared<ProgressBar>(app_); }

private:
    App& app_;
};

}  // namespace game
