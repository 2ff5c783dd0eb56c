// The request layer: the one road from the game to its server.
//
//     app.qnetwork.signedCall("item/get_item.php", {{"product_id", id}},
//                             [](const json& answer) { ... });
//
// signedCall posts to urlBase + path with the profile's token and uid added
// and hands the listener the answer decoded once; call does the same without
// the token and uid; request is the general form underneath both (any URL,
// the raw answer).
//
// Each attempt posts the fields as a fresh multipart body. An attempt that
// gets no HTTP status is tried again after 50 ms (100 such attempts at
// most); one answered with a status other than 200 after 6 s (10 at most).
// Past either limit the user gets the "通信エラー" alert and the listener is
// never called. Every attempt starts a 30 s timer that, when it fires,
// cancels whatever attempt of that URL is the latest then; only a 200
// answer cancels a timer, and only the URL's latest. An attempt cut off
// while still waiting counts as one that got no status and is tried again
// 50 ms later like any other, so a server that hangs ends in the alert (and
// a caller's final-failure callback) instead of a silent stop.
//
// The listener is called for a 200 answer only. After it, an answer that is
// a JSON object is looked into: forced_logout true logs the account out and
// nothing more; otherwise remote_popup (unless isDebug) opens the remote
// popup, then ads_type shows that ad slot (the App's hooks).
//
// request gives back a RequestHandle. After its cancel() nothing of that
// request runs any more: no listener, no hook, no retry, no final-failure
// callback; an attempt in flight is dropped. The URL's state is left as it
// stands (its counters and the latest attempt's 30 s timer).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Module/qnetwork/request_handle.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class QNetwork {
    struct Call;

public:
    using Listener = std::function<void(const pf::HttpEvent&)>;
    // The answer of a 200, decoded once: its JSON value, or a discarded
    // value (is_discarded()) when the body is no JSON. An answer nested too
    // deeply never gets here: it is retried like a failed one.
    using AnswerListener = std::function<void(const json& answer)>;

    // Attempts per request: without any status, and with a status other than 200.
    static constexpr int kMaxNoStatus = 100;
    static constexpr int kMaxBadStatus = 10;
    static constexpr double kNoStatusDelayMs = 50;
    static constexpr double kCancelAfterMs = 30000;
    // The n-th answer other than 200 waits the n-th entry.
    static constexpr std::array<double, 10> retryDelays = {6000, 6000, 6000, 6000, 6000,
                                                           6000, 6000, 6000, 6000, 6000};

    // The state of the latest request to one URL (shared with any earlier
    // request to that URL still in flight).
    struct State {
        int count1 = 0;            // attempts that ended without a status
        int count2 = 0;            // attempts that ended with a status other than 200
        pf::RequestId request = 0;  // the latest attempt
        pf::TimerId errorTimer = 0; // the 30 s timer of the latest attempt
        std::shared_ptr<const Call> call;  // the request of the latest attempt
    };

    explicit QNetwork(App& app);
    ~QNetwork();
    QNetwork(const QNetwork&) = delete;
    QNetwork& operator=(const QNetwork&) = delete;

    // Starts the first attempt. requestFields is a map of form fields (texts
    // or numbers; a null field is left out). A missing listener throws
    // AssertionError("Error: Not found Listener "). onFinalFailure, when
    // given, is called once the final-failure alert has been closed.
    RequestHandle request(const std::string& url, const std::string& method, Listener listener,
                 const json& requestFields, std::function<void()> onFinalFailure = {});

    // A call to the game server: request to urlBase + path with POST, the
    // listener getting the decoded answer (the same one the hooks look into).
    // A missing listener throws AssertionError("Error: Not found Listener ").
    RequestHandle call(const std::string& path, const json& fields, AnswerListener listener,
                       std::function<void()> onFinalFailure = {});
    // A signed call: call with the profile's credentials added, "token" from
    // userInfoData's token and "uid" from its id, each when the profile has
    // it (not null) and fields do not name it already.
    RequestHandle signedCall(const std::string& path, const json& fields, AnswerListener listener,
                             std::function<void()> onFinalFailure = {});

    // Does nothing; nothing calls it.
    void download() {}

    // The URL's request state; nullptr before its first request.
    const State* state(const std::string& url) const;

private:
    struct Call {
        std::string url, method;
        Listener listener;          // the raw answer (request)
        AnswerListener decoded;     // or the decoded one (call, signedCall)
        json fields;
        std::function<void()> onFinalFailure;
        std::shared_ptr<RequestHandle::Control> control;
    };
    RequestHandle start(std::shared_ptr<Call> call, const json& requestFields,
                        std::function<void()> onFinalFailure);
    void attempt(const std::shared_ptr<const Call>& call);
    void onAnswer(const std::shared_ptr<const Call>& call, const pf::HttpEvent& event);
    void retryAfter(double delayMs, const std::shared_ptr<const Call>& call);
    void finalFailure(const std::shared_ptr<const Call>& call);
    void runHooks(const json& answer);

    friend class RequestHandle;
    App& app_;
    std::map<std::string, State> states_;
    // Lets a handle that outlives this object know it has gone.
    std::shared_ptr<QNetwork*> self_;
};

}  // namespace game
