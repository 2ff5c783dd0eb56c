#include "Module/popup/popup.h"

#include "App.h"

namespace game {

void Popup::get(const json& id) {
    app_.qnetwork.signedCall("/ads/get_popup.php", {{"id", id}}, [this](const json&) {
        // Nothing of the answer is used.
        app_.lib.hideModal();
    });
}

}  // namespace game
