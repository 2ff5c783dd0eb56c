#include "View/shop_view.h"

#include "App.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

void ShopView::prepare(std::function<void()> callback) {
    app_.display.removeDisplayObject(app_.display.createImage(nullptr, app_.settings.urlBase + "/assets/reward.png"));
    ready_ = true;
    if (callback) callback();
}

}  // namespace game
