/*
 * Shows a share popup and reports the user's choice to a listener as an event. The desktop version
 * draws a panel with title, message, optional link and picture, and two buttons whose taps lead to
 * answer. The scripted version draws nothing: it records the calls and waits for a test to give
 * the answer. Both take the listener out of the member before calling it, so a listener can open
 * the next popup from inside its own call.
 */
#include "platform/share_sheet.h"

#include "panels.h"

#include <algorithm>

namespace pf {

namespace {

// Panel layout, in content units.
constexpr double kPanelWidth = 560;
constexpr double kPadding = 28;
constexpr double kGap = 16;
constexpr double kButtonHeight = 80;
constexpr double kMaxPictureHeight = 360;
constexpr double kTitleSize = 32;
constexpr double kMessageSize = 26;
constexpr double kLinkSize = 22;
constexpr double kButtonTextSize = 30;

// Any directory other than the two named ones is reported as resource.
const char* baseDirName(BaseDir dir) {
    switch (dir) {
        case BaseDir::Documents: return "documents";
        case BaseDir::Temporary: return "temporary";
        default: return "resource";
    }
}

}  // namespace

// message is present even when empty, while url and image appear only when set, so readers must
// test for those two keys.
json ShareOptions::toJson() const {
    json out = {{"message", message}};
    if (!url.empty()) out["url"] = url;
    if (image) out["image"] = {{"filename", image->filename}, {"baseDir", baseDirName(image->baseDir)}};
    return out;
}

json SharePopupEvent::toJson() const {
    return {{"name", name}, {"type", type}, {"action", action}, {"limitReached", limitReached}};
}

// ---------------------------------------------------------------- desktop

SimulatedShareSheet::SimulatedShareSheet(Display& display) : display_(display) {}

// Takes the panel down without calling the listener, so a popup still open at this point gets no
// answer.
SimulatedShareSheet::~SimulatedShareSheet() { Display::remove(panel_); }

bool SimulatedShareSheet::canShowPopup(const std::string& service) const {
    return service == "twitter" || service == "share";
}

bool SimulatedShareSheet::showPopup(const std::string& service, const ShareOptions& options,
                                    SharePopupListener listener) {
    // One popup at a time. On false nothing has been drawn and the listener will not be called.
    if (isOpen() || !canShowPopup(service)) return false;
    const Screen& sc = display_.screen;
    auto group = display_.newGroup(&display_.overlay());

    panels::newDimLayer(display_, group.get());

    // Laid out from y = 0; the box is centred once its height is known.
    auto box = display_.newGroup(group.get());
    const double left = (sc.contentWidth - kPanelWidth) / 2;
    // 560 less 28 on either side leaves 504 for texts, picture and buttons.
    const double inner = kPanelWidth - 2 * kPadding;
    // y is the running top edge: each part is placed at y, then y moves on by its height and a
    // gap. Texts wrap, so their heights are known only after they are made.
    double y = kPadding;

    Display::TextOptions title;
    title.text = service == "twitter" ? "Twitter" : "共有";
    title.left = left + kPadding;
    title.top = y;
    title.width = inner;
    title.font.face = Font::Face::SystemBold;
    title.fontSize = kTitleSize;
    auto titleText = display_.newText(box.get(), title);
    titleText->setFillColor(0, 0, 0);
    y += titleText->height() + kGap;

    Display::TextOptions body;
    body.text = options.message;
    body.left = left + kPadding;
    body.top = y;
    body.width = inner;
    body.fontSize = kMessageSize;
    body.align = TextAlign::Left;
    auto message = display_.newText(box.get(), body);
    message->setFillColor(30, 30, 30);
    y += message->height() + kGap;

    ObjectPtr link;
    if (!options.url.empty()) {
        Display::TextOptions o;
        o.text = options.url;
        o.left = left + kPadding;
        o.top = y;
        o.width = inner;
        o.fontSize = kLinkSize;
        o.align = TextAlign::Left;
        link = display_.newText(box.get(), o);
        link->setFillColor(0, 110, 230);
        y += link->height() + kGap;
    }

    ObjectPtr picture;
    if (options.image)
        picture = display_.newImage(box.get(), options.image->filename, options.image->baseDir);
    // An image that failed to load or has no size takes no room; the size test also guards the
    // divisions below.
    if (picture && picture->width() > 0 && picture->height() > 0) {
        // The 1.0 keeps small pictures from being enlarged. A 1008 by 600 picture gives 504 / 1008
        // = 0.5 and 360 / 600 = 0.6, so it is drawn at 0.5, as 504 by 300.
        const double scale =
            std::min({1.0, inner / picture->width(), kMaxPictureHeight / picture->height()});
        picture->xScale = picture->yScale = scale;
        picture->x = sc.contentWidth / 2;
        // y is the top edge and the picture is placed by its centre, hence half the scaled height.
        picture->y = y + picture->height() * scale / 2;
        y += picture->height() * scale + kGap;
    }

    y += kGap;
    // (504 - 16) / 2 = 244 for each button. The second starts 28 + 244 + 16 = 288 from the panel's
    // left edge and ends at 532, one padding short of 560.
    const double bw = (inner - kGap) / 2;
    cancel_ = drawButton(box.get(), "キャンセル", left + kPadding, y, bw, "cancelled");
    send_ = drawButton(box.get(), "送信", left + kPadding + bw + kGap, y, bw, "sent");
    y += kButtonHeight + kPadding;

    // Made last because y is the full height only now, then sent behind the contents it would
    // otherwise cover.
    auto back = display_.newRoundedRect(box.get(), left, 0, kPanelWidth, y, 20);
    back->setFillColor(250, 250, 250);
    back->toBack();
    // A panel taller than the screen would get a negative offset; the lower bound keeps its title
    // in view.
    box->y = std::max(sc.visibleTop(), (sc.contentHeight - y) / 2);

    panel_ = group;
    message_ = message;
    link_ = link;
    picture_ = picture;
    listener_ = std::move(listener);
    return true;
}

// The label is made after the rectangle so that it lies above it, and is centred on it. The action
// string decides both what a tap answers and the font weight.
ObjectPtr SimulatedShareSheet::drawButton(DisplayObject* parent, const std::string& label,
                                          double left, double top, double width,
                                          const std::string& action) {
    auto button = display_.newRect(parent, left, top, width, kButtonHeight);
    button->setFillColor(235, 235, 240);
    button->addTap([this, action](TouchEvent&) {
        answer(action);
        return true;
    });
    Display::TextOptions o;
    o.text = label;
    o.fontSize = kButtonTextSize;
    o.font.face = action == "sent" ? Font::Face::SystemBold : Font::Face::System;
    auto text = display_.newText(parent, o);
    text->setFillColor(0, 110, 230);
    text->x = left + width / 2;
    text->y = top + kButtonHeight / 2;
    return button;
}

// Closes first, then answers, so the listener may open another popup.
bool SimulatedShareSheet::answer(const std::string& action) {
    // False when no popup is open, so a second tap after the first answer has no effect.
    if (!isOpen()) return false;
    SharePopupListener listener = std::move(listener_);
    // A moved-from function has no defined content, so the member is emptied explicitly.
    listener_ = nullptr;
    Display::remove(panel_);
    panel_ = message_ = link_ = picture_ = send_ = cancel_ = nullptr;
    SharePopupEvent event;
    event.action = action;
    // With an error handler the call runs under it, labelled by source; without one an exception
    // from the listener reaches the caller of answer.
    if (listener && display_.errors)
        display_.errors->run("share listener", [&] { listener(event); });
    else if (listener)
        listener(event);
    return true;
}

// ---------------------------------------------------------------- tests

bool ScriptedShareSheet::showPopup(const std::string& service, const ShareOptions& options,
                                   SharePopupListener listener) {
    // Recorded before the service is checked, so refused calls show up in calls too.
    calls.push_back({service, options});
    if (!canShowPopup(service)) return false;
    open_ = true;
    listener_ = std::move(listener);
    return true;
}

bool ScriptedShareSheet::answer(const std::string& action, bool limitReached) {
    if (!open_) return false;
    // Closed before the listener runs, so a popup it opens is not marked closed afterwards.
    open_ = false;
    SharePopupListener listener = std::move(listener_);
    listener_ = nullptr;
    SharePopupEvent event;
    event.action = action;
    event.limitReached = limitReached;
    if (listener) listener(event);
    return true;
}

}  // namespace pf
