// The collection book, "Controller.zukan": the catalogue's cards on four
// pages, one per rarity. An owned card opens the card pop-up over the book;
// the back zone returns home, the only way in. The book always shows the
// ad slot "zukan_footer" and carries the reward banner, which offers a
// ticket for a rewarded video.
//
// The scene follows the shape of every scene: a pf::Scene kept for the
// run, its view in src/View/, listeners and work tied to its Scope from
// will-enter to exit.
#pragma once

#include <nlohmann/json.hpp>

#include "Controller/ticket_video.h"
#include "Module/object/Scope.h"
#include "View/zukan_view.h"
#include "platform/scene.h"

namespace game {

using json = nlohmann::json;

class App;

class ZukanScene : public pf::Scene {
public:
    static constexpr const char* kPath = "Controller.zukan";

    explicit ZukanScene(App& app);

    ZukanView view;
    // The pending video kind lives for the run; the book asks only for
    // ticket videos.
    TicketVideo video;

protected:
    void onSceneEvent(pf::SceneEvent& event) override;

private:
    void willEnter();
    void exit();
    void onTap(const json& value);

    App& app_;
    Scope scope_;
};

}  // namespace game
