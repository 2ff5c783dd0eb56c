/*
 * Fetches a JSON list of elements from a server, builds a hidden popup from it and shows it once
 * the whole list is built, or drops it after too long a wait. A request runs from networkRequest2
 * through attempt to onAnswer, which retries, gives up with an error panel, or passes a 200 answer
 * to the listener and then searches it for a logout or another popup. A description runs from
 * ResourceManeger through setUp, which starts the downloads, to onFrame and comeUp. finish takes a
 * popup down and cancels its requests. Late callbacks hold their targets weakly and find them
 * gone.
 */
#include "Module/lib/RemotePopup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/convert/convert.h"
#include "Module/object/Scope.h"
#include "Module/qnetwork/MultipartFormData.h"
#include "Module/vxutil/vxutil.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"
#include "Module/lib/LibExtra.h"
#include "Plugin/ads/ads.h"

namespace game {

namespace {

// How deeply a description or answer may nest: handling JSON recurses once
// per level, so anything deeper than a server sends is taken as unreadable.
// The request layer's pre-scan finds it in one pass over the text, before
// the parser builds anything.
constexpr int kMaxDepth = 256;

// Never throws on bad text: too deep, malformed or empty input all give a discarded value, for
// which is_array() and is_object() are both false. Callers must test the type before reading
// anything from it.
json parseGuarded(const std::string& text) {
    if (convert::nestedTooDeeply(text, kMaxDepth)) return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

// Lenient read for fields that have a usable default. A missing key, a null or a non-object gives
// the fallback, and a value that is not a string is turned into one, so a numeric "str" still
// shows as text.
std::string text(const json& fields, const char* key, const std::string& fallback = "") {
    if (!fields.is_object()) return fallback;
    auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    return vxutil::tostring(*it);
}

// Strict counterpart of text(): only a real string counts. A "pushedImage" of 5 is treated as
// absent here, where text() would give it back as a string.
std::optional<std::string> optionalText(const json& fields, const char* key) {
    if (!fields.is_object()) return std::nullopt;
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const std::string kLocal = "local://";
const std::string kHttp = "http://";

}  // namespace

// ------------------------------------------------------------ state

struct RemotePopup::Call {
    // One request with all its retries. The same Call is passed from attempt to attempt, so
    // listener, headers and body stay as they were first given.
    std::uint64_t id = 0;
    std::string url, method;
    Listener listener;
    Request request;
    bool owned = false;
    std::weak_ptr<void> owner;
    // True only for a call that was given a living owner which has since ended. Calls without an
    // owner are never gone and live until answered, given up or the transport ends.
    bool gone() const { return owned && owner.expired(); }
};

// State of one popup from its description to finish. Its closures keep only weak pointers to it,
// because the scope, the frame listener and the buttons they sit in belong to the popup itself,
// and a strong one would form a cycle.
struct RemotePopup::Popup {
    explicit Popup(App& app) : scope(app) {}
    // Its per-frame check, tweens and picture callbacks end with it.
    Scope scope;
    // What onFrame needs to know about one entry of the list. An element with ready false holds
    // back all those after it; skip goes together with ready, so a refused element is passed over,
    // while blocked keeps ready false until the popup times out.
    struct Element {
        json fields;
        std::string type;
        bool ready = false;
        bool shown = false;
        bool skip = false;     // refused: shown as nothing
        bool blocked = false;  // a picture that can never be present
        int pending = 0;       // pictures still downloading
    };
    pf::ObjectPtr group;
    std::vector<Element> elements;
    // Index of the next element to build; those before it have been built or skipped. Once it
    // equals elements.size() the popup can come up.
    std::size_t next = 0;
    pf::FrameListener frame;
    double lastFrame = 0;  // when the per-frame check last ran (the build at first)
    double waited = 0;     // time spent held back by an element not ready
    // Filled by comeUp with the ads it removes, and read by finish to show them again with the
    // same options.
    json remembered = json::object();  // slot -> ad slot options
    bool up = false;
    bool ended = false;
    pf::WebViewId web = 0;             // the web popup this popup opened
    // Its requests and callbacks hold this weakly: reset when it ends.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

RemotePopup::RemotePopup(App& app) : app_(app) {}

// alive_ goes first, so a request callback that still runs returns before it touches inFlight_ or
// states_. Only then are the scopes ended and the requests and timers cancelled.
RemotePopup::~RemotePopup() {
    // Retry and cut-off timers of earlier attempts may still be due: they
    // hold the transport only weakly and find it gone.
    alive_.reset();
    for (auto& popup : popups_) popup->scope.end();
    for (auto& [id, call] : inFlight_) app_.http.cancel(id);
    for (auto& [url, state] : states_) app_.runtime.cancel(state.errorTimer);
}

// Null for an address that was never requested. Otherwise the pointer leads into states_, whose
// entry is reset in place when the same address is requested again.
const RemotePopup::TransportState* RemotePopup::transportState(const std::string& url) const {
    auto it = states_.find(url);
    return it == states_.end() ? nullptr : &it->second;
}

// Lists popups from the moment their description was accepted until finish, so groups that are
// still hidden are included.
std::vector<pf::ObjectPtr> RemotePopup::popupGroups() const {
    std::vector<pf::ObjectPtr> groups;
    for (const auto& popup : popups_) groups.push_back(popup->group);
    return groups;
}

// ------------------------------------------------------------ names and hosts

bool RemotePopup::safeLocalName(const std::string& name) {
    if (name.empty()) return false;
    if (name.find("..") != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    // A drive letter ("C:...") names an absolute place on some systems.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return true;
}

// Decides whether the user's token and id may go along with a "url" element. Only scheme, host and
// port count, the path does not; an https address fails even on the same host, and an address that
// cannot be parsed on either side gives false.
bool RemotePopup::onHost(const std::string& url, const std::string& apiHost) {
    if (apiHost.empty()) return false;
    // Both addresses are read by the HTTP client's own parser, so the host
    // compared is the host the request would go to: "http://game\@other/"
    // goes to other, whatever a reading that stops at "\" would say.
    const auto target = pf::parseUrl(url);
    const auto game = pf::parseUrl(kHttp + apiHost);
    if (!target || !game || game->credentials) return false;
    // The game server's address names no user; one that does is not it.
    return target->scheme == "http" && !target->credentials && target->host == game->host &&
           target->port == game->port;
}

// ------------------------------------------------------------ transport

void RemotePopup::showRemotePopup(const std::string& url) {
    // Sends the screen size and platform as form fields. No owner is passed, so closing a popup
    // does not cancel this fetch. The answer is expected to be a JSON array, which onAnswer's
    // search for logout and "remote_popup" passes over because it looks only into objects.
    MultipartFormData form(app_.runtime);
    form.addField("width", app_.W);
    form.addField("height", app_.H);
    form.addField("platform", app_.device.platformName);
    Request request;
    request.body = form.getBody();
    request.headers = form.getHeaders();
    networkRequest2(url, "POST", [this](const pf::HttpEvent& e) { ResourceManeger(e.response); },
                    request);
}

// Entry point for every request made here. The listener is required and runs only for status 200:
// a request that finally fails reaches the error panel, not the listener.
void RemotePopup::networkRequest2(const std::string& url, const std::string& method,
                                  Listener listener, const Request& request,
                                  std::weak_ptr<void> owner) {
    gameAssert(static_cast<bool>(listener), "Error: Not found Listener ");
    // Every use of the transport starts the connectivity probe over.
    app_.libExtra.resetProbe();
    auto call = std::make_shared<Call>();
    call->id = nextCall_++;
    call->url = url;
    call->method = method;
    call->listener = std::move(listener);
    call->request = request;
    // A default weak_ptr counts as expired, so a call made without an owner becomes unowned. This
    // must be read before the next line moves owner away.
    call->owned = !owner.expired();
    call->owner = std::move(owner);
    // State is kept per address, not per call. A new request for an address stops the cut-off
    // timer recorded there and sets both failure counts back to zero, so it gets its full number
    // of tries.
    TransportState& state = states_[url];
    app_.runtime.cancel(state.errorTimer);
    state = TransportState{};
    state.call = call->id;
    attempt(call);
}

void RemotePopup::attempt(const std::shared_ptr<Call>& call) {
    // A retry timer may fire after the owning popup has ended; the call stops here without sending
    // anything.
    if (call->gone()) return;
    pf::HttpRequest request;
    request.url = call->url;
    request.method = call->method;
    for (const auto& [name, value] : call->request.headers) request.headers.emplace_back(name, value);
    request.body = call->request.body;
    // The callback needs its own request id, but request() returns it only after the lambda is
    // built. The shared cell bridges that, and relies on the answer arriving after request() has
    // returned.
    auto id = std::make_shared<pf::RequestId>(0);
    std::weak_ptr<int> alive = alive_;
    *id = app_.http.request(request, [this, call, id, alive](const pf::HttpEvent& e) {
        if (alive.expired()) return;
        inFlight_.erase(*id);
        onAnswer(call, *id, e);
    });
    // Entries here are what finish, the destructor and the cut-off timer can cancel. Each is
    // erased before its answer is handled, so an attempt is never answered twice.
    inFlight_[*id] = call;

    TransportState& state = states_[call->url];
    state.request = *id;
    // Cuts off whatever attempt of the URL is current when it fires; the
    // attempt then counts as one that got no answer.
    const std::string url = call->url;
    state.errorTimer = app_.runtime.performWithDelay(kCancelAfterMs, [this, url, alive](const pf::TimerEvent&) {
        if (alive.expired()) return;
        auto it = states_.find(url);
        if (it == states_.end()) return;
        // The id is read when the timer fires, not when it is set. If that attempt has already
        // been answered, its entry in inFlight_ is gone and the timer does nothing.
        const pf::RequestId current = it->second.request;
        auto flying = inFlight_.find(current);
        if (flying == inFlight_.end()) return;
        // Copied out before the erase, which may drop the map's hold on the call that onAnswer
        // still needs.
        auto cutOff = flying->second;
        inFlight_.erase(flying);
        app_.http.cancel(current);
        pf::HttpEvent event;
        event.isError = true;
        // A negative status sends the cut-off down the same path as a transport error: it adds to
        // count1 and is retried after kNoStatusDelayMs.
        event.status = -1;
        event.errorMessage = "no answer within 30 s";
        event.requestId = current;
        onAnswer(cutOff, current, event);
    });
}

// The timer holds the call strongly, so the call survives the wait with nothing in inFlight_, but
// it holds the transport only weakly.
void RemotePopup::retryAfter(const std::shared_ptr<Call>& call, double ms) {
    std::weak_ptr<int> alive = alive_;
    app_.runtime.performWithDelay(ms, [this, call, alive](const pf::TimerEvent&) {
        if (!alive.expired()) attempt(call);
    });
}

// Sorts an answer into three cases: no status (negative), any status but 200, and 200. The two
// kinds of failure have separate counts, limits and delays, so a mix of both can take more tries
// than either limit alone.
void RemotePopup::onAnswer(const std::shared_ptr<Call>& call, pf::RequestId, const pf::HttpEvent& event) {
    if (call->gone()) return;
    TransportState& state = states_[call->url];
    if (event.status < 0) {
        // The count goes up before the comparison, so the limit is the total number of failed
        // attempts: with a limit of 3, two failures are retried and the third gives up.
        if (++state.count1 >= kMaxNoStatus) return finalFailure(call);
        return retryAfter(call, kNoStatusDelayMs);
    }
    // Only 200 is a success. Others in the 2xx range, such as 204, are retried like a server
    // error.
    if (event.status != 200) {
        if (++state.count2 >= kMaxBadStatus) return finalFailure(call);
        return retryAfter(call, kBadStatusDelayMs);
    }

    // The listener runs before the answer is searched for server orders, so a popup it closes is
    // already down when a logout or a new popup follows.
    call->listener(event);
    const json answer = parseGuarded(event.response);
    if (answer.is_object()) {
        auto forced = answer.find("forced_logout");
        // Only the JSON value true matches; 1 or "true" do not. A forced logout also leaves any
        // "remote_popup" and "reason" in the same answer unread.
        if (forced != answer.end() && *forced == true) {
            if (app_.logout) app_.logout();
        } else {
            if (const json* next = convert::member(answer, "remote_popup"); next && next->is_string())
                showRemotePopup(next->get<std::string>());
            auto reason = answer.find("reason");
            if (reason != answer.end() && *reason == "invalid token" && app_.logout) app_.logout();
        }
    }
    // Looked up afresh, because the listener or a new popup may have started requests and changed
    // states_ since the reference above was taken.
    auto it = states_.find(call->url);
    if (it != states_.end()) app_.runtime.cancel(it->second.errorTimer);
}

// Clears the flag that LibExtra's probe goes by, so the network is no longer taken as connected,
// and leaves the user with the panel. Nothing is scheduled after this; only a new networkRequest2
// tries the address again.
void RemotePopup::finalFailure(const std::shared_ptr<Call>& call) {
    app_.print("networkRequest2: gave up on", call->url);
    app_.libExtra.is_network_connect = false;
    showErrorPanel();
}

void RemotePopup::showErrorPanel() {
    // One panel at a time: several requests failing together share the one that is up. A panel
    // that has been removed no longer counts, so a later failure builds a new one.
    if (errorPanel_ && !errorPanel_->removed()) return;
    const double cx = app_.W / 2, cy = app_.H / 2;
    pf::ObjectPtr panel = app_.screen.newGroup(nullptr);
    errorPanel_ = panel;
    // The content is 1136 high and centred on the screen, so a taller screen starts above zero.
    // With H = 1336 the layer starts at -100 and reaches 1236, covering the whole height.
    createBlackFilter(0, -(app_.H - 1136) / 2, app_.W, app_.H, panel);
    auto box = app_.display.createRoundedRect(panel, cx - 280, cy - 210, 560, 420, 12);
    box->setFillColor(255, 255, 255);
    app_.display.createImage(panel, "connectError/Back.png", pf::BaseDir::Resource, cx - 280, cy - 210);

    pf::Display::TextOptions title;
    title.text = "通信エラー";
    title.font.face = pf::Font::Face::SystemBold;
    title.fontSize = 34;
    auto t = app_.screen.newText(panel.get(), title);
    t->setFillColor(0, 0, 0);
    t->x = cx;
    t->y = cy - 140;
    pf::Display::TextOptions message;
    message.text = "電波のいい環境で再度お試し下さい。";
    message.fontSize = 24;
    auto m = app_.screen.newText(panel.get(), message);
    m->setFillColor(0, 0, 0);
    m->x = cx;
    m->y = cy - 50;

    // The button lies inside the panel and owns this closure; a strong pointer to the panel would
    // keep both alive for good.
    std::weak_ptr<pf::DisplayObject> weak = panel;
    app_.lib.createObject("connectError/ReloadBtn.png", pf::BaseDir::Resource,
                          std::string("connectError/ReloadBtnPushed.png"), pf::BaseDir::Resource,
                          cx - 120, cy + 60, panel, nullptr, [this, weak] {
                              auto p = weak.lock();
                              // The panel stays tappable during its 200 ms fade. The mark lets the
                              // first tap start the fade and makes further taps do nothing. The
                              // button only takes the panel away; it does not send the failed
                              // request again.
                              if (!p || p->fields.value("closing", false)) return;
                              p->fields["closing"] = true;
                              pf::TweenOptions out;
                              out.time = 200;
                              out.alpha = 0;
                              out.onComplete = [this](const pf::ObjectPtr& o) {
                                  app_.display.removeDisplayObject(o);
                              };
                              app_.transitions.to(p, out);
                          });
}

// ------------------------------------------------------------ helpers

pf::ObjectPtr RemotePopup::createBlackFilter(double x, double y, double width, double height,
                                             const pf::ObjectPtr& group,
                                             const std::optional<std::vector<double>>& colour) {
    pf::ObjectPtr rect = app_.display.createRect(group, x, y, width, height);
    // Fewer than three components count as no colour: {255, 0} gives the default black at alpha
    // 220, {255, 0, 0} an opaque red, and a fourth component sets the alpha.
    if (colour && colour->size() >= 3) {
        rect->setFillColor((*colour)[0], (*colour)[1], (*colour)[2],
                           colour->size() >= 4 ? (*colour)[3] : 255);
    } else {
        rect->setFillColor(0, 0, 0, 220);
    }
    // Both listeners report the event as handled, so touches and taps on the layer do not reach
    // what lies beneath it.
    rect->addEventListener("touch", Lib::returnTrueListener());
    rect->addEventListener("tap", Lib::returnTrueListener());
    return rect;
}

// Deletes the plain files directly in a documents folder. Subfolders and links stay, and the
// folder itself stays too. Calling it without a name is an assertion failure, while a name that
// leads to no folder does nothing.
void RemotePopup::cleanDirectory(const std::optional<std::string>& folderName) {
    gameAssert(folderName.has_value(), "Error!: dirName is nil value");
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = app_.files.path(*folderName, pf::BaseDir::Documents);
    // A link in the folder's place is not followed, and neither is a missing folder.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    // Names are gathered first and deleted afterwards, because it is unspecified whether an
    // iterator notices changes made to its directory while it runs.
    std::vector<std::string> plainFiles;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so one entry whose status cannot be read is left out without ending
        // the loop.
        std::error_code statusError;
        if (fs::is_regular_file(it->symlink_status(statusError)))
            plainFiles.push_back(it->path().filename().string());
    }
    for (const auto& name : plainFiles) app_.lib.deleteDocument(name, *folderName);
}

void RemotePopup::showRemoteAds(const std::string& slot) {
    // A slot name comes from a server answer: one that cannot be shown is
    // logged, never an error that stops the app.
    try {
        app_.ads.show(slot);
    } catch (const std::exception& e) {
        app_.print("showRemoteAds: cannot show", slot, std::string(e.what()));
    }
}

void RemotePopup::prePrepareResource3(const std::string&, const std::string& normalImage,
                                      const std::optional<std::string>& pushedImage, double x,
                                      double y, const pf::ObjectPtr& group,
                                      const std::function<void()>&, std::function<void()> onTap) {
    struct Resolved {
        std::string file;
        pf::BaseDir dir;
    };
    auto resolve = [](const std::string& name) -> std::optional<Resolved> {
        if (vxutil::startsWith(name, kLocal)) {
            std::string file = name.substr(kLocal.size());
            if (!safeLocalName(file)) return std::nullopt;
            return Resolved{file, pf::BaseDir::Resource};
        }
        if (vxutil::startsWith(name, kHttp)) return Resolved{vxutil::basename(name), pf::BaseDir::Temporary};
        return std::nullopt;
    };
    auto normal = resolve(normalImage);
    std::optional<Resolved> pushed;
    if (pushedImage) pushed = resolve(*pushedImage);
    // A pushed picture that was asked for but cannot be resolved stops the whole button, not just
    // the flash. Without a pushed picture the button is built with the normal one alone.
    if (!normal || (pushedImage && !pushed)) {
        app_.print("remote popup: picture not built", normalImage);
        return;
    }
    app_.lib.createObject(normal->file, normal->dir,
                          pushed ? std::optional<std::string>(pushed->file) : std::nullopt,
                          pushed ? pushed->dir : pf::BaseDir::Resource, x, y, group, nullptr,
                          std::move(onTap));
}

// ------------------------------------------------------------ the popup

pf::ObjectPtr RemotePopup::ResourceManeger(const std::string& descriptionText) {
    // Always returns a group, at first invisible and at alpha 0. For an unreadable or empty
    // description it stays empty and is not entered in popups_, so nothing will ever show it or
    // take it down.
    auto popup = std::make_shared<Popup>(app_);
    popup->group = app_.screen.newGroup(nullptr);
    popup->group->alpha = 0;
    popup->group->isVisible = false;
    const json description = parseGuarded(descriptionText);
    if (!description.is_array() || description.empty()) {
        app_.print("remote popup: the description is not a list of elements");
        return popup->group;
    }
    // Taken before setUp, so that time spent there counts as waiting if the first element is not
    // ready on the first frame.
    popup->lastFrame = app_.runtime.now();
    popups_.push_back(popup);
    setUp(popup, description);
    if (popup->ended) return popup->group;
    std::weak_ptr<Popup> weak = popup;
    popup->frame = std::make_shared<std::function<void(double)>>([this, weak](double) {
        // The locked pointer keeps the popup alive for the whole of onFrame, even when finish
        // drops it from popups_ on the way.
        if (auto p = weak.lock()) onFrame(p);
    });
    popup->scope.addFrameListener(popup->frame);
    return popup->group;
}

// Checks every element and starts the downloads, but builds nothing on screen. Elements beyond
// kMaxElements are dropped.
void RemotePopup::setUp(const std::shared_ptr<Popup>& popup, const json& descriptions) {
    const std::size_t count = std::min(descriptions.size(), kMaxElements);
    if (count < descriptions.size())
        app_.print("remote popup: " + std::to_string(descriptions.size()) + " elements; only the first " +
                   std::to_string(count) + " are shown");
    // Sized once and not changed again: download callbacks find their element by index, and el
    // below is a reference into the vector.
    popup->elements.resize(count);
    std::size_t downloads = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Popup::Element& el = popup->elements[i];
        el.fields = descriptions[i];
        el.type = text(el.fields, "type");
        if (el.type == "text" && text(el.fields, "str").size() > kMaxTextBytes) {
            app_.print("remote popup: element " + std::to_string(i) + " skipped: its text is too long");
            el.skip = true;
            el.ready = true;
            continue;
        }
        if (el.type == "image") {
            std::vector<std::string> pictures;
            // Without a normal picture there is nothing to show, so the element is blocked and the
            // popup will time out on it.
            if (auto normal = optionalText(el.fields, "normalImage")) pictures.push_back(*normal);
            else el.blocked = true;
            if (auto pushed = optionalText(el.fields, "pushedImage")) pictures.push_back(*pushed);
            for (const auto& picture : pictures) {
                if (vxutil::startsWith(picture, kLocal)) {
                    if (!safeLocalName(picture.substr(kLocal.size()))) {
                        app_.print("remote popup: picture refused, element skipped", picture);
                        el.skip = true;
                    }
                } else if (!vxutil::startsWith(picture, kHttp)) {
                    el.blocked = true;
                }
            }
            if (el.skip) {
                el.ready = true;
                continue;
            }
            // All web pictures are counted before any download starts, since a callback may come
            // at once. With two pictures pending goes 2, 1, 0; counting while starting could reach
            // 0 after the first and mark the element ready too soon.
            for (const auto& picture : pictures) {
                if (!vxutil::startsWith(picture, kHttp)) continue;
                ++el.pending;
            }
            // The element is taken or left as a whole. One picture short of the limit, an element
            // with two is skipped, and a later one with a single picture still fits, because
            // skipped elements add nothing to the total.
            if (downloads + static_cast<std::size_t>(el.pending) > kMaxPictures) {
                app_.print("remote popup: element " + std::to_string(i) + " skipped: more than " +
                           std::to_string(kMaxPictures) + " pictures");
                el.skip = true;
                el.pending = 0;
                el.ready = true;
                continue;
            }
            downloads += static_cast<std::size_t>(el.pending);
            el.ready = !el.blocked && el.pending == 0;
            std::weak_ptr<void> alive = popup->alive;
            std::weak_ptr<Popup> weak = popup;
            for (const auto& picture : pictures) {
                if (!vxutil::startsWith(picture, kHttp)) continue;
                const std::string name = vxutil::basename(picture);
                app_.lib.checkDownload(popup->scope, picture, [this, alive, weak, i, name] {
                    auto p = weak.lock();
                    if (alive.expired() || !p) return;
                    // A download that ended without leaving a file does not lower pending. The
                    // element then stays unready and the popup ends by its time-out.
                    if (!app_.files.exists(name, pf::BaseDir::Temporary)) return;
                    Popup::Element& e = p->elements[i];
                    if (--e.pending == 0 && !e.blocked) e.ready = true;
                });
            }
        } else if (el.type == "avatar") {
            // Runs while the list is read, so the folder is emptied even if the popup never comes
            // up.
            cleanDirectory("avatar");
            el.ready = true;
        } else if (el.type == "text" || el.type == "rect" || el.type == "web" || el.type == "url" ||
                   el.type == "action" || el.type == "ads" || el.type == "id") {
            // A type not listed in this chain keeps ready false, so one unknown element holds the
            // popup back until it times out.
            el.ready = true;
        }
    }
}

// Builds at most one element a frame, in list order, and comes up on the frame after the last.
// Three ready elements take frames 1 to 3, and frame 4 shows the popup. Earlier elements are thus
// built, and their requests sent, before it is certain to come up.
void RemotePopup::onFrame(const std::shared_ptr<Popup>& popup) {
    if (popup->ended || popup->up) return;
    const double now = app_.runtime.now();
    const double sinceLast = now - popup->lastFrame;
    popup->lastFrame = now;
    if (popup->next < popup->elements.size()) {
        Popup::Element& el = popup->elements[popup->next];
        if (!el.ready) {
            // Only waiting counts against the time-out: a long list of ready
            // elements coming up one a frame is never cut off.
            popup->waited += sinceLast;
            // waited adds up over all elements and is not reset when one becomes ready, so the
            // limit applies to the popup's total waiting.
            if (popup->waited >= kShowTimeoutMs) {
                app_.print("remote popup: not every element was ready in time; given up");
                finish(popup, false, Web::Own);
            }
            return;
        }
        if (el.shown) return;
        el.shown = true;
        // Moved on before the element is built, because building it can run an action that ends
        // the popup.
        ++popup->next;
        if (!el.skip) showElement(popup, popup->next - 1);
        return;
    }
    comeUp(popup);
}

// Makes a tap handler that runs the records of a "releaseAction" list in order. The list is
// copied, since the handler outlives the caller's JSON; the popup is locked for the whole run, so
// its group stays valid for later records after one has closed it.
std::function<void()> RemotePopup::actionList(const std::shared_ptr<Popup>& popup, const json& list) {
    std::weak_ptr<Popup> weak = popup;
    return [this, weak, list] {
        auto p = weak.lock();
        if (!p) return;
        for (const auto& record : list) {
            runPopupAction(text(record, "action"), p->group,
                           record.is_object() ? record.value("parameter", json()) : json());
        }
    };
}

// Builds one element into the hidden group, or carries it out if it is a "web", "url" or "action".
// Called once per element by onFrame, and not for skipped ones.
void RemotePopup::showElement(const std::shared_ptr<Popup>& popup, std::size_t index) {
    const json& f = popup->elements[index].fields;
    const std::string& type = popup->elements[index].type;
    const pf::ObjectPtr& group = popup->group;
    std::weak_ptr<Popup> weak = popup;
    // The close that a tap or a finished request asks for: it brings back the hidden ads and
    // closes whatever web popup is open. Harmless to call twice, since finish ignores an ended
    // popup.
    auto close = [this, weak] {
        if (auto p = weak.lock()) finish(p, true, Web::Any);
    };
    const json release = f.is_object() ? f.value("releaseAction", json()) : json();
    // Every place and size is held to what a screen can show.
    const double W = app_.W, H = app_.H, top = app_.screen.screen.visibleTop();
    // With W = 640, an x of -5000 becomes -640, one screen to the left. Sizes are clamped from 0
    // upwards, so a negative width becomes 0.
    const double x = std::clamp(convert::memberNumber(f, "x", 0), -W, kMaxScreens * W);
    const double y = std::clamp(convert::memberNumber(f, "y", 0), top - H, top + kMaxScreens * H);
    auto width = [&](double fallback) { return std::clamp(convert::memberNumber(f, "width", fallback), 0.0, kMaxScreens * W); };
    auto height = [&](double fallback) { return std::clamp(convert::memberNumber(f, "height", fallback), 0.0, kMaxScreens * H); };

    if (type == "image") {
        std::function<void()> onTap;
        // "releaseAction" is either the string "close" or a list of actions; anything else leaves
        // the tap without effect.
        if (release == "close") onTap = close;
        else if (release.is_array()) onTap = actionList(popup, release);
        prePrepareResource3("image", text(f, "normalImage"), optionalText(f, "pushedImage"), x, y,
                            group, {}, onTap);
    } else if (type == "text") {
        pf::Display::TextOptions options;
        options.text = text(f, "str");
        options.left = x;
        options.top = y;
        if (auto family = optionalText(f, "family")) {
            options.font.face = pf::Font::Face::Named;
            options.font.name = *family;
        }
        options.fontSize = std::clamp(convert::memberNumber(f, "size", 24), kMinFontSize, kMaxFontSize);
        // Created outside the group so that it can be measured first; it is inserted only once its
        // size is accepted.
        auto t = app_.screen.newText(nullptr, options);
        // Laid out, not yet drawn: a text far larger than the screen would
        // take a picture of that size to draw.
        if (t->width() > kMaxScreens * W || t->height() > kMaxScreens * H) {
            app_.print("remote popup: element " + std::to_string(index) + " skipped: its text is too large");
            t->removeSelf();
            return;
        }
        group->insert(t);
        t->setFillColor(convert::memberNumber(f, "r", 0), convert::memberNumber(f, "g", 0), convert::memberNumber(f, "b", 0));
    } else if (type == "rect") {
        const double w = width(100), h = height(100);
        auto rect = app_.display.createRect(group, x, y, w, h);
        if (group->removed()) {
            app_.display.removeDisplayObject(rect);
            return;
        }
        rect->addEventListener("touch", Lib::returnTrueListener());
        // A second rect of the same size is laid over the first to take the closing tap. The first
        // keeps the colour and swallows whatever reaches it.
        if (release == "close") {
            rect->addEventListener("tap", Lib::returnTrueListener());
            auto cover = app_.display.createRect(group, x, y, w, h);
            cover->addEventListener("touch", Lib::returnTrueListener());
            cover->addTap([close](pf::TouchEvent&) {
                close();
                return true;
            });
        } else if (release.is_array()) {
            auto run = actionList(popup, release);
            rect->addTap([run](pf::TouchEvent&) {
                run();
                return true;
            });
        } else {
            rect->addEventListener("tap", Lib::returnTrueListener());
        }
        rect->setFillColor(convert::memberNumber(f, "r", 255), convert::memberNumber(f, "g", 255), convert::memberNumber(f, "b", 255),
                           convert::memberNumber(f, "alpha", 255));
    } else if (type == "web") {
        pf::WebBox box;
        box.left = x;
        box.top = y;
        box.width = width(W);
        box.height = height(H);
        // The id is kept so that a popup that times out can tell its own web popup from one opened
        // by someone else since.
        popup->web = app_.systemUI.showWebPopup(text(f, "url"), box);
    } else if (type == "url") {
        const std::string url = text(f, "url");
        MultipartFormData form(app_.runtime);
        if (f.contains("params") && f["params"].is_array()) {
            for (const auto& param : f["params"]) {
                if (!param.is_object()) continue;
                form.addField(text(param, "key"), param.value("value", json()));
            }
        }
        // Token and uid are added only when the address lies on the game server; otherwise they
        // are left out and the log says so. The form field "uid" is filled from the user's "id".
        const bool ownHost = onHost(url, app_.settings.apiHost);
        bool withheld = false;
        for (const char* key : {"token", "uid"}) {
            const char* from = std::string(key) == "uid" ? "id" : "token";
            const json value = app_.userInfoData.is_object() ? app_.userInfoData.value(from, json()) : json();
            if (!convert::present(value)) continue;
            if (ownHost) form.addField(key, value);
            else withheld = true;
        }
        if (withheld) app_.print("remote popup: token and uid are sent to the game server only");
        form.addField("language", app_.device.language);
        Request request;
        request.body = form.getBody();
        request.headers = form.getHeaders();
        const bool closeAtEnd = text(f, "endAction") == "close";
        // The popup's alive pointer is the owner, so finish cancels this request and stops its
        // retries. An "endAction" of "close" takes effect only after a 200 answer, as the listener
        // runs for nothing else.
        networkRequest2(url, text(f, "method", "POST"),
                        [close, closeAtEnd](const pf::HttpEvent&) {
                            if (closeAtEnd) close();
                        },
                        request, popup->alive);
    } else if (type == "action") {
        // An action is either carried out inside the call, which gives back an empty function, or
        // returned as a step to run here.
        auto result = runPopupAction(text(f, "action"), group, f.value("params", json()));
        if (result) result();
    }
    // "avatar", "ads" and "id" show nothing.
}

void RemotePopup::comeUp(const std::shared_ptr<Popup>& popup) {
    popup->up = true;
    popup->scope.removeFrameListener(popup->frame);
    pf::ObjectPtr group = popup->group;
    group->isVisible = true;
    // A copy, because removing an ad may change showing_ads while the loop is still going over it.
    const json showing = app_.ads.showing_ads;
    for (const auto& [slot, options] : showing.items()) {
        popup->remembered[slot] = options;
        app_.ads.remove(slot);
    }
    pf::TweenOptions fade;
    fade.time = kFadeInMs;
    fade.alpha = 1;
    popup->scope.to(group, fade);
    popup->scope.to(group, DisplayHelpers::popIn(group, kGrowFrom, kGrowMs));
}

// Takes a popup down for good, whether it was closed or gave up. restoreAds is true only on the
// close path; after a time-out there is nothing to restore, since ads are hidden only when a popup
// comes up.
void RemotePopup::finish(const std::shared_ptr<Popup>& popup, bool restoreAds, Web web) {
    if (popup->ended) return;
    // Set before anything is torn down, so a second close that arrives during the work below
    // returns at once.
    popup->ended = true;
    popup->scope.end();
    app_.display.removeDisplayObject(popup->group);
    // A popup that gave up closes only the web popup it opened itself.
    if (web == Web::Any || (web == Web::Own && popup->web != 0 && popup->web == app_.systemUI.webPopupId()))
        app_.systemUI.hideWebPopup();
    // Must come before the loop: gone() tests whether this pointer has expired, and until then no
    // request of the popup would be found. Requests without an owner are left running.
    popup->alive.reset();
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (it->second->gone()) {
            app_.http.cancel(it->first);
            it = inFlight_.erase(it);
        } else {
            ++it;
        }
    }
    popups_.erase(std::remove(popups_.begin(), popups_.end(), popup), popups_.end());
    if (restoreAds) {
        for (const auto& [slot, options] : popup->remembered.items()) app_.ads.show(slot, options);
    }
}

// Finds the popup by the identity of its group. Null for a group that belongs to no listed popup,
// including one already finished.
std::shared_ptr<RemotePopup::Popup> RemotePopup::owning(const pf::ObjectPtr& group) const {
    for (const auto& popup : popups_) {
        if (popup->group == group) return popup;
    }
    return nullptr;
}

// Carries out a named action from the server. Closing and opening an address happen at once and
// return an empty function; "closeWeb" and "returnTrue" return a step instead. An unknown name is
// only logged.
std::function<void()> RemotePopup::runPopupAction(const std::string& name, const pf::ObjectPtr& group,
                                                  const json& parameter) {
    if (name == "closeAll" || name == "closeGroup") {
        const bool keepWeb = name == "closeGroup";
        // A group without a popup behind it is simply removed. Neither way brings hidden ads back.
        if (auto popup = owning(group)) {
            finish(popup, false, keepWeb ? Web::Keep : Web::Any);
        } else {
            app_.display.removeDisplayObject(group);
        }
        if (!keepWeb) app_.systemUI.hideWebPopup();
        return {};
    }
    if (name == "openScheme") {
        const std::string url = text(parameter, "url");
        if (!url.empty()) app_.systemUI.openURL(url);
        return {};
    }
    if (name == "closeWeb") return [this] { app_.systemUI.hideWebPopup(); };
    if (name == "returnTrue") return [] { Lib::returnTrue(); };
    app_.print("remote popup: unsupported action", name);
    return {};
}

}  // namespace game
