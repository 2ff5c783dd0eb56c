#include "View/gacha_view.h"

#include "App.h"
#include "Module/lib/Lib.h"
#include "Controller/sound.h"
#include "Model/conversation_model.h"
#include "Model/gacha_model.h"
#include "Module/display/DisplayHelpers.h"
#include "Plugin/anim/anim.h"

namespace game {

namespace {

// The decorative capsules: picture number, place from the screen's centre,
// rotation. Within 160 left and right of the centre, from 225 above it to
// 66 below it; they lie in the machine's globe.
struct Decoration {
    int kind;
    double dx, dy, rotation;
};
// Fewer rows than kDecorations would leave zeroed entries, and setItem would ask for item0.png at
// the centre.
constexpr Decoration kPlaces[GachaView::kDecorations] = {
    {1, -150, 40, 15},   {1, 60, -200, -30},  {2, -100, 60, 40},  {2, 130, -20, 80},  {3, -40, 50, -20},
    {3, 20, -120, 60},   {3, 150, 55, 10},    {4, -130, -60, 70}, {4, 90, 10, -45},   {4, -60, -180, 25},
    {4, 40, 66, 90},     {5, -10, -30, -60},  {5, 110, -110, 35}, {5, -150, -150, 5}, {6, -80, -10, 50},
    {7, 150, -200, -15}, {7, 0, -225, 30},
};

}  // namespace

// Rarities 2, 3 and 4 map to 5, 6 and 7; 1 and whatever lies outside the list give 1. The number
// names the picture file and is the key of the opening jingle.
int GachaView::capsuleOf(int rare) {
    switch (rare) {
        case 2: return 5;
        case 3: return 6;
        case 4: return 7;
        default: return 1;
    }
}

// Like the home view, the gacha view loads the dialogue store with it.
GachaView::GachaView(App& app) : app_(app), scope_(app) { app_.conversation_model.load(); }

pf::ObjectPtr GachaView::create() {
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir + "gacha/";
    group = app_.screen.newGroup(nullptr);

    background = app_.display.createImage(group, img + "bg.jpg", 0, 0);
    app_.display.swallowTaps(background);

    body = app_.screen.newGroup(group.get());
    body->setReferencePoint(pf::ReferencePoint::BottomCenter);  // while empty, as the screen has it
    setItem();
    gacha = app_.display.createCentredImage(body, img + "gacha.png", W / 2, H / 2 - 30);
    gacha->fields["value"] = "gacha";
    tap_ = pf::makeTouchListener([this](pf::TouchEvent& e) { return tapEventListener(e); });
    gacha->addEventListener("tap", tap_);
    lever = app_.display.createCentredImage(body, img + "lever.png", 150, H / 2 + 186);

    arrow = app_.display.createCentredImage(group, img + "arrow.png", 150, H / 2 - 110);
    arrow->isVisible = false;

    moveVideoIcon();
    return group;
}

void GachaView::setItem() {
    const double cx = app_.W / 2, cy = app_.H / 2;
    for (const Decoration& d : kPlaces) {
        auto o = app_.display.createCentredImage(body, app_.settings.ImgDir + "gacha/item" + std::to_string(d.kind) + ".png",
                         cx + d.dx, cy + d.dy);
        o->xScale = o->yScale = 0.6;
        o->rotation = d.rotation;
        item.push_back(o);
    }
}

void GachaView::itemAnim() {
    for (const auto& o : item) {
        app_.anim.new_(o);
        app_.anim.shake(o);
    }
}

void GachaView::itemStopAnim() {
    for (const auto& o : item)
        if (app_.anim.isAnimated(o)) app_.anim.stopAnim(o);
}

void GachaView::moveVideoIcon() {
    app_.anim.new_(body);
    app_.anim.punipuni(body);
    app_.anim.new_(arrow);
    app_.anim.updown(arrow);
}

bool GachaView::tapEventListener(pf::TouchEvent& event) {
    app_.sound.play(app_.sound.push);
    json value = event.target ? event.target->fields.value("value", json()) : json();
    dispatchEvent(json{{"name", kTapEvent}, {"value", value}});
    if (gacha) gacha->removeEventListener("tap", tap_);
    itemAnim();
    return true;
}

// Each step starts on a timer counted from the step before, not on the
// completion of the previous tween, so the timeline stays exact whatever the
// frame rate: a tween ends on the first frame after its time.
void GachaView::gachaAnimation(int id, std::function<void()> onDone) {
    const int capsule = capsuleOf(app_.gacha_model.getRare(id));
    pf::TweenOptions t;
    t.time = kLeverMs;
    t.rotation = 150;
    t.easing = pf::Easing::InOutQuad;
    scope_.to(lever, t);
    app_.sound.play(app_.sound.gacha_play);
    scope_.performWithDelay(kLeverMs, [this, capsule, onDone](const pf::TimerEvent&) {
        // The rocking: to 0, then six swings of 2 degrees, signs + - + + - +.
        rock(0, capsule, onDone);
        scope_.performWithDelay(100, [this](const pf::TimerEvent&) {
            const int channel = app_.sound.play(app_.sound.shake);
            // A 0 from play is kept as no channel, so fall hands sound.stop an empty value rather
            // than channel 0.
            shake_sound = channel ? std::optional<int>(channel) : std::nullopt;
        });
    });
}

namespace {
// Where rocking step `step` turns the machine: step 0 to 0; steps 2n - 1 and
// 2n are swing n out to 2 degrees and back, signs + - + + - +.
double rockAngle(int step) {
    if (step <= 0 || step % 2 == 0) return 0;
    const int n = (step + 1) / 2;
    return n % 3 == 2 ? -2 : 2;
}
}  // namespace

void GachaView::rock(int step, int capsule, std::function<void()> onDone) {
    // The timer of the next step comes before the swing's last frame: the
    // swing is cut short there and lands on its angle.
    if (rocking_) {
        app_.transitions.cancel(rocking_);
        body->rotation = rockAngle(step - 1);
    }
    if (step == 13) {
        body->rotation = 0;
        fall(capsule, std::move(onDone));
        return;
    }
    pf::TweenOptions t;
    t.time = kSwingMs;
    t.rotation = rockAngle(step);
    rocking_ = scope_.to(body, t);
    scope_.performWithDelay(kSwingMs, [this, step, capsule, onDone](const pf::TimerEvent&) {
        rock(step + 1, capsule, onDone);
    });
}

void GachaView::fall(int capsule, std::function<void()> onDone) {
    itemStopAnim();
    const std::string file = app_.settings.ImgDir + "gacha/item" + std::to_string(capsule) + ".png";
    objs.window = app_.screen.newContainer(body.get(), kWindowWidth, kWindowHeight);
    objs.window->x = app_.W / 2;
    objs.window->y = kWindowY;
    // Placed in the window's own coordinates: it starts 200 above the window's origin and drops to
    // 0.
    objs.capsule = app_.display.createCentredImage(objs.window, file, 0, -200);
    // Scales the picture to the window's height: one twice as high gets 0.5. The test avoids
    // dividing by zero when the picture has no height.
    if (objs.capsule->height() > 0) objs.capsule->xScale = objs.capsule->yScale = kWindowHeight / objs.capsule->height();
    pf::TweenOptions t;
    t.time = kFallMs;
    t.y = 0;
    t.easing = pf::Easing::OutBounce;
    scope_.to(objs.capsule, t);
    app_.sound.play(app_.sound.get);
    app_.sound.stop(shake_sound);
    scope_.performWithDelay(kFallMs, [this, capsule, onDone](const pf::TimerEvent&) { open(capsule, onDone); });
}

void GachaView::open(int capsule, std::function<void()> onDone) {
    const double W = app_.W, H = app_.H;
    const std::string file = app_.settings.ImgDir + "gacha/item" + std::to_string(capsule) + ".png";
    objs.opening = app_.display.createCentredImage(group, file, W / 2, H / 2 + 190);
    if (objs.opening->height() > 0) objs.opening->xScale = objs.opening->yScale = kWindowHeight / objs.opening->height();
    pf::TweenOptions grow;
    grow.time = kOpenMs;
    grow.xScale = grow.yScale = 3.5;
    grow.easing = pf::Easing::InQuad;
    scope_.to(objs.opening, grow);
    auto jingle = app_.sound.open.find(capsule);
    if (jingle != app_.sound.open.end()) app_.sound.play(jingle->second);

    objs.white = app_.display.createRect(group, 0, 0, W, H);
    objs.white->setFillColor(255, 255, 255);
    objs.white->alpha = 0;
    pf::TweenOptions fade;
    fade.time = kWhiteMs;
    fade.delay = kWhiteDelayMs;
    fade.alpha = 1;
    auto white = scope_.to(objs.white, fade);
    scope_.performWithDelay(kWhiteDelayMs + kWhiteMs, [this, white, onDone](const pf::TimerEvent&) {
        // The fade's time is up, but its last frame may still be due, so the tween is cancelled
        // and alpha set to 1. Only then does the window go, hidden by the white, together with the
        // capsule inside it.
        app_.transitions.cancel(white);
        objs.white->alpha = 1;
        app_.display.removeDisplayObject(objs.window);
        objs.window = objs.capsule = nullptr;
        scope_.performWithDelay(kDoneMs, [onDone](const pf::TimerEvent&) {
            if (onDone) onDone();
        });
    });
}

void GachaView::remove() {
    // Ending the scope comes first, so that a pending step does not reach objects that are about
    // to go.
    scope_.end();
    for (const auto& o : item) {
        if (app_.anim.isAnimated(o)) app_.anim.stopAnim(o);
        app_.display.removeDisplayObject(o);
    }
    item.clear();
}

void GachaView::destroy() {
    // create tests group alone, so clearing it lets the view be built again. remove runs even
    // without a group, ending the timers and emptying item.
    if (group) {
        app_.display.removeDisplayObject(group);
        group = nullptr;
    }
    body = gacha = lever = arrow = background = nullptr;
    objs = {};
    remove();
}

}  // namespace game
