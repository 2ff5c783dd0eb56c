#include "Module/popup/popup.h"

#include "App.h"

namespace game {

void Popup::get(const json& id) {
    // A profile that is not a record (damaged on disk) has no player fields.
    const json& profile = app_.userInfoData;
    const json user = profile.is_object() ? profile : json::object();
    json fields = {{"token", user.value("token", json())}, {"uid", user.value("id", json())}, {"id", id}};
    app_.qnetwork.request(app_.settings.urlBase + "/ads/get_popup.php", "POST",
                          // The app, not this object: the answer may come after
                          // the requester is gone.
                          [&app = app_](const pf::HttpEvent&) {
                              // Nothing of the answer is used.
                              app.lib.hideModal();
                          },
                          fields);
}

}  // namespace game
