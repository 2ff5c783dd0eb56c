/*
 * Prepares eight picture paths under the keys "1" to "8" and picks one by the player record's
 * mirou_id, with an empty text when the id is absent or has no picture.
 */
#include "Model/mirou_model.h"

#include <cstdio>

#include "App.h"
#include "Module/convert/convert.h"

namespace game {

MirouModel::MirouModel(App& app) : app_(app) {
    for (int n = 1; n <= 8; ++n) {
        char file[32];
        // Padded to three digits: 3 gives "mirou/003.png".
        std::snprintf(file, sizeof file, "mirou/%03d.png", n);
        data[std::to_string(n)] = {{"image", app_.settings.ImgDir + file}};
    }
}

std::string MirouModel::getImage() const {
    const auto n = convert::memberNumber(app_.playerInfoData, "mirou_id");
    if (!n) return "";
    const std::string key = std::to_string(static_cast<long long>(*n));
    auto it = data.find(key);
    return it == data.end() ? "" : it->value("image", "");
}

}  // namespace game
