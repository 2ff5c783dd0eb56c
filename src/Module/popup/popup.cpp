#include "Module/popup/popup.h"

#include "App.h"
#include "Module/lib/Lib.h"
#include "Module/qnetwork/qnetwork.h"

namespace game {

void Popup::get(const json& id) {
    // The app, not this object: the answer may come after the requester is
    // gone. The signed call adds the player's token and uid when the
    // profile has them.
    app_.qnetwork.signedCall("/ads/get_popup.php", {{"id", id}}, [&app = app_](const json&) {
        // Nothing of the answer is used.
        app.lib.hideModal();
    });
}

}  // namespace game
