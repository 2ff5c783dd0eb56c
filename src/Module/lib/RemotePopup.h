// The server-driven remote popup of the helper library.
//
// Any answer of the game server may name, in remote_popup, the address of a
// popup description: a JSON list of elements (pictures, texts, rectangles,
// a web popup, a server call, an action). showRemotePopup fetches it through
// the popup's own transport (networkRequest2), ResourceManeger builds the
// popup on the stage, outside every scene, waits until each of its pictures
// is in the image cache and then pops it in (100 ms fade, growth from 0.2 in
// 300 ms with out-back easing). While it is up, the ads that were showing
// are taken away; its close brings them back.
//
//     app.remotePopup.showRemotePopup("http://host/side/pimloria/popup/remote.php");
//
// Safety:
// - a url element sends the player's token and uid only to the game
//   server's own host (the settings' apiHost); any other address gets
//   neither;
// - a "local://" picture name with "..", a leading folder separator or a
//   drive letter is refused: the element is skipped and logged;
// - a popup that has spent kShowTimeoutMs in all waiting for elements that
//   are not ready (its pictures) gives up: its group (and the web popup it
//   opened) is removed, its requests, picture downloads and per-frame check
//   end, and no ad is touched. Frames spent bringing up ready elements, one
//   a frame, do not count.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class RemotePopup {
public:
    using Listener = std::function<void(const pf::HttpEvent&)>;

    // Transport limits of networkRequest2.
    static constexpr int kMaxNoStatus = 100;
    static constexpr int kMaxBadStatus = 10;
    static constexpr double kNoStatusDelayMs = 50;
    static constexpr double kBadStatusDelayMs = 6000;
    static constexpr double kCancelAfterMs = 30000;
    // How long in all a popup may wait for its pictures before it gives up.
    static constexpr double kShowTimeoutMs = 30000;
    // What a screen can show, which a description is held to (every number
    // of an element is clamped to these; an element that still cannot be
    // shown is skipped and logged, and the rest come up):
    // - elements after the first kMaxElements are left out;
    static constexpr std::size_t kMaxElements = 4096;
    // - image elements whose pictures would take the popup past
    //   kMaxPictures downloads are skipped;
    static constexpr std::size_t kMaxPictures = 256;
    // - font sizes are held within kMinFontSize to kMaxFontSize;
    static constexpr double kMinFontSize = 1;
    static constexpr double kMaxFontSize = 200;
    // - a text longer than kMaxTextBytes, or whose laid-out box is more than
    //   kMaxScreens screens wide or high, is skipped;
    static constexpr std::size_t kMaxTextBytes = 4096;
    static constexpr double kMaxScreens = 2;
    // - x lies within one screen width left of the screen and two right of
    //   its left edge, y likewise about the visible screen's top; widths and
    //   heights of boxes (rect, web) within 0 to kMaxScreens screens.
    // Motion of the pop-in.
    static constexpr double kFadeInMs = 100;
    static constexpr double kGrowMs = 300;
    static constexpr double kGrowFrom = 0.2;

    struct Request {
        std::string body;
        std::map<std::string, std::string> headers;
    };

    // Transport record of one URL (the latest call to it).
    struct TransportState {
        int count1 = 0;              // attempts without an answer
        int count2 = 0;              // answers other than HTTP 200
        pf::RequestId request = 0;   // the current attempt
        pf::TimerId errorTimer = 0;  // the 30 s timer of the latest attempt
        std::uint64_t call = 0;      // the call the record belongs to
    };

    explicit RemotePopup(App& app);
    ~RemotePopup();
    RemotePopup(const RemotePopup&) = delete;
    RemotePopup& operator=(const RemotePopup&) = delete;

    // Posts width, height and platform to url; the answer builds a popup.
    void showRemotePopup(const std::string& url);
    // The popup's transport. A missing listener throws
    // AssertionError("Error: Not found Listener "). The listener gets 200
    // answers only. While owner is given, the call lives only as long as it:
    // once it has expired nothing of the call runs any more.
    void networkRequest2(const std::string& url, const std::string& method, Listener listener,
                         const Request& request, std::weak_ptr<void> owner = {});
    // Builds a popup from its description; returns its group at once.
    pf::ObjectPtr ResourceManeger(const std::string& descriptionText);
    // The picture button of an image element (kind and pushedAction unused).
    void prePrepareResource3(const std::string& kind, const std::string& normalImage,
                             const std::optional<std::string>& pushedImage, double x, double y,
                             const pf::ObjectPtr& group, const std::function<void()>& pushedAction,
                             std::function<void()> onTap);
    // A rectangle that swallows touches and taps: colour is red, green,
    // blue and optional alpha (255); without it black at alpha 220.
    pf::ObjectPtr createBlackFilter(double x, double y, double width, double height,
                                    const pf::ObjectPtr& group,
                                    const std::optional<std::vector<double>>& colour = std::nullopt);
    // Deletes the plain files of a documents folder (not links, not folders
    // or what is in them). A missing name throws
    // AssertionError("Error!: dirName is nil value").
    void cleanDirectory(const std::optional<std::string>& folderName);
    // Shows an ad slot without options.
    void showRemoteAds(const std::string& slot);

    // For tests and the frame: popups that are built and not yet closed.
    std::size_t openPopups() const { return popups_.size(); }
    std::vector<pf::ObjectPtr> popupGroups() const;
    const TransportState* transportState(const std::string& url) const;
    // The connection-error panel of the latest final failure (null when none).
    const pf::ObjectPtr& errorPanel() const { return errorPanel_; }

    // A "local://" resource name that stays inside the resource folder.
    static bool safeLocalName(const std::string& name);
    // True when url is an "http://" address that the HTTP client would send
    // to exactly the host and port apiHost, naming no user or password.
    static bool onHost(const std::string& url, const std::string& apiHost);

private:
    struct Popup;
    struct Call;
    void attempt(const std::shared_ptr<Call>& call);
    void onAnswer(const std::shared_ptr<Call>& call, pf::RequestId id, const pf::HttpEvent& event);
    void retryAfter(const std::shared_ptr<Call>& call, double ms);
    void finalFailure(const std::shared_ptr<Call>& call);
    void showErrorPanel();

    void setUp(const std::shared_ptr<Popup>& popup, const json& descriptions);
    void onFrame(const std::shared_ptr<Popup>& popup);
    void showElement(const std::shared_ptr<Popup>& popup, std::size_t index);
    void comeUp(const std::shared_ptr<Popup>& popup);
    // Which web popup an ending popup closes: any, the one it opened, none.
    enum class Web { Any, Own, Keep };
    // Ends a popup: group removed, web popup closed as web says, its
    // requests cancelled; with restoreAds its remembered slots shown again.
    void finish(const std::shared_ptr<Popup>& popup, bool restoreAds, Web web);
    std::function<void()> actionList(const std::shared_ptr<Popup>& popup, const json& list);
    std::function<void()> runPopupAction(const std::string& name, const pf::ObjectPtr& group,
                                         const json& parameter);
    std::shared_ptr<Popup> owning(const pf::ObjectPtr& group) const;

    App& app_;
    std::map<std::string, TransportState> states_;
    // Held weakly by the transport's timers and answers, reset when the
    // module goes, so none of them reaches it afterwards.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t nextCall_ = 1;
    std::map<pf::RequestId, std::shared_ptr<Call>> inFlight_;
    std::vector<std::shared_ptr<Popup>> popups_;
    pf::ObjectPtr errorPanel_;
};

}  // namespace game
