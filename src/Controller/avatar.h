// avatar: the speakers' sprites of the story's chat. A sprite is a display
// group holding the frame `avatar1` (the picture "1.png" of its folder),
// centred at (x, y) and scaled 0.45; the group's reference point is its
// centre, so mirroring it (xScale -1) keeps it in place.
//
// The folder is "avatar/detective/" for the guide, "avatar/<n>/" for the
// heroine at stage n (n capped at 10). Only avatar1 is ever made, so the
// frame animations chat and smile, which need a second frame, do nothing.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "Module/object/Scope.h"
#include "platform/display.h"

namespace game {

using json = nlohmann::json;

class App;

class Avatar {
public:
    static constexpr double kScale = 0.45;
    static constexpr double kChatMs = 500;
    static constexpr double kSmileMs = 300;

    // A new sprite at (x, y); n a number: the heroine of stage n, anything
    // else: the guide. The group is made on top of the stage; callers move
    // it where it belongs.
    static std::shared_ptr<Avatar> new_(App& app, double x = 0, double y = 0, const json& n = nullptr);

    Avatar(App& app, double x, double y, const json& n);
    ~Avatar();
    Avatar(const Avatar&) = delete;
    Avatar& operator=(const Avatar&) = delete;

    // The folder of the sprite's frames under the image folder.
    static std::string folder(const json& n);

    // Builds the group with avatar1 (new_ calls it).
    void create();
    // avatar1 and avatar3 in turn every 500 ms, while both frames exist.
    void chat();
    // avatar1 for a random 300 to 1800 ms (steps of 300), then avatar2 for
    // 300 ms, again and again, while both frames exist.
    void smile();
    void hide();
    void show();
    // Cancels the animations and removes the group.
    void remove();
    // Cancels the animations and shows avatar1.
    void stop();

    pf::ObjectPtr group;
    pf::ObjectPtr avatar1, avatar2, avatar3;

private:
    void frame(const pf::ObjectPtr& shown);
    void smileStep();

    App& app_;
    double x_, y_;
    json n_;
    Scope scope_;  // the frame animations
};

}  // namespace game
