// The rig of the scene tests: a TestApp on the generated art whose scenes
// come from the game's own registry (registerScenes), a scripted game server
// on loopback for the calls the scenes make, and stand-ins in place of the
// scenes a test only leaves to.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "App.h"
#include "Controller/scenes.h"
#include "card_screens.h"
#include "game_app.h"
#include "road_support.h"

namespace scenetest {

using json = nlohmann::json;

// The account the rig is signed in with.
inline const json kProfile = {{"uid", "41"}, {"token", "tok41"}, {"item", 2}};

class SceneRig {
public:
    explicit SceneRig(testsupport::TestAppOptions options = testsupport::TestAppOptions::screens())
        : server([](const roadtest::Received& r, int) {
              if (r.path == "incentive/share.php") return roadtest::Answer{200, R"({"result":"success","my_item":3})"};
              return roadtest::Answer{};
          }),
          t(withHost(std::move(options), server.host())) {
        game::registerScenes(app());
        app().userInfoData = kProfile;
        app().playerInfo.init();
    }

    game::App& app() { return *t; }

    // Puts a stand-in of one colour in place of the scene at path (one the
    // build lacks, or one the test only leaves to).
    std::shared_ptr<cardtest::StubScene> stub(const std::string& path, pf::Color colour = {40, 160, 80, 255}) {
        auto s = std::make_shared<cardtest::StubScene>(app(), colour);
        stubs_[path] = s;
        app().sceneNavigator.registerScene(path, [s](pf::SceneManager&) { return s; });
        return s;
    }
    std::shared_ptr<cardtest::StubScene> stubAt(const std::string& path) { return stubs_.at(path); }

    // Changes to the scene at path and lets the cross-fade end.
    void enter(const std::string& path) {
        app().sceneNavigator.changeScene(path);
        app().runtime.advance(300);
    }
    std::string current() { return app().sceneNavigator.currentSceneName(); }

    // The controller of a registered scene (made when it was first entered).
    template <class Scene>
    Scene& scene() {
        auto s = std::dynamic_pointer_cast<Scene>(app().scenes.scene(Scene::kPath));
        if (!s) throw std::logic_error(std::string("no scene made for ") + Scene::kPath);
        return *s;
    }

    roadtest::ScriptedServer server;
    testsupport::TestApp t;

private:
    static testsupport::TestAppOptions withHost(testsupport::TestAppOptions o, const std::string& host) {
        o.apiHost = host;
        return o;
    }
    std::map<std::string, std::shared_ptr<cardtest::StubScene>> stubs_;
};

}  // namespace scenetest
