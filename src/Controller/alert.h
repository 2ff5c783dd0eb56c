// The popup dispatcher: one call that opens the share chooser, the review
// popup, the video prompt or a plain system alert, by kind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"

namespace game {

using json = nlohmann::json;

class App;

// The options handed on: a map of fields and, or instead, a function.
struct PopupOptions {
    json map = json::object();
    std::function<void(const json&)> function;
};

class Alert : public EventEmitter {
public:
    explicit Alert(App& app) : app_(app) {}

    // args are read by type, in order: the first text is the kind ("share"),
    // the second the title ("ポップアップ"), the third the message
    // ("選択してください"); the first list is the buttons (kind "normal"
    // only; default one button "戻る"). Kinds: "share" posts through the
    // share chooser, "review" shows the review popup, "reward" the video
    // prompt, "normal" a system alert whose answer is ignored; any other
    // does nothing.
    void showPopup(const std::vector<json>& args = {}, const PopupOptions& options = {});

private:
    App& app_;
};

}  // namespace game
