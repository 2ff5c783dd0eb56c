// Helpers for tests of the game's screens: the local game server in this
// process, a phone whose documents survive from one launch to the next, the
// headless driver on the generated resources, and pixel reading of its
// screenshots.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App.h"
#include "config.h"
#include "game_app.h"
#include "game_server.h"
#include "headless/Driver.h"
#include "road_support.h"
#include "test_support.h"
#include "Plugin/ads/ads.h"

namespace gameroad {

using json = nlohmann::json;

// The options a slot was last asked to show with: showing, or waiting for
// the ads configuration to be applied (the show is retried until then);
// null when the slot was never asked for (or was removed).
inline json adAsked(game::App& app, const std::string& slot) {
    if (app.ads.showing_ads.contains(slot)) return app.ads.showing_ads[slot];
    const json retry = app.ads.retryRecord(slot);
    if (retry.is_object()) return retry.contains("option") && !retry["option"].is_null() ? retry["option"] : json::object();
    return nullptr;
}

// The resource folder the build generates from the manifest.
inline std::string assetsDir() { return testsupport::generatedAssets(); }

using roadtest::LocalServer;

// One phone: its documents folder survives launches, like an installed app's.
class Phone {
public:
    // A new run of the game (the previous one ends) under the headless
    // driver: the App is made and the entry point has run; the requests it
    // started answer with the first wait.
    game::HeadlessDriver& launch(const std::string& host, json launchArguments = nullptr,
                                 pf::DeviceInfo device = pf::DeviceInfo::android()) {
        testsupport::TestAppOptions o;
        o.resources = resources.empty() ? assetsDir() : resources;
        o.apiHost = host;
        o.device = std::move(device);
        o.device.deviceId = "road-device-1";
        o.launchArguments = std::move(launchArguments);
        game::HeadlessDriver& d = t_.drive(std::move(o));
        d.launch();
        return d;
    }
    game::HeadlessDriver& driver() { return t_.driver(); }
    game::App& app() { return *t_; }
    std::string document(const std::string& relative) const { return t_.documents(relative); }
    bool exists(const std::string& relative) const { return testsupport::fileExists(document(relative)); }
    // Writes a player record before a launch.
    void writePlayerRecord(const json& record) const {
        testsupport::writeFile(document("playerInfo.txt"), record.dump());
    }
    // Where this test's screenshots go: $PIMLORIA_SHOTS (kept) or the phone's folder.
    std::string shot(const std::string& name) const {
        if (const char* dir = std::getenv("PIMLORIA_SHOTS"); dir && *dir) return std::string(dir) + "/" + name;
        return t_.path(name, pf::BaseDir::Temporary);
    }

private:
    testsupport::TestApp t_{testsupport::TestApp::NotStarted{}};

public:
    std::vector<std::string>& log = t_.log;  // print's lines, over every launch
    std::string resources;  // the resource folder; empty: the generated assets
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool near(const Rgb& o, int tolerance = 14) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A PNG (or JPEG) read back for pixel checks.
class Picture {
public:
    explicit Picture(const std::string& path) : surface_(IMG_Load(path.c_str())) {
        if (surface_) {
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(surface_);
            surface_ = rgb;
        }
    }
    ~Picture() {
        if (surface_) SDL_FreeSurface(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return surface_ != nullptr; }
    int width() const { return surface_ ? surface_->w : 0; }
    int height() const { return surface_ ? surface_->h : 0; }
    Rgb at(double x, double y) const {
        if (!surface_) return {};
        int px = std::clamp(static_cast<int>(x), 0, surface_->w - 1);
        int py = std::clamp(static_cast<int>(y), 0, surface_->h - 1);
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels) + py * surface_->pitch + px * 4;
        return {p[0], p[1], p[2]};
    }

private:
    SDL_Surface* surface_ = nullptr;
};

// A screenshot of the driver's screen, read at content points.
class Screen {
public:
    Screen(game::HeadlessDriver& driver, const std::string& path) : driver_(driver), path_(path) {
        saved_ = driver.screenshot(path);
        picture_ = std::make_unique<Picture>(path);
    }
    bool ok() const { return saved_ && picture_->ok(); }
    Rgb at(double x, double y) const {
        pf::Point p = driver_.toPixel(x, y);
        return picture_->at(p.x, p.y);
    }
    const std::string& path() const { return path_; }

private:
    game::HeadlessDriver& driver_;
    std::string path_;
    bool saved_ = false;
    std::unique_ptr<Picture> picture_;
};

// Expects the shot to show colour want at content point (x, y).
inline void expectColour(const Screen& shot, double x, double y, const Rgb& want, const std::string& what,
                         int tolerance = 24) {
    const Rgb got = shot.at(x, y);
    EXPECT_TRUE(got.near(want, tolerance)) << what << " at (" << x << ", " << y << "): " << got << ", want " << want
                                           << " in " << shot.path();
}

// The colour of a generated resource picture at a point of its own.
inline Rgb resourceColour(const std::string& file, double x, double y) {
    Picture p(assetsDir() + "/" + file);
    EXPECT_TRUE(p.ok()) << file;
    return p.at(x, y);
}

}  // namespace gameroad
