// The collection book, "Controller.zukan": the catalogue's cards on four
// pages, one per rarity. An owned card opens the card pop-up over the book;
// the back zone returns home, the only way in. The book always shows the
// ad slot "zukan_footer" and carries the reward banner, which offers a
// ticket for a rewarded video.
//
// The scene is written on SceneController (Controller/scene_controller.h).
#pragma once

#include "Controller/scene_controller.h"
#include "Controller/ticket_video.h"
#include "View/zukan_view.h"

namespace game {

class ZukanScene : public SceneController {
public:
    static constexpr const char* kPath = "Controller.zukan";

    explicit ZukanScene(App& app);

    ZukanView view;
    // The pending video kind lives for the run; the book asks only for
    // ticket videos.
    TicketVideo video;

protected:
    void willEnter(const json& params) override;
    void exit() override;

private:
    void onTap(const json& value);
};

}  // namespace game
