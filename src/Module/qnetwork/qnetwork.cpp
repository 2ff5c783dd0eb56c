#include "Module/qnetwork/qnetwork.h"

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/qnetwork/MultipartFormData.h"

namespace game {

namespace {

// How deeply lists and maps of an answer may nest. Reading, copying and
// writing JSON recurse once per level, so an answer nested deeper than any
// server sends could exhaust the stack of whoever handles it.
constexpr int kMaxAnswerDepth = 256;

bool nestedTooDeeply(const std::string& text) { return convert::nestedTooDeeply(text, kMaxAnswerDepth); }

}  // namespace

// What a handle reaches of its request: whether it still runs, and what to
// stop when it is cancelled.
struct RequestHandle::Control {
    bool cancelled = false;
    bool finished = false;      // answered, or given up after the alert
    pf::RequestId inFlight = 0;  // the attempt waiting for its answer
    pf::TimerId retryTimer = 0;  // the timer of the next attempt
    std::weak_ptr<QNetwork*> owner;
};

void RequestHandle::cancel() {
    auto control = control_.lock();
    if (!control || control->cancelled) return;
    control->cancelled = true;
    auto owner = control->owner.lock();
    if (!owner) return;
    App& app = (*owner)->app_;
    if (control->inFlight) app.http.cancel(control->inFlight);
    if (control->retryTimer) app.runtime.cancel(control->retryTimer);
    control->inFlight = 0;
    control->retryTimer = 0;
}

bool RequestHandle::active() const {
    auto control = control_.lock();
    return control && !control->cancelled && !control->finished && !control->owner.expired();
}

QNetwork::QNetwork(App& app) : app_(app), self_(std::make_shared<QNetwork*>(this)) {}

QNetwork::~QNetwork() = default;

RequestHandle QNetwork::request(const std::string& url, const std::string& method, Listener listener,
                                const json& requestFields, std::function<void()> onFinalFailure) {
    gameAssert(static_cast<bool>(listener), "Error: Not found Listener ");
    auto call = std::make_shared<Call>();
    call->url = url;
    call->method = method;
    call->listener = std::move(listener);
    return start(std::move(call), requestFields, std::move(onFinalFailure));
}

RequestHandle QNetwork::call(const std::string& path, const json& fields, AnswerListener listener,
                             std::function<void()> onFinalFailure) {
    gameAssert(static_cast<bool>(listener), "Error: Not found Listener ");
    auto made = std::make_shared<Call>();
    made->url = app_.settings.urlBase + path;
    made->method = "POST";
    made->decoded = std::move(listener);
    return start(std::move(made), fields, std::move(onFinalFailure));
}

RequestHandle QNetwork::signedCall(const std::string& path, const json& fields, AnswerListener listener,
                                   std::function<void()> onFinalFailure) {
    json signedFields = fields.is_object() ? fields : json::object();
    const json& info = app_.userInfoData;
    if (info.is_object()) {
        for (const auto& [field, key] : {std::pair{"token", "token"}, std::pair{"uid", "id"}}) {
            auto value = info.find(key);
            if (value != info.end() && !value->is_null() && !signedFields.contains(field))
                signedFields[field] = *value;
        }
    }
    return call(path, signedFields, std::move(listener), std::move(onFinalFailure));
}

RequestHandle QNetwork::start(std::shared_ptr<Call> call, const json& requestFields,
                              std::function<void()> onFinalFailure) {
    call->fields = requestFields.is_object() ? requestFields : json::object();
    call->onFinalFailure = std::move(onFinalFailure);
    call->control = std::make_shared<RequestHandle::Control>();
    call->control->owner = self_;
    RequestHandle handle(call->control);
    states_[call->url] = State{};
    attempt(call);
    return handle;
}

const QNetwork::State* QNetwork::state(const std::string& url) const {
    auto it = states_.find(url);
    return it == states_.end() ? nullptr : &it->second;
}

void QNetwork::attempt(const std::shared_ptr<const Call>& call) {
    call->control->retryTimer = 0;
    if (call->control->cancelled) return;
    MultipartFormData form(app_.runtime);
    for (const auto& [name, value] : call->fields.items())
        if (!value.is_null()) form.addField(name, value);

    pf::HttpRequest request;
    request.url = call->url;
    request.method = call->method;
    request.body = form.getBody();
    for (const auto& [name, value] : form.getHeaders()) request.headers.emplace_back(name, value);

    const pf::RequestId id =
        app_.http.request(request, [this, call](const pf::HttpEvent& e) { onAnswer(call, e); });
    call->control->inFlight = id;
    State& state = states_[call->url];
    state.request = id;
    state.call = call;
    const std::string url = call->url;
    state.errorTimer = app_.runtime.performWithDelay(kCancelAfterMs, [this, url](const pf::TimerEvent&) {
        // Whatever attempt of the URL is the latest now, finished or not.
        // One still waiting is cut off and handled as an attempt that got
        // no status, so its request goes on (and ends in the alert at worst).
        auto it = states_.find(url);
        if (it == states_.end() || !app_.http.cancel(it->second.request)) return;
        pf::HttpEvent cutOff;
        cutOff.isError = true;
        cutOff.status = -1;
        cutOff.errorMessage = "no answer within 30 s";
        cutOff.requestId = it->second.request;
        onAnswer(it->second.call, cutOff);
    });
}

void QNetwork::retryAfter(double delayMs, const std::shared_ptr<const Call>& call) {
    call->control->retryTimer =
        app_.runtime.performWithDelay(delayMs, [this, call](const pf::TimerEvent&) { attempt(call); });
}

void QNetwork::onAnswer(const std::shared_ptr<const Call>& callRef, const pf::HttpEvent& event) {
    // Hold the request: the listener may start another one to this URL,
    // which drops this one from the URL's state.
    const std::shared_ptr<const Call> call = callRef;
    RequestHandle::Control& control = *call->control;
    // A cancelled request is over: its answers change nothing.
    if (control.cancelled) return;
    if (control.inFlight == event.requestId) control.inFlight = 0;
    if (event.isError) app_.print("network error!!");
    State& state = states_[call->url];
    if (event.status < 0) {
        if (++state.count1 >= kMaxNoStatus) return finalFailure(call);
        return retryAfter(kNoStatusDelayMs, call);
    }
    // An answer too deeply nested to handle safely is taken as a failed one.
    if (event.status != 200 || nestedTooDeeply(event.response)) {
        if (++state.count2 >= kMaxBadStatus) return finalFailure(call);
        return retryAfter(retryDelays[static_cast<std::size_t>(state.count2 - 1)], call);
    }

    control.finished = true;
    // Decoded once, for the listener and the hooks.
    const json answer = json::parse(event.response, nullptr, false);
    if (call->decoded)
        call->decoded(answer);
    else
        call->listener(event);
    if (!control.cancelled && answer.is_object()) runHooks(answer);
    // The listener may have started another request to this URL: the
    // timer cancelled is the URL's latest, whichever request it belongs to.
    auto it = states_.find(call->url);
    if (it != states_.end()) app_.runtime.cancel(it->second.errorTimer);
}

void QNetwork::finalFailure(const std::shared_ptr<const Call>& call) {
    call->control->finished = true;
    app_.systemUI.showAlert("通信エラー", "電波のいい環境で再度お試し下さい。", {"OK"},
                            [call](const pf::AlertEvent&) {
                                if (call->onFinalFailure && !call->control->cancelled) call->onFinalFailure();
                            });
}

void QNetwork::runHooks(const json& answer) {
    auto forced = answer.find("forced_logout");
    if (forced != answer.end() && *forced == true) {
        if (app_.logout) app_.logout();
        return;
    }
    if (const json* url = convert::member(answer, "remote_popup"); url && !app_.switches.isDebug) {
        if (app_.showRemotePopup) app_.showRemotePopup(*url);
    }
    if (const json* slot = convert::member(answer, "ads_type")) {
        app_.print("ads_type");
        if (app_.showRemoteAds) app_.showRemoteAds(*slot);
    }
}

}  // namespace game
