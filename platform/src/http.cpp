#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <deque>
#include <mutex>

#include <curl/curl.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/runtime.h"

namespace pf {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool sameName(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// The one way this client reads an address: curl's URL parser without
// scheme guessing, so an address is taken only with a scheme of its own.
// Transfers are given the parsed handle itself (CURLOPT_CURLU), so where a
// request goes is exactly what parseUrl reports for its address.
CURLU* readUrl(const std::string& url) {
    globalInit();
    CURLU* u = curl_url();
    if (!u) return nullptr;
    if (url.find('\0') != std::string::npos || curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(u);
        return nullptr;
    }
    return u;
}

std::optional<std::string> urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

std::optional<UrlParts> parseUrl(const std::string& url) {
    CURLU* u = readUrl(url);
    if (!u) return std::nullopt;
    std::optional<UrlParts> parts;
    auto scheme = urlPart(u, CURLUPART_SCHEME);
    auto host = urlPart(u, CURLUPART_HOST);
    auto port = urlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme && host) {
        parts.emplace();
        parts->scheme = *scheme;
        for (char& c : parts->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        parts->host = *host;
        for (char& c : parts->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        parts->port = port ? std::atoi(port->c_str()) : 0;
        parts->credentials = urlPart(u, CURLUPART_USER).has_value() ||
                             urlPart(u, CURLUPART_PASSWORD).has_value() ||
                             urlPart(u, CURLUPART_OPTIONS).has_value();
    }
    curl_url_cleanup(u);
    return parts;
}

// One request in flight, from start until its listener is called or it is
// cancelled. Destroying it releases everything it holds, including a
// half-written download.
struct Transfer {
    RequestId id = 0;
    HttpListener listener;
    CURL* easy = nullptr;
    CURLU* url = nullptr;  // the parsed address the transfer goes to
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string body;  // the response body of an ordinary request

    bool isDownload = false;
    std::string target, temp;  // absolute paths of a download
    std::FILE* file = nullptr;

    CURLcode result = CURLE_OK;  // how the transfer ended
    std::string failure;  // set when the transfer could not start
    std::uint64_t maxBytes = 0;  // what may arrive at most
    std::uint64_t received = 0;
    bool tooLarge = false;  // cut off at maxBytes

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (url) curl_url_cleanup(url);
        if (headers) curl_slist_free_all(headers);
        closeFile();
        if (!temp.empty()) ::unlink(temp.c_str());
    }

    bool closeFile() {
        if (!file) return true;
        bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        // Past the limit the transfer is cut off: a short count makes curl
        // end it with a write error.
        if (n > t->maxBytes - t->received) {
            t->tooLarge = true;
            return 0;
        }
        t->received += n;
        if (t->isDownload) return std::fwrite(data, 1, n, t->file);
        t->body.append(data, n);
        return n;
    }

    // Headers have a bound of their own, so an answer of endless header
    // lines is cut off too.
    static constexpr std::uint64_t kMaxHeaderBytes = 256 * 1024;
    std::uint64_t headerBytes = 0;
    bool headersTooLarge = false;
    static size_t onHeader(char*, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (n > kMaxHeaderBytes - t->headerBytes) {
            t->headersTooLarge = true;
            return 0;
        }
        t->headerBytes += n;
        return n;
    }

    // The event for the listener; a finished download is moved to its target.
    HttpEvent finish() {
        HttpEvent event;
        event.requestId = id;
        if (isDownload) event.response = target;
        if (!failure.empty()) {
            event.isError = true;
            event.errorMessage = failure;
            return event;
        }
        if (result != CURLE_OK) {
            event.isError = true;
            if (headersTooLarge)
                event.errorMessage = "answer headers larger than " + std::to_string(kMaxHeaderBytes) + " bytes: cut off";
            else if (tooLarge || result == CURLE_FILESIZE_EXCEEDED)
                event.errorMessage = "answer larger than " + std::to_string(maxBytes) + " bytes: cut off";
            else
                event.errorMessage = error[0] ? error : curl_easy_strerror(result);
            return event;  // the destructor removes a partial download
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (isDownload) {
            if (!closeFile() || ::rename(temp.c_str(), target.c_str()) != 0) {
                event.isError = true;
                event.errorMessage = "cannot write " + target;
                return event;
            }
            temp.clear();
        } else {
            event.response = std::move(body);
        }
        event.status = static_cast<int>(status);
        return event;
    }
};

struct Http::Impl {
    Runtime& runtime;
    Folders folders;
    CURLM* multi = nullptr;
    int poller = 0;
    HttpLimits limits;
    RequestId nextId = 1;
    std::vector<std::unique_ptr<Transfer>> active;  // added to the multi handle
    std::deque<std::unique_ptr<Transfer>> ready;    // ended, listener not yet called

    Impl(Runtime& rt, const Folders& f) : runtime(rt), folders(f) {
        globalInit();
        multi = curl_multi_init();
    }

    ~Impl() {
        for (auto& t : active) curl_multi_remove_handle(multi, t->easy);
        active.clear();
        ready.clear();
        curl_multi_cleanup(multi);
    }

    RequestId start(const HttpRequest& request, std::unique_ptr<Transfer> t) {
        t->id = nextId++;
        const RequestId id = t->id;
        t->maxBytes = request.maxBytes > 0 ? request.maxBytes
                      : t->isDownload       ? limits.downloadBytes
                                            : limits.answerBytes;
        if (t->failure.empty()) t->failure = configure(*t, request, limits);
        if (!t->failure.empty() || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
            if (t->failure.empty()) t->failure = "cannot start request to " + request.url;
            ready.push_back(std::move(t));  // reported on the next turn, never from here
        } else {
            active.push_back(std::move(t));
        }
        return id;
    }

    // Sets the transfer up; the reason it cannot start, or "" when it can.
    static std::string configure(Transfer& t, const HttpRequest& request, const HttpLimits& limits) {
        t.url = readUrl(request.url);
        if (!t.url) return "cannot read the address " + request.url;
        const auto scheme = urlPart(t.url, CURLUPART_SCHEME);
        if (!scheme || (*scheme != "http" && *scheme != "https"))
            return "only http and https addresses are fetched: " + request.url;
        const std::string cannotStart = "cannot start request to " + request.url;
        t.easy = curl_easy_init();
        if (!t.easy) return cannotStart;
        CURL* e = t.easy;
        bool ok = true;
        auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
        set(curl_easy_setopt(e, CURLOPT_CURLU, t.url));
        set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
        // The same two schemes for the transfer and for any redirect it
        // might be given, whatever curl was built with.
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0
        set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
        set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
#else
        set(curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
        set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif
        // An answer that says in advance it is too large is refused at once.
        set(curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes)));
        set(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));
        set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error));
        set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData));
        set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
        set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader));
        set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
        // No transfer is pending for ever.
        const int timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : limits.timeoutMs;
        if (timeoutMs > 0) set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs)));

        const std::string method = upper(request.method.empty() ? "GET" : request.method);
        if (method == "HEAD") {
            set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
        }
        const bool sendsBody = method == "POST" || (method != "HEAD" && !request.body.empty());
        // A body makes curl send POST; any other method, or a GET that
        // carries a body, is named explicitly.
        if (method != "POST" && method != "HEAD" && (method != "GET" || sendsBody))
            set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
        if (sendsBody) {
            // Size first, so the copy takes every byte, NULs included.
            set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size())));
            set(curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.data()));
        }

        bool callerSetExpect = false;
        for (const auto& [name, value] : request.headers) {
            if (sameName(name, "Expect")) callerSetExpect = true;
            // curl drops "Name:" with nothing after it; "Name;" sends it empty.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* grown = curl_slist_append(t.headers, line.c_str());
            if (!grown) return cannotStart;
            t.headers = grown;
        }
        if (sendsBody && !callerSetExpect) {
            // curl asks larger bodies to wait for "100 Continue"; a server
            // that does not answer it stalls every such upload for a second.
            // An empty "Expect:" keeps curl from sending that header at all.
            curl_slist* grown = curl_slist_append(t.headers, "Expect:");
            if (!grown) return cannotStart;
            t.headers = grown;
        }
        if (t.headers) set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers));
        return ok ? std::string() : cannotStart;
    }

    std::size_t findActive(RequestId id) const {
        for (std::size_t i = 0; i < active.size(); ++i)
            if (active[i]->id == id) return i;
        return active.size();
    }

    bool cancel(RequestId id) {
        std::size_t i = findActive(id);
        if (i < active.size()) {
            curl_multi_remove_handle(multi, active[i]->easy);
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        auto it = std::find_if(ready.begin(), ready.end(), [id](auto& t) { return t->id == id; });
        if (it == ready.end()) return false;
        ready.erase(it);
        return true;
    }

    // Moves every ended transfer from active to ready.
    void collect() {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            const CURLcode result = msg->data.result;  // msg is invalid after removal
            curl_multi_remove_handle(multi, msg->easy_handle);
            auto it = std::find_if(active.begin(), active.end(),
                                   [raw](auto& t) { return t.get() == raw; });
            if (it == active.end()) continue;
            (*it)->result = result;
            ready.push_back(std::move(*it));
            active.erase(it);
        }
    }

    bool poll(int maxWaitMs) {
        if (active.empty() && ready.empty()) {
            // Nothing in flight: the loop still expects its pollers to do
            // its waiting, so idle here rather than make it spin.
            if (maxWaitMs > 0) curl_multi_poll(multi, nullptr, 0, maxWaitMs, nullptr);
            return false;
        }
        if (!active.empty()) {
            int running = 0;
            curl_multi_perform(multi, &running);
            collect();
            if (running > 0 && ready.empty() && maxWaitMs > 0) {
                curl_multi_poll(multi, nullptr, 0, maxWaitMs, nullptr);
                curl_multi_perform(multi, &running);
                collect();
            }
        }
        // Listeners may start or cancel requests, and may throw: each
        // transfer leaves the queue and is destroyed before its listener
        // runs, so the state stays whole whatever the listener does. A
        // listener's exception stops only that listener.
        while (!ready.empty()) {
            std::unique_ptr<Transfer> t = std::move(ready.front());
            ready.pop_front();
            HttpEvent event = t->finish();
            HttpListener listener = std::move(t->listener);
            t.reset();
            if (listener) runtime.errors().run("network completion", [&] { listener(event); });
        }
        return !active.empty() || !ready.empty();
    }
};

Http::Http(Runtime& runtime, const Folders& folders)
    : impl_(std::make_unique<Impl>(runtime, folders)) {
    Impl* impl = impl_.get();
    impl_->poller = runtime.addPoller([impl](int maxWaitMs) { return impl->poll(maxWaitMs); });
}

Http::~Http() { impl_->runtime.removePoller(impl_->poller); }

RequestId Http::request(const HttpRequest& request, HttpListener listener) {
    history_.push_back({request.url, request.method, request.body});
    auto t = std::make_unique<Transfer>();
    t->listener = std::move(listener);
    return impl_->start(request, std::move(t));
}

RequestId Http::download(const HttpRequest& request, const std::string& relative, BaseDir dir,
                         HttpListener listener) {
    history_.push_back({request.url, request.method, request.body});
    auto t = std::make_unique<Transfer>();
    t->listener = std::move(listener);
    t->isDownload = true;
    t->target = impl_->folders.resolve(relative, dir);
    // The body goes to a hidden file beside the target and replaces it only
    // when the whole answer has arrived.
    const std::size_t slash = t->target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : t->target.substr(0, slash + 1);
    std::string temp = folder + Files::temporaryName();
    t->file = std::fopen(temp.c_str(), "wbx");
    if (t->file)
        t->temp = std::move(temp);
    else
        t->failure = "cannot write " + t->target;
    return impl_->start(request, std::move(t));
}

bool Http::cancel(RequestId id) { return impl_->cancel(id); }

void Http::setLimits(const HttpLimits& limits) { impl_->limits = limits; }

const HttpLimits& Http::limits() const { return impl_->limits; }

std::size_t Http::pending() const { return impl_->active.size() + impl_->ready.size(); }

}  // namespace pf
