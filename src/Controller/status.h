// The story-counter status bar: a background, the count and its limit in
// number images, and a progress bar of the count against the limit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Controller/loading.h"
#include "Module/display/number.h"
#include "Module/object/EventEmitter.h"
#include "platform/display.h"

namespace game {

class App;

struct StatusOptions {
    std::optional<double> width{};  // the background's width
    double height = 20;
    std::optional<std::string> leftImage{}, centerImage{}, rightImage{};  // ImgDir + "status/..."
    pf::ObjectPtr group{};        // a parent group
    std::optional<bool> hiddenBg{}; // false hides the background
};

// The bar's group; its reference point is its centre.
class StatusBar : public pf::DisplayObject {
public:
    StatusBar(App& app, pf::Display& display) : pf::DisplayObject(display, pf::Kind::Group), app_(&app) {}
    // Shows count against the counter's limit; hides the progress bar at 0.
    // Returns the progress bar's new centre width.
    double reload(double count);

    pf::ObjectPtr background, label, last, slash;
    std::shared_ptr<NumberImage> limitDigits, countDigits;
    std::shared_ptr<ProgressBar> bar;
    double height = 20;

private:
    friend class Status;
    void placeLabel();
    double limit() const;
    App* app_;
};

class Status : public EventEmitter {
public:
    explicit Status(App& app) : app_(app) {}
    std::shared_ptr<StatusBar> new_(const StatusOptions& options = {});

private:
    App& app_;
};

}  // namespace game
