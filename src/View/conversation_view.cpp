/*
 * Plays the dialogue store's rows as a chat and runs timed full-screen effects between lists. The
 * store's data event reaches modelHandler, which sets the pictures for the phase and calls show;
 * show puts out the first row through rowStep, and showListener puts out the next one until
 * display_now has passed the end. Taps leave as events and move nothing here, so the chat advances
 * when the receiver calls showListener. The store listener lives in scope_ and the effects in
 * effectScope_, so destroy and removeEffects can run independently. Later children of a group
 * stand above earlier ones, and much of the layering rests on that creation order.
 */
#include "View/conversation_view.h"

#include <algorithm>
#include <utility>

#include "App.h"
#include "Controller/avatar.h"
#include "Controller/sound.h"
#include "Model/conversation_model.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

// Compares whole strings, case included, so an empty code matches none of the codes in use here.
bool isCode(const std::string& code, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return code == c; });
}

}  // namespace

ConversationView::ConversationView(App& app)
    : display_y(app.H / 2 + 200), app_(app), scope_(app), effectScope_(app) {}

// The timers, moves and listener hold callbacks that capture this, so both scopes must end before
// the object goes.
ConversationView::~ConversationView() {
    scope_.end();
    effectScope_.end();
}

// Limits play_stage to the range of the stage pictures: 0 or a missing value gives 1, 3.7 gives 3
// and 12 gives 10. The negated test also sends NaN to 1, which a plain s < 1 would let through to
// the cast.
int ConversationView::stage() const {
    const double s = convert::memberNumber(app_.playerInfoData, "play_stage", 1);
    if (!(s >= 1)) return 1;
    return static_cast<int>(std::min(s, 10.0));
}

pf::ObjectPtr ConversationView::fullRect(const pf::ObjectPtr& parent, double grey, double alpha) {
    auto r = app_.display.createRect(parent, 0, 0, app_.W, app_.H);
    r->setFillColor(grey, grey, grey);
    r->alpha = alpha;
    return r;
}

// A tap zone centred on (cx, cy), red at the switches' HitTestAlha (unseen
// but in test mode) and hit-testable at any alpha.
pf::ObjectPtr ConversationView::zone(const pf::ObjectPtr& parent, double cx, double cy, double w, double h,
                                     const char* value) {
    // The hit zone is made from its top left corner, hence the half sizes. The photo zone, centred
    // on (W - 60, 50) and 120 by 100, runs from W - 120 to W and from 0 to 100.
    auto z = app_.display.createHitZone(parent, cx - w / 2, cy - h / 2, w, h);
    z->fields["value"] = value;
    z->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });
    return z;
}

pf::ObjectPtr ConversationView::create() {
    // A second call while the screen stands must not build or listen again: it would lose the
    // first group and make each data event run modelHandler twice.
    if (group) return nullptr;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir, s = std::to_string(stage());
    group = app_.screen.newGroup(nullptr);

    bg = app_.display.createImage(group, img + "bg.jpg", 0, 0);
    app_.display.swallowTaps(bg);
    footer = app_.display.createImage(group, img + "footer.jpg", 0, 0);
    // y is the picture's centre, so half the height puts its lower edge on the screen's bottom.
    footer->y = H - footer->height() / 2;
    // Both stage pictures are built now, the "after" one at alpha 0, so modelHandler can switch
    // between them by alpha alone. The stage is read here once; a later change of play_stage shows
    // after the next create.
    content_bg = app_.display.createImage(group, img + "home/before/" + s + ".jpg", 0, 0);
    content_bg->alpha = 1;
    exploded_bg = app_.display.createImage(group, img + "home/after/" + s + ".jpg", 0, 0);
    exploded_bg->alpha = 0;
    // Opaque black over the stage pictures. It stays until rowStep hides it, so nothing of the
    // stage shows before the first row.
    background = fullRect(group, 0);
    conv_group = app_.screen.newGroup(group.get());
    characterGroup = app_.screen.newGroup(group.get());

    // Made after the rows and the speakers, this layer lies over them and catches taps on the
    // whole chat. The photo zone is made later still, so it gets its own taps first.
    filter = app_.display.createRect(group, 0, 0, W, H);
    app_.display.setInvisible(filter);
    filter->fields["value"] = "filter";
    filter->addEventListener("touch", Lib::returnTrueListener());
    filter->addTap([this](pf::TouchEvent& e) { return tapEventListener(e); });

    share = app_.display.createCentredImage(group, img + "home/share.png", W - 60, 50);
    photo = zone(group, W - 60, 50, kPhotoW, kPhotoH, "photo");

    // Registered through scope_, so that destroy drops it by ending the scope, and a later create
    // can listen afresh through the same scope.
    scope_.listen(app_.conversation_model, makeListener([this](json& e) { modelHandler(e); }));
    return group;
}

void ConversationView::destroy() {
    // The listener goes first, so no data event can reach a half-removed screen. display_now,
    // conv_type and introFlag keep their values.
    scope_.end();
    if (group) app_.display.removeDisplayObject(group);
    group = conv_group = contents = characterGroup = nullptr;
    bg = footer = content_bg = exploded_bg = background = filter = share = photo = blackFilter = nullptr;
    detective = player = nullptr;
    image.clear();
    conv_text.clear();
}

// Drops the references to the bubbles and texts without taking them off the screen; show does that
// by removing the rows group that holds them.
void ConversationView::init() {
    display_now = 1;
    image.clear();
    conv_text.clear();
}

void ConversationView::modelHandler(json& event) {
    if (event.value("name", "") != ConversationModel::kGetDataEvent) return;
    const json phase = event.value("phase", json());
    // A phase that is no string becomes "", which matches no branch below and plays as a list with
    // sprites.
    conv_type = phase.is_string() ? phase.get<std::string>() : "";
    // Skips null parts, so an event after the pictures are gone does no harm.
    auto transparent = [](std::initializer_list<pf::ObjectPtr> objects) {
        for (const auto& o : objects)
            if (o) o->alpha = 0;
    };
    if (conv_type == "charge_tutorial") {
        transparent({bg, content_bg, share, photo});
    } else if (conv_type == "tutorial") {
        transparent({share, photo});  // the photo zone still takes taps
    } else if (conv_type == "prev_explode") {
        transparent({content_bg});
    } else if (conv_type == "after_charge") {
        if (content_bg) content_bg->alpha = 1;
    } else if (conv_type == "after_explode") {
        transparent({content_bg});
        if (exploded_bg) exploded_bg->alpha = 1;
    } else if (conv_type == "after_conversation") {
        transparent({content_bg, exploded_bg});
    }
    // Must come after conv_type is set, since the first row is drawn in this call and rowStep
    // chooses sprites and backdrop by it.
    show();
}

// The first row appears at once, without a tap. With three rows, show puts out row 1, two
// showListener calls put out rows 2 and 3, and the next call reports the end. An empty list shows
// nothing and sends no event until that next call.
void ConversationView::show() {
    init();
    if (!conv_group) return;
    // The speaker layer may sit inside this group and go with it; setCharacter notices that and
    // makes a new one.
    if (contents) app_.display.removeDisplayObject(contents);
    contents = app_.screen.newGroup(conv_group.get());
    const json& list = app_.conversation_model.cache_data;
    if (list.is_array() && !list.empty()) rowStep();
}

void ConversationView::hide() {
    if (contents) app_.display.removeDisplayObject(contents);
    contents = nullptr;
}

void ConversationView::showListener() {
    const json& list = app_.conversation_model.cache_data;
    if (!list.is_array()) return;
    // display_now counts from 1 and names the row to show next, so it is past the end at size + 1.
    // It does not move on here: further calls send the finish event again until a new list starts.
    if (static_cast<std::size_t>(display_now) > list.size()) {
        dispatchEvent(json{{"name", kConvFinished}, {"phase", app_.playerInfoData.value("conv_type", json())}});
        return;
    }
    rowStep();
}

bool ConversationView::withSprites() const { return conv_type != "prev_explode" && conv_type != "after_conversation"; }

void ConversationView::rowStep() {
    const json& list = app_.conversation_model.cache_data;
    if (!list.is_array() || !contents || !background) return;
    const std::size_t r = static_cast<std::size_t>(display_now);
    // A row outside the list reads as null, and a null or malformed row falls back to an empty
    // code and the default text instead of throwing.
    const json row = r >= 1 && r <= list.size() ? list[r - 1] : json();
    const std::string code = row.is_array() && !row.empty() && row[0].is_string() ? row[0].get<std::string>() : "";
    const std::string text = row.is_array() && row.size() > 1 && row[1].is_string() ? row[1].get<std::string>() : "ほ";
    const double W = app_.W, H = app_.H;

    // Older rows slide down; the newest always stands on the row line.
    for (const auto& o : image) o->y += kRowStep;
    // Bubbles and texts are kept in separate lists because narration has no bubble, but both move
    // by the same step. A bubble starts at H / 2 + 239 with its text at H / 2 + 249; one row later
    // they stand at 389 and 399 below the middle.
    for (const auto& o : conv_text) o->y += kRowStep;

    // While the record's tutorial value is 0 or missing, the flag goes back to -1 at each row, so
    // the black backdrop is not hidden by the next line.
    if (convert::memberNumber(app_.playerInfoData, "tutorial", 0) == 0) introFlag = -1;
    // Reads the flag before this row can raise it. If it is still -1 when the tutorial value
    // changes, the backdrop stays through the next right-hand row with sprites and goes on the row
    // after it.
    if (introFlag >= 0 && conv_type != "prev_explode") background->isVisible = false;
    // Has to follow the line above, which may just have hidden the backdrop for this phase too.
    if (conv_type == "after_conversation") background->isVisible = true;

    const bool right = isCode(code, {"A", "E"}), left = isCode(code, {"B", "D"});
    if (right || left) {
        if (withSprites()) {
            // Both speakers are set on each row, the speaking side last: setCharacter lays its
            // veil over what is already there, so the first one ends up beneath the veil and the
            // second above it.
            const double leftX = W / 2 - 150, rightX = W / 2 + 150, y = H / 2 - 270;
            if (right) {
                setCharacter(code == "E" ? "D" : "B", leftX, y);
                setCharacter(code == "E" ? "E" : "A", rightX, y);
                if (detective) detective->chat();
            } else {
                setCharacter(code == "D" ? "E" : "A", rightX, y);
                setCharacter(code == "D" ? "D" : "B", leftX, y);
                if (player) player->chat();
            }
            // Moves the speaker layer to the top of the rows group, over the older bubbles. The
            // new bubble is added afterwards and so stands above the veil.
            contents->insert(characterGroup);
            if (right && introFlag == -1) introFlag = 0;
            // While the flag is -1, a left-hand row hides the detective sprite it has just placed;
            // a right-hand row raises the flag to 0 instead.
            if (left && introFlag == -1 && detective) detective->hide();
        } else {
            // Needed for "prev_explode", where the test above leaves the backdrop as the previous
            // list left it.
            background->isVisible = true;
        }
        // The left form comes to W / 20 + 10. With a W of 640, for example, the text would start
        // at 50 on the right side and at 42 on the left.
        const double textLeft = right ? W / 2 - 270 : W / 2 - W / 4 - W / 5 + 10;
        auto bubble = app_.display.createImage(
            contents, app_.settings.ImgDir + (right ? "conversation/right.png" : "conversation/left.png"), 0, 0);
        // Puts the bubble's left edge 31 or 24 before the text; half the width is added because x
        // is the centre.
        bubble->x = textLeft - (right ? 31 : 24) + bubble->width() / 2;
        bubble->y = display_y + kBubbleDrop;
        pf::Display::TextOptions o;
        o.text = text;
        o.left = textLeft;
        o.width = kTextWidth;
        o.fontSize = kFontSize;
        o.align = pf::TextAlign::Left;
        auto line = app_.screen.newText(contents.get(), o);
        line->setFillColor(50, 50, 50);
        line->y = bubble->y + kTextDrop;
        image.push_back(bubble);
        conv_text.push_back(line);
    } else if (code == "C") {
        pf::Display::TextOptions o;
        o.text = text;
        o.width = kTextWidth;
        o.fontSize = kFontSize;
        o.font.face = pf::Font::Face::SystemBold;
        auto line = app_.screen.newText(contents.get(), o);
        line->setFillColor(255, 255, 255);
        line->x = W / 2 + 230;
        line->y = display_y + kTextDrop;
        // Goes into conv_text alone, so image and conv_text may differ in length and must not be
        // paired by index.
        conv_text.push_back(line);
    }
    // Moves on for unknown codes too, so such a row uses up its step and cannot hold up the chat.
    display_now = static_cast<int>(r) + 1;
}

// The parent is fetched before remove(), after which the sprite's group may no longer lead to it.
// The holder is the sprite's own small group; the comparison keeps the shared speaker layer from
// being removed with it. The reference parameter clears the member itself.
void ConversationView::removeSprite(std::shared_ptr<Avatar>& sprite) {
    if (!sprite) return;
    pf::ObjectPtr holder = sprite->group ? sprite->group->parentPtr() : nullptr;
    sprite->remove();
    if (holder && holder != characterGroup) app_.display.removeDisplayObject(holder);
    sprite = nullptr;
}

pf::ObjectPtr ConversationView::setCharacter(const json& code, double x, double y) {
    gameAssert(convert::present(code) && code.is_string() && !code.get<std::string>().empty(),
               "Error : not found chara_type");
    const std::string c = code.get<std::string>();
    // The speaker layer went with its rows group (or was never made): a new one.
    if (!characterGroup || characterGroup->removed() || !characterGroup->parent())
        characterGroup = app_.screen.newGroup(contents ? contents.get() : nullptr);
    // The veil is made anew rather than kept, because a new child lands above the sprites already
    // in the layer. For a "B" row, "A" is placed first, then the second call's veil covers it and
    // "B" goes on top.
    if (blackFilter) app_.display.removeDisplayObject(blackFilter);
    blackFilter = app_.display.createRect(characterGroup, 0, 0, app_.W, app_.H);
    // 230 of 255 is about 0.9, so what lies beneath still shows faintly.
    blackFilter->setFillColor(0, 0, 0, kVeilAlpha);
    std::shared_ptr<Avatar> sprite;
    if (c == "A" || c == "D") {
        removeSprite(detective);
        detective = sprite = Avatar::new_(app_, x, y);
        // A negative xScale mirrors the sprite, so it faces the other way on the opposite side.
        if (c == "D") detective->group->xScale = -1;
    } else if (c == "B" || c == "E") {
        removeSprite(player);
        if (c == "E") {
            // "E" passes a fixed 1 where "B" passes the current stage, and is mirrored as well.
            player = sprite = Avatar::new_(app_, x, y, 1);
            player->group->xScale = -1;
        } else {
            player = sprite = Avatar::new_(app_, x, y, stage());
        }
    }
    if (sprite) {
        // Each sprite gets a group of its own, made after the veil, so that it stands above it and
        // can be removed without touching the other speaker.
        auto holder = app_.screen.newGroup(characterGroup.get());
        holder->insert(sprite->group);
    }
    return characterGroup;
}

bool ConversationView::tapEventListener(pf::TouchEvent& event) {
    app_.sound.play(app_.sound.lever);
    // A missing target, value or params is reported as null. Returning true marks the tap as
    // handled.
    const json& f = event.target ? event.target->fields : json::object();
    dispatchEvent(json{{"name", kTapEvent}, {"value", f.value("value", json())}, {"params", f.value("params", json())}});
    return true;
}

// --- effects ----------------------------------------------------------------------

void ConversationView::removeLayer(pf::ObjectPtr& layer) {
    // Takes the member by reference and clears it, so a repeated call finds null and does nothing.
    if (layer) app_.display.removeDisplayObject(layer);
    layer = nullptr;
}

// Each move starts the opposite one when it ends, 500 ms down to 0.75 and 500 ms back. The chain
// has no other end than a null button or group, so whoever removes the button must clear the
// pointer.
void ConversationView::pulse(bool shrink) {
    if (!explodeButton || !explodeGroup) return;
    pf::TweenOptions t;
    t.time = kPulseMs;
    t.xScale = t.yScale = shrink ? 0.75 : 1.0;
    t.onComplete = [this, shrink](const pf::ObjectPtr&) { pulse(!shrink); };
    effectScope_.to(explodeButton, t);
}

void ConversationView::showExplosion() {
    if (explodeGroup) return;
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir;
    explodeGroup = app_.screen.newGroup(nullptr);
    // The lowest child covers the whole screen and keeps taps from whatever lies beneath the
    // explosion layer.
    app_.display.swallowTaps(fullRect(explodeGroup, 0));
    app_.display.createImage(explodeGroup, img + "home/before/" + std::to_string(stage()) + ".jpg", 0, -82);
    explodeButton = app_.display.createImage(explodeGroup, img + "conversation/explosion.png", 0, 0);
    explodeButton->x = W / 2;
    explodeButton->y = H - explodeButton->height() / 2;
    explodeButton->fields["value"] = "explosion";
    explodeButton->addTap([this](pf::TouchEvent& e) {
        // The local copy keeps the button alive while its own handler removes it. With the button
        // gone a second tap cannot report "explosion" again; the layer itself stays until
        // hideExplosion or removeEffects.
        pf::ObjectPtr button = explodeButton;
        explodeButton = nullptr;  // the pulse stops with it
        if (button) {
            app_.transitions.cancel(button);
            app_.display.removeDisplayObject(button);
        }
        return tapEventListener(e);
    });
    pulse(true);
}

void ConversationView::hideExplosion() {
    if (!explodeGroup) return;
    // Sent while the layer is still up. Without a layer the method has returned already and no
    // event goes out.
    dispatchEvent(json{{"name", kHideExplosion}});
    explodeButton = nullptr;
    removeLayer(explodeGroup);
}

// Queues the whole animation at once, with delays counted from this call: the three title pictures
// enter at 0, 900 and 1500 ms, the figure at 2400, and the zoom with its blackout starts at 3390.
// Changing one time means shifting the later ones by hand, sounds included.
void ConversationView::complete() {
    const double W = app_.W, H = app_.H;
    const std::string dir = app_.settings.ImgDir + "conversation/";
    removeLayer(titleGroup);
    titleGroup = app_.screen.newGroup(nullptr);
    pf::ObjectPtr layer = titleGroup;
    app_.display.swallowTaps(fullRect(layer, 0));
    auto place = [&](const char* file, double x, double y) {
        auto p = app_.display.createImage(layer, dir + file, 0, 0);
        p->x = x;
        p->y = y;
        return p;
    };
    // The pictures start outside the screen and are moved in by the tweens below.
    auto rometta = place("rometta.png", W / 2, -200);
    auto hatsu = place("hatsu.png", -400, H / 2 + 400);
    auto dou = place("dou.png", W + 400, H / 2 + 400);
    // The order of these three decides the ending: faderA blackens the titles behind the figure
    // while it grows, and faderB then covers the figure as well.
    auto faderA = fullRect(layer, 0, 0);
    auto chara = place("chara.png", W / 2, H + 600);
    auto faderB = fullRect(layer, 0, 0);

    // Goes through effectScope_, so that removeEffects also drops the sounds still waiting.
    auto cueAt = [this](double ms, pf::SoundHandle cue) {
        effectScope_.performWithDelay(ms, [this, cue](const pf::TimerEvent&) { app_.sound.play(cue); });
    };
    // The set function fills in the target properties of one move; delay, time and easing are
    // common to all of them.
    auto tween = [this](const pf::ObjectPtr& o, double delay, double time, pf::Easing easing, auto set) {
        pf::TweenOptions t;
        t.delay = delay;
        t.time = time;
        t.easing = easing;
        set(t);
        return effectScope_.to(o, t);
    };
    tween(rometta, 0, 800, pf::Easing::OutBounce, [](pf::TweenOptions& t) { t.y = 354; });
    cueAt(300, app_.sound.comp);
    cueAt(900, app_.sound.comp);
    tween(hatsu, 900, 300, pf::Easing::OutBack, [H](pf::TweenOptions& t) {
        t.x = 174;
        t.y = H / 2 + 14;
    });
    cueAt(1500, app_.sound.comp);
    tween(dou, 1500, 300, pf::Easing::OutBack, [H](pf::TweenOptions& t) {
        t.x = 474;
        t.y = H / 2 + 14;
    });
    cueAt(2400, app_.sound.up);
    tween(chara, 2400, 800, pf::Easing::OutBack, [H](pf::TweenOptions& t) { t.y = H / 2; });
    cueAt(3390, app_.sound.zoom);
    tween(faderA, 3390, 400, pf::Easing::Linear, [](pf::TweenOptions& t) { t.alpha = 1; });
    // Runs alongside the fade-out queued below; the two overlap from 3990 to 4190 ms but change
    // different properties.
    tween(chara, 3390, 800, pf::Easing::InSine, [](pf::TweenOptions& t) { t.xScale = t.yScale = 16; });
    tween(faderB, 3790, 400, pf::Easing::InQuart, [](pf::TweenOptions& t) { t.alpha = 1; });
    // The last move to end, at 3990 + 400 = 4390 ms, which is why it carries the clean-up and the
    // finish event.
    pf::TweenOptions out;
    out.delay = 3990;
    out.time = 400;
    out.alpha = 0;
    out.onComplete = [this, layer](const pf::ObjectPtr&) {
        // A newer title animation may have taken over titleGroup; then this one removes its own
        // layer and leaves the member alone.
        if (titleGroup == layer) removeLayer(titleGroup);
        else app_.display.removeDisplayObject(layer);
        dispatchEvent(json{{"name", kAnimFinished}});
    };
    effectScope_.to(chara, out);
}

pf::ObjectPtr ConversationView::showFilterd() {
    removeLayer(FilterdGroup);
    FilterdGroup = app_.screen.newGroup(nullptr);
    // Weak, because the tap handler belongs to a child of this group: a strong pointer would make
    // the group keep itself alive.
    std::weak_ptr<pf::DisplayObject> shown = FilterdGroup;
    auto next = fullRect(FilterdGroup, 0);
    next->isHitTestable = true;
    next->fields["value"] = "next";
    next->addEventListener("touch", Lib::returnTrueListener());
    next->addTap([this, shown](pf::TouchEvent& e) {
        // On its way out (removeFilter) the picture only keeps taps from
        // what lies beneath: a second "next" would raise the stage again.
        if (shown.lock() != FilterdGroup) return true;
        return tapEventListener(e);
    });
    auto picture = app_.display.createImage(
        FilterdGroup, app_.settings.ImgDir + "home/after/" + std::to_string(stage()) + ".jpg", 0, 0);
    picture->y = app_.H / 2;
    // Made last, so it covers the picture and uncovers it as it fades over 900 ms.
    auto white = fullRect(FilterdGroup, 255, 1);
    pf::TweenOptions t;
    t.time = kFilterFadeMs;
    t.alpha = 0;
    effectScope_.to(white, t);
    app_.sound.play(app_.sound.shine);
    return FilterdGroup;
}

void ConversationView::removeFilter() {
    if (!FilterdGroup) return;
    pf::ObjectPtr layer = FilterdGroup;
    // Cleared at once, so a showFilterd within the 300 ms builds a new layer and does not touch
    // the leaving one.
    FilterdGroup = nullptr;
    // Kept here because removeEffects ends the timer below and must then remove the picture
    // itself.
    leavingFilters_.push_back(layer);
    effectScope_.performWithDelay(kRemoveFilterMs, [this, layer](const pf::TimerEvent&) {
        std::erase(leavingFilters_, layer);
        app_.display.removeDisplayObject(layer);
    });
}

void ConversationView::evolutionAvatar() {
    // Expects play_stage to be raised already: 2 plays the heroine of stage 1, and 10 that of
    // stage 9. At 1, n is 0, and the finish event goes out within this call and without
    // "evolution", so a receiver can tell that nothing was played.
    const int n = static_cast<int>(convert::memberNumber(app_.playerInfoData, "play_stage", 1)) - 1;
    if (n < 1 || n > 9) {
        dispatchEvent(json{{"name", kEvolutionFinish}});
        return;
    }
    app_.sound.stopLoop();
    removeLayer(evolutionLayer);
    evolutionLayer = app_.screen.newGroup(nullptr);
    pf::ObjectPtr layer = evolutionLayer;
    app_.display.swallowTaps(fullRect(layer, 0));
    auto heroine = app_.display.createCentredImage(
        layer, app_.settings.ImgDir + "avatar/" + std::to_string(n) + "/1.png", app_.W / 2, app_.H / 2);
    auto white = fullRect(layer, 255, 0);

    // Every move is queued at once, each with its start as its delay, so
    // the whole lasts 7200 ms to the frame: two bobs (400 ms), a pause of
    // 1000 ms, 5000 ms of blinking (seven fades of 500 ms, then five of
    // 300 ms, from a fade-out to visible), the white in 800 ms.
    double at = 0;
    // Each call starts where the previous one ended and pushes at forward. The bobs start at 0,
    // 100, 200 and 300; after the pause the blinking runs from 1400 to 4900 and on to 6400, and
    // the white from there to 7200.
    auto add = [&](double time, auto set) {
        pf::TweenOptions t;
        t.time = time;
        t.delay = at;
        set(t);
        at += time;
        return t;
    };
    // Fixed before any move, so each bob returns to the same height.
    const double y = heroine->y;
    for (int bob = 0; bob < 2; bob++) {
        effectScope_.to(heroine, add(100, [y](pf::TweenOptions& t) { t.y = y - 10; }));
        effectScope_.to(heroine, add(100, [y](pf::TweenOptions& t) { t.y = y; }));
    }
    at += 1000;
    for (int k = 0; k < 12; k++) {
        // Even steps fade out and odd ones fade in, so the twelfth, k = 11, leaves the heroine
        // visible for the white to cover.
        const bool fadeOut = k % 2 == 0;
        effectScope_.to(heroine, add(k < 7 ? 500 : 300, [fadeOut](pf::TweenOptions& t) { t.alpha = fadeOut ? 0 : 1; }));
    }
    pf::TweenOptions whiteIn = add(800, [](pf::TweenOptions& t) { t.alpha = 1; });
    whiteIn.onComplete = [this, layer](const pf::ObjectPtr&) {
        // Clears the member if it still names this layer; a newer animation's layer is left alone.
        if (evolutionLayer == layer) evolutionLayer = nullptr;
        app_.display.removeDisplayObject(layer);
        dispatchEvent(json{{"name", kEvolutionFinish}, {"evolution", true}});
    };
    effectScope_.to(white, whiteIn);
}

void ConversationView::showLevelUpResponse() {
    if (evolutionGroup) return;
    // A filtered picture still showing begins its delayed exit, and the new layer, made
    // afterwards, covers it meanwhile.
    removeFilter();
    const double W = app_.W, H = app_.H;
    const std::string img = app_.settings.ImgDir;
    const std::string s = std::to_string(static_cast<int>(convert::memberNumber(app_.playerInfoData, "play_stage", 1)));
    evolutionGroup = app_.screen.newGroup(nullptr);
    // The lowest child takes the taps that nothing above it handles and closes the screen; the
    // share zones, made last, get theirs first.
    auto close = app_.display.createRect(evolutionGroup, 0, 0, W, H);
    app_.display.setInvisible(close);
    close->addEventListener("touch", Lib::returnTrueListener());
    close->addTap([this](pf::TouchEvent&) { return hideLevelUpResponse(); });
    app_.display.createImage(evolutionGroup, img + "evolution/bg.jpg", 0, 0);
    auto heroine = app_.display.createCentredImage(evolutionGroup, img + "avatar/" + s + "/1.png", W / 2, H / 2 - 50);
    heroine->xScale = heroine->yScale = 0.82;
    auto title = app_.display.createImage(evolutionGroup, img + "evolution/title.png", 0, 0);
    title->x = W / 2;
    title->y = 10 + title->height() / 2;
    auto foot = app_.display.createImage(evolutionGroup, img + "footer.jpg", 0, 0);
    foot->y = H - foot->height() / 2;
    auto banner = app_.display.createImage(evolutionGroup, img + "evolution/share.jpg", 0, 0);
    // Sets the banner's lower edge on the footer's upper edge, so the footer must be made and
    // measured first.
    banner->y = H - foot->height() - banner->height() / 2;
    // The two zones are 180 wide with centres 180 apart, so they meet at W / 2 + 140 without gap
    // or overlap.
    zone(evolutionGroup, W / 2 + 50, H - 190, kShareZoneW, kShareZoneH, "line");
    zone(evolutionGroup, W / 2 + 230, H - 190, kShareZoneW, kShareZoneH, "twitter");
}

// Serves as the tap handler's result too, hence true even when there was nothing to close.
bool ConversationView::hideLevelUpResponse() {
    if (!evolutionGroup) return true;
    dispatchEvent(json{{"name", kHideLevelUp}});
    removeLayer(evolutionGroup);
    return true;
}

void ConversationView::showExplosionEffect() {
    removeLayer(explosionEffectGroup);
    explosionEffectGroup = app_.screen.newGroup(nullptr);
    fullRect(explosionEffectGroup, 255, 1);
    auto copy = app_.display.createImage(explosionEffectGroup, app_.settings.ImgDir + "conversation/explosion.png", 0, 0);
    copy->x = app_.W / 2;
    copy->y = app_.H - copy->height() / 2;
    copy->isVisible = false;
    // The title layer is made on top of the white one. Its end does not remove the white layer,
    // which stays until removeEffects or the next call.
    complete();
}

void ConversationView::removeEffects() {
    // Ended before the layers go, so no timer or move is left working on a removed object.
    effectScope_.end();
    explodeButton = nullptr;
    // Goes through the members' addresses so that removeLayer clears each member, not a copy.
    for (pf::ObjectPtr* layer : {&explodeGroup, &titleGroup, &FilterdGroup, &evolutionLayer, &evolutionGroup,
                                 &explosionEffectGroup})
        removeLayer(*layer);
    // These pictures are no longer in FilterdGroup, and the timers that would have removed them
    // have just been ended.
    for (auto& layer : leavingFilters_) app_.display.removeDisplayObject(layer);
    leavingFilters_.clear();
}

}  // namespace game
