/*
 * Draws what would be native panels on a phone as display objects in the overlay: alerts, web
 * views and a notice for opened URLs. A web view shows no page, only a box with a label that
 * carries its URL, and a frame listener keeps the label on its box. Taps and tests drive the same
 * paths, clickAlert for alerts and simulateUrlRequest for web views. Listeners run after the state
 * they could disturb has been settled, since they may open or close panels themselves. raiseAlerts
 * keeps alerts in front when a web view or notice is added.
 */
#include "platform/system_ui.h"

#include "panels.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace pf {

namespace {

// Alert layout, in content units.
constexpr double kPanelWidth = 520;
constexpr double kPadding = 30;
constexpr double kButtonHeight = 80;
constexpr double kButtonGap = 12;
constexpr double kTitleSize = 32;
constexpr double kMessageSize = 28;
constexpr double kButtonTextSize = 30;
constexpr double kUrlTextSize = 20;
constexpr double kNoticeMs = 3000;

using panels::swallow;

// Hands a URL to the desktop's opener without a shell. The middle process
// exits at once so the opener is re-parented and never left as a zombie.
void launchOpener(const std::string& url) {
    // execvp takes pointers to writable text, so both arguments are held in local strings that
    // live until the exec.
    std::string prog = "xdg-open";
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t child = fork();
    // If no process can be made the launch is dropped; openURL logs the URL either way.
    if (child < 0) return;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(argv[0], argv);
            // Reached only when the exec failed. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the game's process.
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. It waits for the middle process only,
    // not for the browser.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SystemUI::SystemUI(Runtime& runtime, Display& display) : runtime_(runtime), display_(display) {
    // Native views sit above the game's drawing; their labels follow them
    // every frame so moving the view (x, y, transitions) moves the label.
    frame_ = std::make_shared<std::function<void(double)>>([this](double) { syncLabels(); });
    runtime_.addFrameListener(frame_);
}

SystemUI::~SystemUI() {
    runtime_.removeFrameListener(frame_);
    runtime_.cancel(noticeTimer_);
    Display::remove(notice_);
    // Alerts still open are removed without an answer; their listeners are not called.
    for (auto& a : alerts_) Display::remove(a.info.view);
    alerts_.clear();
    // The views are collected first because removing one erases its entry from webViews_, which
    // would break a loop over the map.
    std::vector<ObjectPtr> views;
    for (auto& [key, state] : webViews_)
        if (auto v = state.view.lock()) views.push_back(v);
    for (auto& v : views) v->removeSelf();  // finalizers drop the entries
    webViews_.clear();
}

// ---------------------------------------------------------------- alerts

AlertId SystemUI::showAlert(const std::string& title, const std::string& message,
                            std::vector<std::string> buttons, AlertListener listener) {
    // The layout below knows one to three buttons, and the width calculation would divide by zero
    // for none.
    if (buttons.empty() || buttons.size() > 3)
        throw std::invalid_argument("an alert takes one to three buttons");
    OpenAlert alert;
    alert.info.id = nextAlert_++;
    alert.info.title = title;
    alert.info.message = message;
    alert.info.buttons = std::move(buttons);
    alert.listener = std::move(listener);
    drawAlert(alert);
    alerts_.push_back(std::move(alert));
    return alerts_.back().info.id;
}

// Builds the drawing and stores it in alert.info, without touching alerts_. Empty titles and
// messages take no room.
void SystemUI::drawAlert(OpenAlert& alert) {
    const Screen& sc = display_.screen;
    auto group = display_.newGroup(&display_.overlay());

    panels::newDimLayer(display_, group.get());

    // The panel's contents are laid out from y = 0 and the box is centred
    // afterwards, once its height is known.
    auto box = display_.newGroup(group.get());
    // On a content width of 640 the panel starts at 60, and 460 of its 520 units are left between
    // the paddings.
    const double left = (sc.contentWidth - kPanelWidth) / 2;
    const double inner = kPanelWidth - 2 * kPadding;
    double y = kPadding;
    if (!alert.info.title.empty()) {
        Display::TextOptions o;
        o.text = alert.info.title;
        o.left = left + kPadding;
        o.top = y;
        o.width = inner;
        o.font.face = Font::Face::SystemBold;
        o.fontSize = kTitleSize;
        auto t = display_.newText(box.get(), o);
        t->setFillColor(0, 0, 0);
        y += t->height() + 16;
    }
    if (!alert.info.message.empty()) {
        Display::TextOptions o;
        o.text = alert.info.message;
        o.left = left + kPadding;
        o.top = y;
        o.width = inner;
        o.fontSize = kMessageSize;
        auto t = display_.newText(box.get(), o);
        t->setFillColor(40, 40, 40);
        y += t->height();
    }
    y += kPadding;

    // Two buttons side by side, three stacked.
    const std::size_t n = alert.info.buttons.size();
    const bool stacked = n > 2;
    // Side by side, two buttons get (460 - 12) / 2 = 224 each and a single one gets 460. Stacked
    // buttons take the full width.
    const double bw = stacked ? inner : (inner - kButtonGap * static_cast<double>(n - 1)) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; i++) {
        double bx = left + kPadding + (stacked ? 0 : static_cast<double>(i) * (bw + kButtonGap));
        // Stacked buttons lie 80 + 12 = 92 apart from top to top.
        double by = y + (stacked ? static_cast<double>(i) * (kButtonHeight + kButtonGap) : 0);
        auto button = display_.newRect(box.get(), bx, by, bw, kButtonHeight);
        button->setFillColor(235, 235, 240);
        // The tap handler keeps the id, not a reference to the alert, because the alert is moved
        // into alerts_ after drawing and may move again there.
        const AlertId id = alert.info.id;
        // Listeners count buttons from 1; index 0 is left for a cancelled alert.
        const int index = static_cast<int>(i) + 1;
        button->addTap([this, id, index](TouchEvent&) {
            clickAlert(id, index);
            return true;
        });
        Display::TextOptions o;
        o.text = alert.info.buttons[i];
        o.fontSize = kButtonTextSize;
        // In a group the first button is regular and the others bold; a lone button is bold.
        o.font.face = index == 1 && n > 1 ? Font::Face::System : Font::Face::SystemBold;
        auto label = display_.newText(box.get(), o);
        label->setFillColor(0, 110, 230);
        label->x = bx + bw / 2;
        label->y = by + kButtonHeight / 2;
        alert.info.buttonViews.push_back(button);
    }
    // Three stacked buttons take 3 * 80 + 2 * 12 = 264, a single row just 80.
    y += stacked ? static_cast<double>(n) * kButtonHeight + static_cast<double>(n - 1) * kButtonGap
                 : kButtonHeight;
    y += kPadding;

    // Drawn once y is the full height, then moved behind the texts and buttons.
    auto panel = display_.newRoundedRect(box.get(), left, 0, kPanelWidth, y, 20);
    panel->setFillColor(250, 250, 250);
    panel->toBack();
    box->y = (sc.contentHeight - y) / 2;

    alert.info.view = group;
}

// Closes the alert as cancelled with index 0, and its listener has run by the time this returns.
// False means the alert was already closed.
bool SystemUI::cancelAlert(AlertId id) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [&](const OpenAlert& a) { return a.info.id == id; });
    if (it == alerts_.end()) return false;
    closeAlert(id, AlertEvent{"cancelled", 0, id});
    return true;
}

// Returns copies, so a caller can close alerts while walking the result.
std::vector<SystemUI::Alert> SystemUI::alerts() const {
    std::vector<Alert> out;
    out.reserve(alerts_.size());
    for (const auto& a : alerts_) out.push_back(a.info);
    return out;
}

bool SystemUI::clickAlert(AlertId id, int index) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [&](const OpenAlert& a) { return a.info.id == id; });
    if (it == alerts_.end()) return false;
    // An index outside the buttons leaves the alert open and its listener uncalled.
    if (index < 1 || index > static_cast<int>(it->info.buttons.size())) return false;
    closeAlert(id, AlertEvent{"clicked", index, id});
    return true;
}

bool SystemUI::clickTopAlert(int index) {
    if (alerts_.empty()) return false;
    return clickAlert(alerts_.back().info.id, index);
}

// Closes first, then calls the listener, so a listener may show a new alert.
void SystemUI::closeAlert(AlertId id, const AlertEvent& event) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [&](const OpenAlert& a) { return a.info.id == id; });
    if (it == alerts_.end()) return;
    // Moved out before the erase, so the listener outlives the entry and may itself change
    // alerts_.
    OpenAlert alert = std::move(*it);
    alerts_.erase(it);
    Display::remove(alert.info.view);
    if (alert.listener) runtime_.errors().run("alert listener", [&] { alert.listener(event); });
}

// Alerts stay above every other system panel.
void SystemUI::raiseAlerts() {
    for (auto& a : alerts_)
        if (a.info.view) a.info.view->toFront();
}

// ---------------------------------------------------------------- web views

SystemUI::WebView* SystemUI::webView(const ObjectPtr& view) {
    // The map is keyed by address, and an address can be reused after a view is freed. An entry
    // therefore counts only if its weak pointer still leads to this very object.
    if (!view) return nullptr;
    auto it = webViews_.find(view.get());
    if (it == webViews_.end() || it->second.view.lock() != view) return nullptr;
    return &it->second;
}

const SystemUI::WebView* SystemUI::webView(const ObjectPtr& view) const {
    // Shares the lookup above, which changes nothing; the result is const again for the caller.
    return const_cast<SystemUI*>(this)->webView(view);
}

ObjectPtr SystemUI::newWebView(double left, double top, double width, double height) {
    auto view = std::make_shared<DisplayObject>(display_, Kind::Native);
    view->boxWidth = width;
    view->boxHeight = height;
    // x and y place the view's reference point, so its offset inside the box is added: left 20
    // with an offset of 150 gives x = 170.
    Point ref = view->referenceLocal();
    view->x = left + ref.x;
    view->y = top + ref.y;
    view->setFillColor(245, 245, 245);
    view->setStrokeColor(120, 120, 120);
    view->strokeWidth = 2;
    view->fields["webView"] = true;
    view->fields["url"] = "";
    // A native view takes the touches that land on it; a tap follows the
    // page's link.
    view->addEventListener("touch", swallow());
    // A plain pointer, used only as a map key. A shared pointer here would make the view own
    // itself through its own handler and never be freed.
    const DisplayObject* tapped = view.get();
    view->addTap([this, tapped](TouchEvent&) {
        auto it = webViews_.find(tapped);
        if (it == webViews_.end()) return true;
        ObjectPtr v = it->second.view.lock();
        // A view without a URL ignores taps. v keeps the view alive through the call, because the
        // listener may remove it.
        if (v && !url(v).empty()) simulateUrlRequest(v, url(v), "link");
        return true;
    });
    display_.adopt(&display_.overlay(), view);

    Display::TextOptions o;
    // Leaves 10 units on either side; a view narrower than 20 would otherwise ask for a negative
    // text width.
    o.width = std::max(0.0, width - 20);
    o.fontSize = kUrlTextSize;
    auto label = display_.newText(&display_.overlay(), o);
    label->setFillColor(60, 60, 60);

    const DisplayObject* key = view.get();
    webViews_[key] = WebView{view, label, {}};
    // Runs however the view is removed, so the entry and the label go with it. The entry is erased
    // first, with the label held in l until it is removed.
    view->onFinalize([this, key] {
        auto it = webViews_.find(key);
        if (it == webViews_.end()) return;
        ObjectPtr l = it->second.label;
        webViews_.erase(it);
        Display::remove(l);
    });
    syncLabel(view, webViews_[key]);
    // The new view and label were added on top of the overlay, and so above any open alert.
    raiseAlerts();
    return view;
}

// Sets the page without telling the listener; simulateUrlRequest is the path that does.
void SystemUI::request(const ObjectPtr& view, const std::string& url) {
    WebView* state = webView(view);
    if (!state) return;
    view->fields["url"] = url;
    state->label->setText(url);
    syncLabel(view, *state);
}

// Gives an empty string for an object that is not a live web view, as well as for a view with no
// page yet.
std::string SystemUI::url(const ObjectPtr& view) const {
    if (!webView(view)) return "";
    return view->fields.value("url", std::string());
}

void SystemUI::setUrlListener(const ObjectPtr& view, UrlRequestListener listener) {
    if (WebView* state = webView(view)) state->listener = std::move(listener);
}

void SystemUI::removeWebView(const ObjectPtr& view) {
    // The test keeps this from removing display objects that are not web views, and makes a second
    // removal harmless.
    if (webView(view)) view->removeSelf();
}

ObjectPtr SystemUI::webViewLabel(const ObjectPtr& view) const {
    const WebView* state = webView(view);
    return state ? state->label : nullptr;
}

bool SystemUI::simulateUrlRequest(const ObjectPtr& view, const std::string& url,
                                  const std::string& type, int errorCode) {
    WebView* state = webView(view);
    if (!state) return false;
    // Only a link or a finished load without an error changes the page. Other types and failed
    // requests reach the listener but leave the URL as it was.
    if ((type == "link" || type == "loaded") && errorCode == 0) request(view, url);
    UrlRequestListener listener = state->listener;  // it may remove the view
    if (listener)
        runtime_.errors().run("web view listener", [&] { listener(UrlRequestEvent{type, url, errorCode}); });
    return true;
}

// Keeps the label just above its view, at the view's centre, turned, scaled
// and faded with it.
void SystemUI::syncLabel(const ObjectPtr& view, WebView& state) {
    DisplayObject* parent = view->parent();
    const ObjectPtr& label = state.label;
    // A view outside the display tree has no place for a label to follow, and a removed label is
    // not brought back.
    if (!parent || label->removed()) return;
    // Taken anew on each call, so a view moved to another group gets its label there.
    const auto& kids = parent->children();
    auto find = [&](const DisplayObject* o) {
        for (std::size_t i = 0; i < kids.size(); i++)
            if (kids[i].get() == o) return static_cast<std::ptrdiff_t>(i);
        return static_cast<std::ptrdiff_t>(-1);
    };
    std::ptrdiff_t vi = find(view.get());
    std::ptrdiff_t li = find(label.get());
    if (li != vi + 1) {
        // insert() takes the label out first, which shifts the view down
        // when the label was below it.
        std::ptrdiff_t target = (li >= 0 && li < vi) ? vi : vi + 1;
        parent->insert(static_cast<std::size_t>(target), label);
    }
    // The box's centre is carried into the parent's coordinates, where the label's x and y are
    // measured, so the label stays centred however the view is turned or scaled.
    Point centre = view->localTransform().apply({view->boxWidth / 2, view->boxHeight / 2});
    label->x = centre.x;
    label->y = centre.y;
    label->rotation = view->rotation;
    label->xScale = view->xScale;
    label->yScale = view->yScale;
    label->alpha = view->alpha;
    label->isVisible = view->isVisible;
}

void SystemUI::syncLabels() {
    for (auto& [key, state] : webViews_)
        if (auto v = state.view.lock()) syncLabel(v, state);
}

WebViewId SystemUI::showWebPopup(const std::string& url, const WebBox& box,
                                 UrlRequestListener listener) {
    // There is one popup at a time; the old one is removed without a call to its listener.
    hideWebPopup();
    popup_ = newWebView(box.left, box.top, box.width, box.height);
    setUrlListener(popup_, std::move(listener));
    request(popup_, url);
    // Each popup gets a new id, and 0 means that none is up.
    popupId_ = nextPopup_++;
    return popupId_;
}

void SystemUI::hideWebPopup() {
    if (popup_) removeWebView(popup_);
    popup_.reset();
    popupId_ = 0;
}

ObjectPtr SystemUI::webPopup() const {
    // The view can be removed without hideWebPopup, which leaves popup_ set, so the removed flag
    // is tested as well.
    return popup_ && !popup_->removed() ? popup_ : nullptr;
}

// ---------------------------------------------------------------- browser

namespace {

bool isWebAddress(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const std::size_t n = std::strlen(scheme);
        if (url.size() <= n) return false;
        for (std::size_t i = 0; i < n; i++)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// Control characters would garble the log line and the notice.
std::string printable(const std::string& url) {
    std::string out;
    // Bytes from 0x80 up pass unchanged, so UTF-8 text survives; a tab or line break becomes a
    // question mark.
    for (unsigned char c : url) out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
    return out;
}

}  // namespace

// Each URL is recorded, logged and shown in a notice, but only web addresses are handed on, and
// only while launchBrowser is set. The result is true even when nothing was opened, so callers
// cannot use it to tell.
bool SystemUI::openURL(const std::string& url) {
    openedUrls_.push_back(url);
    const bool launch = launchBrowser && isWebAddress(url);
    if (launch) {
        launchedUrls_.push_back(url);
        if (browser)
            browser(url);
        else
            launchOpener(url);
    }
    // For display only; the browser received the URL unchanged.
    const std::string shown = printable(url);
    const std::string line = "open URL: " + shown + (launch ? " (handed to the browser)" : " (not opened)");
    if (log)
        log(line);
    else
        std::clog << line << "\n";
    showNotice(shown, launch);
    return true;
}

// A notice at the bottom of the window that names the URL for a few
// seconds. It takes no input: taps reach the game beneath.
void SystemUI::showNotice(const std::string& url, bool launched) {
    // The previous notice's timer has to go too, or it would take the new notice down early.
    runtime_.cancel(noticeTimer_);
    Display::remove(notice_);
    const Screen& sc = display_.screen;
    auto group = display_.newGroup(&display_.overlay());
    // On a content width of 640 the notice is 600 wide and its text wraps at 560.
    const double width = sc.contentWidth - 40;
    Display::TextOptions o;
    o.text = (launched ? "ブラウザで開きました\n" : "URLを開く (デスクトップ)\n") + url;
    o.width = width - 40;
    o.fontSize = 22;
    auto text = display_.newText(group.get(), o);
    text->setFillColor(255, 255, 255);
    const double height = text->height() + 30;
    // Measured from the visible bottom edge, leaving 40 units below the notice.
    const double top = sc.visibleTop() + sc.actualHeight - height - 40;
    auto back = display_.newRoundedRect(group.get(), 20, top, width, height, 14);
    back->setFillColor(30, 30, 30, 220);
    back->toBack();
    text->x = sc.contentWidth / 2;
    text->y = top + height / 2;
    notice_ = group;
    raiseAlerts();
    noticeTimer_ = runtime_.performWithDelay(kNoticeMs, [this](const TimerEvent&) {
        // Cleared so that a later notice or the destructor does not cancel a timer that has
        // already fired.
        noticeTimer_ = 0;
        Display::remove(notice_);
        notice_ = nullptr;
    });
}

}  // namespace pf
