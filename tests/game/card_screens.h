// Helpers for the tests of the card screens (gacha, collection book, card
// pop-up; their App is a TestApp with TestAppOptions::screens()): stand-in
// scenes for the screens around them, and pixels of an offscreen render.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "platform/renderer.h"
#include "game_app.h"
#include "test_support.h"

namespace cardtest {

using json = nlohmann::json;

// A scene that only records its events and, at will-enter, lays a group of
// one colour over the screen (a stand-in for a screen built elsewhere).
class StubScene : public pf::Scene {
public:
    StubScene(game::App& app, pf::Color colour) : app_(app), colour_(colour) {}
    std::vector<std::string> events;
    pf::ObjectPtr group;

protected:
    void onSceneEvent(pf::SceneEvent& e) override {
        events.push_back(e.name);
        if (e.name == "willEnterScene") {
            group = app_.screen.newGroup(nullptr);
            auto r = app_.display.createRect(group, 0, 0, app_.W, app_.H);
            r->setFillColor(colour_.r, colour_.g, colour_.b);
        } else if (e.name == "exitScene") {
            app_.display.removeDisplayObject(group);
            group = nullptr;
        }
    }

private:
    game::App& app_;
    pf::Color colour_;
};

// The pixels of one offscreen render of the whole display at 640 x 1136.
struct Shot {
    Shot(pf::Display& display, const std::string& png) : path(png) {
        ok = pf::renderToPNG(display, png);
        surface = ok ? IMG_Load(png.c_str()) : nullptr;
        if (surface) {
            SDL_Surface* c = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(surface);
            surface = c;
        }
    }
    ~Shot() { SDL_FreeSurface(surface); }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    pf::Color at(int x, int y) const {
        const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
    }
    bool ok = false;
    std::string path;
    SDL_Surface* surface = nullptr;
};

// Close to a colour, within tol per channel (JPEG art and smoothing).
inline bool near(const pf::Color& a, const pf::Color& b, double tol = 24) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Where the screenshots of the tests go: build/screens/<name>.png, kept for
// a person to look at.
inline std::string screenshot(const std::string& name) {
    std::filesystem::path dir = PIMLORIA_BINARY_DIR "/screens";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

}  // namespace cardtest
