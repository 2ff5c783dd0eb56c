// Social sharing: a text with a link and a picture posted to Twitter (on
// Android the system share sheet) or handed to the LINE app, worded by the
// game server.
//
// Two layers. The base post (_post) opens the platform's share popup. The
// front end (twitter, line, the chooser post, the daily flag check/save)
// fills the options from the server's share texts (switches.share_data,
// keyed by share type), builds the link, opens LINE and notices the user's
// return from LINE through the application's suspend and resume events.
//
// Every share works on its own copy of the caller's options, so a caller may
// pass the same options again (the link gets its "?s=" suffix once per
// share, never twice). The copy of the latest share is the current share:
// a late popup answer, the LINE return and the chooser's buttons act on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Module/object/EventEmitter.h"
#include "platform/app_events.h"
#include "platform/runtime.h"
#include "platform/share_sheet.h"

namespace game {

using json = nlohmann::json;

class App;

// What a share's listener receives: the popup's answer {name "popup", type
// "social", action "sent"/"cancelled", limitReached} as it came; after a
// return from LINE {name "popup", type "social", action "sent",
// limitReached "nil"}; null from the simulator shortcut.
using ShareListener = std::function<void(const json& event)>;

struct ShareOptions {
    std::string type;               // key of the server's share texts ("card", "std", ...)
    std::string message;            // used when the server gives no text for the type
    std::optional<int> stage;       // 1-based index into a server text list
    std::optional<pf::ShareImage> image;  // picture to attach; baseDir defaults to resources
    std::string url;                // the link (callers pass urlBase + "scheme.php"); empty: none
    std::optional<std::string> service;   // the popup's service; none: the platform default
    ShareListener listener;
    // Words put into the server text for "@name", "@rarity", "@action", "@response".
    std::string name, rarity, action, response;
    std::optional<std::string> tags;  // none: "Vexlo"
    // Chooser flags, the first one set picks the alert's wording.
    bool fever = false, recover = false, geted = false, growth = false;
};

class Share {
public:
    static constexpr const char* kDefaultTags = "Vexlo";
    // The message of the game's own shares (the "std" record, the story's).
    static constexpr const char* kGameMessage =
        "みんなロメッタにな～れ〜┏(^o ^┏)┓\n\n普通のシチュエーションもフィルターを通せば...\n#ヴァネリコ";
    // A return from LINE counts as a sent share only after this long away.
    static constexpr double kLineAwaySeconds = 10;
    // Listening to the application events ends this long after a resume or exit.
    static constexpr double kStopListeningMs = 2000;

    explicit Share(App& app);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Fills a copy of options and opens the popup for Twitter (on Android the
    // caller's service, by default the share sheet) with "?s=" and three
    // random letters or digits appended to the link.
    void twitter(ShareOptions options);
    // Fills a copy of options and opens LINE with the message and the link:
    // "line://msg/text/" + the form-encoded text, or on iOS 9 and later the
    // server page urlBase + "line.php?line_message=" + the encoded text.
    void line(ShareOptions options);
    // The chooser: an alert with "Twitter" ("その他SNS" on Android), "LINE"
    // and "戻る", worded by the first chooser flag set.
    void post(ShareOptions options);
    // The base post: opens the popup with options as they are; nothing for
    // the service "vexlo". The popup's answer is logged and handed to the
    // options' listener. A popup that cannot open is no share: the listener
    // hears a cancelled answer at once, and the result is false.
    bool _post(const ShareOptions& options);

    // The "std" share record that the home and gacha screens rebuild at
    // each will-enter: bannerRecord("std", play_stage of the player record,
    // read leniently, 1 without one).
    ShareOptions stdRecord() const;
    // A share of the game's own message with a stage's banner: type, the
    // message, stage, the picture "Images/share/banner/<stage>.jpg", the link
    // urlBase + "scheme.php" and a listener that does nothing.
    ShareOptions bannerRecord(const std::string& type, double stage) const;

    // The daily share flag: when today (local YYYYmmdd) is later than the
    // player record's share_date, sets is_share to 1 and returns 0; else -1.
    int check();
    // Records today's share: share_date = today as text, is_share = 0.
    void save();

    // Carries "line-post-finish" when the user came back from LINE (the
    // system's global `line`); the front end listens to it itself.
    EventEmitter lineEmitter;

    // --- state, for the screens and tests ---
    const ShareOptions& current() const { return current_; }
    bool linePending() const { return linePending_; }
    // Seconds on the runtime clock at which the app was suspended while a
    // LINE share was pending; cleared together with the pending flag.
    std::optional<double> suspendTime() const { return suspendTime_; }
    bool listening() const;

private:
    void fill(ShareOptions& options) const;
    // Twitter's own touches on the current share: service, picture, link suffix.
    void prepareTwitter();
    // The base post of a Twitter share, recorded when its popup opened.
    bool postTwitter();
    // Opens LINE for the current share and marks it pending.
    void openLine();
    void track(const std::string& service);
    void track(const std::string& service, const std::string& page);
    void listen();
    void stopListeningLater();
    void simulatorShortcut();
    void onSystemEvent(const pf::SystemEvent& event);
    const json* textEntry(const std::string& type) const;

    App& app_;
    ShareOptions current_;
    bool linePending_ = false;
    std::optional<double> suspendTime_;
    pf::SystemEventListener systemListener_;
    std::vector<pf::TimerId> stopTimers_;  // pending ends of listening
    Listener lineFinish_;
};

}  // namespace game
