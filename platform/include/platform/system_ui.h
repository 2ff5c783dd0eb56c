// The system's own user interface: alerts, web popups and web views, opening
// a URL in the browser, the status bar.
//
// Everything here is drawn as in-window panels in the display's overlay, so
// it shows in the desktop window and in offscreen renders alike, above the
// game's stage. Alerts never block: the listener is called on the event
// thread when the user answers. The desktop has no browser engine, so a web
// view shows its URL as a labelled panel; tests drive its events through
// simulateUrlRequest().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/runtime.h"

namespace pf {

using AlertId = std::uint64_t;

struct AlertEvent {
    std::string action;  // "clicked" or "cancelled"
    int index = 0;       // the button clicked, 1-based; 0 when cancelled
    AlertId id = 0;
};
using AlertListener = std::function<void(const AlertEvent&)>;

using WebViewId = std::uint64_t;

struct UrlRequestEvent {
    std::string type;   // "link", "loaded" or "other"
    std::string url;
    int errorCode = 0;  // 0 = no error
};
using UrlRequestListener = std::function<void(const UrlRequestEvent&)>;

struct WebBox {
    double left = 0, top = 0, width = 0, height = 0;
};

class SystemUI {
public:
    // Both must outlive this object.
    SystemUI(Runtime& runtime, Display& display);
    ~SystemUI();
    SystemUI(const SystemUI&) = delete;
    SystemUI& operator=(const SystemUI&) = delete;

    // ------------------------------------------------------------ alerts
    // Shows an alert on top of any others. One to three buttons, else
    // std::invalid_argument. The title may be empty.
    AlertId showAlert(const std::string& title, const std::string& message,
                      std::vector<std::string> buttons, AlertListener listener = {});
    // Closes an alert without a click; its listener gets "cancelled".
    // False when no such alert is open.
    bool cancelAlert(AlertId id);

    struct Alert {
        AlertId id = 0;
        std::string title, message;
        std::vector<std::string> buttons;
        ObjectPtr view;                   // the alert's group in the overlay
        std::vector<ObjectPtr> buttonViews;  // the drawn buttons, in order
    };
    // The open alerts, oldest first (the last one is on top).
    std::vector<Alert> alerts() const;
    // Answers an alert as the user would: closes it, then calls its listener
    // with "clicked" and the 1-based index. False when there is no such
    // alert or button.
    bool clickAlert(AlertId id, int index);
    bool clickTopAlert(int index);

    // ------------------------------------------------------------ web views
    // One web popup at a time; showing another replaces it.
    WebViewId showWebPopup(const std::string& url, const WebBox& box,
                           UrlRequestListener listener = {});
    void hideWebPopup();
    // The popup's view, null when none is shown.
    ObjectPtr webPopup() const;
    WebViewId webPopupId() const { return popupId_; }

    // A native web view (Kind::Native) in the overlay. It is a display
    // object: x, y, alpha and transitions move it; removeSelf() or
    // removeWebView() takes it away.
    ObjectPtr newWebView(double left, double top, double width, double height);
    // Loads a URL into the view (shown on its panel; also in fields["url"]).
    void request(const ObjectPtr& view, const std::string& url);
    std::string url(const ObjectPtr& view) const;
    void setUrlListener(const ObjectPtr& view, UrlRequestListener listener);
    void removeWebView(const ObjectPtr& view);
    // The text label drawn over a view, for tests and renderers.
    ObjectPtr webViewLabel(const ObjectPtr& view) const;
    // The desktop has no page to click in: a tap on a web view reports a
    // "link" request to the view's own URL, as a tap on the page's ad link.
    // Emits a URL request on a view (or the popup's view) as the browser
    // engine would. A "link" or "loaded" request without error moves the
    // view to that URL. False when the view is not a live web view.
    bool simulateUrlRequest(const ObjectPtr& view, const std::string& url,
                            const std::string& type = "link", int errorCode = 0);

    // ------------------------------------------------------------ browser
    // Records the URL, writes it to the log and shows it for a few seconds
    // in a notice at the bottom of the window. An "http" or "https" URL is
    // also handed to the desktop's browser (xdg-open) when launchBrowser is
    // set; other schemes never leave the app. Returns true.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    // The URLs handed to the browser, in order.
    const std::vector<std::string>& launchedUrls() const { return launchedUrls_; }
    bool launchBrowser = false;
    // The notice of the last opened URL while it shows, else null.
    ObjectPtr openUrlNotice() const { return notice_; }
    // Where log lines go; std::clog when unset.
    std::function<void(const std::string&)> log;
    // What hands a URL to the desktop's browser; xdg-open when unset.
    std::function<void(const std::string&)> browser;

    // ------------------------------------------------------------ status bar
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    bool statusBarHidden() const { return statusBarHidden_; }

private:
    struct OpenAlert {
        Alert info;
        AlertListener listener;
    };
    struct WebView {
        std::weak_ptr<DisplayObject> view;
        ObjectPtr label;
        UrlRequestListener listener;
    };
    void closeAlert(AlertId id, const AlertEvent& event);
    void drawAlert(OpenAlert& alert);
    void raiseAlerts();
    WebView* webView(const ObjectPtr& view);
    const WebView* webView(const ObjectPtr& view) const;
    void syncLabel(const ObjectPtr& view, WebView& state);
    void syncLabels();
    void showNotice(const std::string& url, bool launched);

    Runtime& runtime_;
    Display& display_;
    FrameListener frame_;
    AlertId nextAlert_ = 1;
    std::vector<OpenAlert> alerts_;
    std::map<const DisplayObject*, WebView> webViews_;
    ObjectPtr popup_;
    WebViewId popupId_ = 0;
    WebViewId nextPopup_ = 1;
    std::vector<std::string> openedUrls_;
    std::vector<std::string> launchedUrls_;
    ObjectPtr notice_;
    TimerId noticeTimer_ = 0;
    bool statusBarHidden_ = false;
};

}  // namespace pf
