#include "Controller/review.h"

#include "App.h"

namespace game {

void Review::prepare(std::function<void()> callback) {
    app_.display.removeDisplayObject(app_.display.createImage(nullptr, app_.settings.ImgDir + "review.jpg"));
    ready_ = true;
    if (callback) callback();
}

}  // namespace game
