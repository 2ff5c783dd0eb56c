/*
 * Builds each pop-up as one new group at the top of the display and leaves its closing to a tap on
 * the background. The children go in back to front, background first and share zones last, so a
 * zone meets a tap before the background does. Each share zone carries its service and card id in
 * its fields, and share() works from these alone, so pop-ups open together don't mix up their
 * cards.
 */
#include "View/card_view.h"

#include "App.h"
#include "Module/vxutil/vxutil.h"

namespace game {

namespace {

pf::ObjectPtr text(App& app, const pf::ObjectPtr& parent, const std::string& s, double size, double wrap,
                   double x, double y) {
    auto t = app.screen.newText(parent.get(), {.text = s, .left = 0, .top = 0, .width = wrap,
                                               .font = {pf::Font::Face::SystemBold, ""}, .fontSize = size,
                                               .align = pf::TextAlign::Center});
    t->x = x;
    t->y = y;
    return t;
}

}  // namespace

CardView::CardView(App& app) : app_(app) {}

pf::ObjectPtr CardView::last() const {
    // A group that something still holds after its removal counts as closed.
    auto g = last_.lock();
    return g && !g->removed() ? g : nullptr;
}

pf::ObjectPtr CardView::zone(const pf::ObjectPtr& group, double left, double top, double width, double height) {
    return app_.display.createTapZone(group, left, top, width, height);
}

void CardView::new_(const json& id) {
    // An id outside the catalogue throws here, before anything is built.
    const CardEntry card = app_.gacha_model.entry(id);
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir;

    auto group = app_.screen.newGroup(nullptr);
    group->fields["card"] = card.id;
    // The handler lives in a child of this group, so a strong pointer here would keep the group
    // alive through its own background.
    std::weak_ptr<pf::DisplayObject> weak = group;
    auto close = [this, weak](pf::TouchEvent&) {
        app_.display.removeDisplayObject(weak.lock());
        return true;
    };

    auto background = app_.display.createImage(group, img + "card/bg.jpg", 0, 0);
    if (background->kind() != pf::Kind::Image) {
        // No picture: a plain dark screen takes its place, so the pop-up
        // still covers what lies beneath and closes on a tap.
        app_.display.removeDisplayObject(background);
        background = app_.display.createRect(group, 0, 0, W, H);
        background->setFillColor(20, 20, 30);
    }
    background->isHitTestable = true;
    background->addTap(close);

    zone(group, 0, 0, kCornerWidth, kCornerHeight);  // a tap sound; the tap goes on to the background

    auto t = text(app_, group, card.title, 36, 480, W / 2, H - 410);
    t->setFillColor(255, 255, 255);
    text(app_, group, card.text, 34, 580, W / 2, H - 160);

    app_.display.createCentredImage(group, card.image, W / 2, H / 2 - 180);
    app_.display.createCentredImage(group, img + "card/rare.png", W / 2, H - 283);
    // Stars run rightwards from kStarX: a card of rarity 3 gets them at 335, 392 and 449.
    for (int i = 1; i <= card.rare; i++) app_.display.createCentredImage(group, img + "card/rare_icon.png", kStarX + kStarStep * (i - 1), H - 283);

    auto onShare = [this](pf::TouchEvent& e) { return share(e); };
    for (const auto& [value, x] : {std::pair<const char*, double>{"twitter", W - 140}, {"line", W - 55}}) {
        // Converts a centre to the top left that zone() takes: "twitter" spans W - 190 to W - 90,
        // both zones heights 0 to 110.
        auto z = zone(group, x - kShareWidth / 2, 55 - kShareHeight / 2, kShareWidth, kShareHeight);
        z->fields["value"] = value;
        z->fields["card"] = card.id;
        z->addTap(onShare);
    }
    last_ = group;
}

bool CardView::share(pf::TouchEvent& event) {
    if (!event.target) return true;
    const json& f = event.target->fields;
    const json id = f.value("card", json());
    const std::string image = app_.gacha_model.getImage(id);
    // Only the file name is kept, because the shared picture is taken from the gacha/card folder,
    // whatever folder getImage names.
    const std::string name = vxutil::basename(image);
    app_.print(name);

    ShareOptions options;
    options.type = "card";
    options.message = app_.gacha_model.getTitle(id) + " #ピムロリア";
    options.image = pf::ShareImage{app_.settings.ImgDir + "gacha/card/" + name};
    options.url = app_.settings.urlBase + "scheme.php";
    if (f.value("value", "") == "twitter") app_.share.twitter(options);
    else app_.share.line(options);
    return true;
}

}  // namespace game
