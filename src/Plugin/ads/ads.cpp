#include "Plugin/ads/ads.h"

#include "App.h"

namespace game {

Ads::Ads(App& app) : app_(app) {
    option = {{"service",
               {{"banner", "nend"}, {"header", "nend"}, {"footer", "nend"}, {"icon", "nend"},
                {"wall", "applipromotion"}}}};
}

Ads::~Ads() = default;

void Ads::init() {}
void Ads::prepare(const std::string&, AdWrapper::PrepareCallback) {}

pf::ObjectPtr Ads::show(const std::string& slot, const json& options) {
    showing_ads[slot] = options.is_object() ? options : json::object();
    return nullptr;
}

void Ads::remove(const std::string& slot, const json&) { showing_ads.erase(slot); }
void Ads::unreveal(const std::string&) {}
void Ads::reveal(const std::string&, const json&) {}
void Ads::hide(const std::string&) {}
void Ads::display(const std::string&) {}
void Ads::destroy() {}

}  // namespace game
