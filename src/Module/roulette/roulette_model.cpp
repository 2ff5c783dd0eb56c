/*
 * Turns a wheel rotation into a prize and applies it. get() looks up the entry for the sector and
 * announces it but applies nothing itself; publish() then acts on the entry, so a caller makes
 * both calls. Amounts pass through a fallback, so an entry lacking a number still gives its kind's
 * default.
 */
#include "Module/roulette/roulette_model.h"

#include <cmath>

#include "App.h"
#include "Controller/playerInfo.h"
#include "Controller/point.h"
#include "Model/shop_model.h"
#include "Module/convert/convert.h"

namespace game {

const std::array<json, RouletteModel::kSectors>& RouletteModel::prizes() {
    static const std::array<json, kSectors> table = {
        json{{"key", 2}, {"value", 10}}, json{{"key", 3}, {"value", 1}}, json{{"key", 1}, {"value", 1}},
        json{{"key", 2}, {"value", 15}}, json{{"key", 4}, {"value", 3}}, json{{"key", 1}, {"value", 1}},
        json{{"key", 4}, {"value", 5}},  json{{"key", 3}, {"value", 1}}, json{{"key", 1}, {"value", 2}},
        json{{"key", 2}, {"value", 5}},  json{{"key", 4}, {"value", 1}}, json{{"key", 4}, {"value", 2}},
    };
    return table;
}

int RouletteModel::sector(double rotation) {
    const double a = std::isfinite(rotation) ? std::fabs(rotation) : 0;
    // The whole degrees lie in 0 to 359, so the sector stays within 1 to 12. For -395: 395, then
    // 35, then 35 / 30 rounds down to 1, giving sector 2.
    const double d = std::floor(std::fmod(a, 360.0));
    return static_cast<int>(std::floor(d / kSectorDegrees)) + 1;
}

json RouletteModel::get(double rotation) {
    json entry = prizes()[static_cast<std::size_t>(sector(rotation) - 1)];
    dispatchEvent(json{{"name", "roulette_model-get"}, {"data", entry}});
    return entry;
}

void RouletteModel::alert(const std::string& text) { app_.systemUI.showAlert("", text, {"OK"}); }

void RouletteModel::addToRecord(const char* key, const json& n) {
    // A record holding 4 and an n of 2 give 6. n must be a number, as get<double>() throws on text
    // or null.
    const double had = convert::memberNumber(app_.playerInfoData, key, 0);
    app_.playerInfo.set(key, convert::numberValue(had + n.get<double>()));
}

void RouletteModel::publish(const json& entry) {
    // json::value() throws on anything but an object, so other input leaves here.
    if (!entry.is_object()) return;
    const auto key = convert::toNumber(entry.value("key", json()));
    if (!key) return;
    const json value = entry.value("value", json());
    const double k = key->get<double>();
    if (k == 1) {
        const json n = convert::numberOr(value, 1);
        addToRecord("exp_num", n);
        alert("経験値15up薬を" + n.dump() + "個手に入れました。");
    } else if (k == 2) {
        const json n = convert::numberOr(value, 5);
        app_.strength.increment(n);
        alert("経験値を" + n.dump() + "手に入れました。");
    } else if (k == 3) {
        app_.shop_model.share("roulette-" + app_.runtime.formatLocal("%Y%m%d%H%M%S"));
        alert(app_.settings.charge_potion_name + "を手に入れました。");
    } else if (k == 4) {
        const json n = convert::numberOr(value, 3);
        addToRecord("rarity", n);
        alert("レア遭遇力が" + n.dump() + "アップしました。");
    }
}

}  // namespace game
