// Social sharing: the system share popup, and what the LINE hand-off needs.
//
// The popup is opened for a service ("twitter" on iOS, "share", the system
// share sheet, on Android) with a message, a link and a picture; its
// listener learns whether the user sent or cancelled:
// {name "popup", type "social", action "sent" or "cancelled", limitReached}.
//
// LINE has no popup: the game opens "line://msg/text/..." (or, on iOS 9 and
// later, a page of its server) with SystemUI::openURL, and learns that the
// user came back from the application's suspend and resume events
// (AppEvents, included here).
//
// SimulatedShareSheet draws the popup as an in-window panel in the overlay
// (the text, the link, the picture, "送信" and "キャンセル"); its buttons
// answer "sent" and "cancelled". ScriptedShareSheet records calls for tests
// and answers when told to.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_events.h"
#include "platform/display.h"
#include "platform/folders.h"

namespace pf {

using json = nlohmann::json;

struct ShareImage {
    std::string filename;
    BaseDir baseDir = BaseDir::Resource;
};

struct ShareOptions {
    std::string message;
    std::string url;                  // empty: no link
    std::optional<ShareImage> image;  // none: no picture
    // {"message", "url", "image": {"filename", "baseDir"}}, the absent ones left out;
    // baseDir is "resource", "documents" or "temporary".
    json toJson() const;
};

struct SharePopupEvent {
    std::string name = "popup";
    std::string type = "social";
    std::string action;  // "sent" or "cancelled"
    bool limitReached = false;
    json toJson() const;
};
using SharePopupListener = std::function<void(const SharePopupEvent&)>;

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual bool canShowPopup(const std::string& service) const = 0;
    // False when the popup cannot be shown; the listener is then never called.
    virtual bool showPopup(const std::string& service, const ShareOptions& options,
                           SharePopupListener listener) = 0;
};

class SimulatedShareSheet : public ShareSheet {
public:
    // display must outlive this object.
    explicit SimulatedShareSheet(Display& display);
    ~SimulatedShareSheet() override;
    SimulatedShareSheet(const SimulatedShareSheet&) = delete;
    SimulatedShareSheet& operator=(const SimulatedShareSheet&) = delete;

    // "twitter" and "share".
    bool canShowPopup(const std::string& service) const override;
    // One popup at a time: false while one is open or for another service.
    bool showPopup(const std::string& service, const ShareOptions& options,
                   SharePopupListener listener) override;

    bool isOpen() const { return panel_ != nullptr; }
    // The open panel's parts, null when closed (the picture also when the
    // file is not a readable picture).
    ObjectPtr panel() const { return panel_; }
    ObjectPtr messageText() const { return message_; }
    ObjectPtr linkText() const { return link_; }
    ObjectPtr picture() const { return picture_; }
    ObjectPtr sendButton() const { return send_; }
    ObjectPtr cancelButton() const { return cancel_; }
    // Answers as the buttons do; false when no popup is open.
    bool pressSend() { return answer("sent"); }
    bool pressCancel() { return answer("cancelled"); }

private:
    bool answer(const std::string& action);
    ObjectPtr drawButton(DisplayObject* parent, const std::string& label, double left, double top,
                         double width, const std::string& action);

    Display& display_;
    ObjectPtr panel_, message_, link_, picture_, send_, cancel_;
    SharePopupListener listener_;
};

class ScriptedShareSheet : public ShareSheet {
public:
    struct Call {
        std::string service;
        ShareOptions options;
    };
    std::vector<Call> calls;            // every showPopup, in order
    std::set<std::string> services{"twitter", "share"};  // what canShowPopup accepts

    bool canShowPopup(const std::string& service) const override {
        return services.count(service) > 0;
    }
    // Records the call; the latest accepted popup is the one answer() reaches.
    bool showPopup(const std::string& service, const ShareOptions& options,
                   SharePopupListener listener) override;

    bool popupOpen() const { return open_; }
    // Answers the open popup and closes it; false when none is open.
    bool answer(const std::string& action, bool limitReached = false);

private:
    bool open_ = false;
    SharePopupListener listener_;
};

}  // namespace pf
