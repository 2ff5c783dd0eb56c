#include "Module/popup/popup.h"

#include "App.h"

namespace game {

void Popup::get(const json& id) {
    const json& user = app_.userInfoData;
    json fields = {{"token", user.value("token", json())}, {"uid", user.value("id", json())}, {"id", id}};
    app_.qnetwork.request(app_.settings.urlBase + "/ads/get_popup.php", "POST",
                          [this](const pf::HttpEvent&) {
                              // Nothing of the answer is used.
                              app_.lib.hideModal();
                          },
                          fields);
}

}  // namespace game
