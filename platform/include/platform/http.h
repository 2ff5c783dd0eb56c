// Asynchronous HTTP on libcurl's multi interface, driven by the runtime loop:
// completions arrive on the event thread as the runtime pumps I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace pf {

class Runtime;

struct HttpEvent {
    bool isError = false;   // true when no HTTP answer came (transport error)
    int status = -1;        // HTTP status; below 0 when no answer came
    std::string response;   // the body (for downloads: the target's path)
    std::string errorMessage;
    std::uint64_t requestId = 0;
};

using HttpListener = std::function<void(const HttpEvent&)>;

// An address as the HTTP client itself reads it (libcurl's URL parser, with
// the settings the client uses): the scheme in lower case, the host as curl
// will connect to it (IPv4 numbers normalised, IPv6 in brackets), the port
// (the scheme's default when none is given) and whether the address carries
// a user name or password. nullopt when the client would refuse it.
struct UrlParts {
    std::string scheme, host;
    int port = 0;
    bool credentials = false;
};
std::optional<UrlParts> parseUrl(const std::string& url);
using RequestId = std::uint64_t;

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 0;          // whole transfer; 0 = the client's limit
    std::uint64_t maxBytes = 0; // body or file; 0 = the client's limit for its kind
};

// What no transfer may exceed unless its request says otherwise. A transfer
// that goes past its size is cut off there and ends as a transport error
// (isError, no status); so does one that runs out of time.
struct HttpLimits {
    std::uint64_t answerBytes = 4ull << 20;     // the body of a request's answer
    std::uint64_t downloadBytes = 16ull << 20;  // the file of a download (a picture)
    int timeoutMs = 60000;                      // a whole transfer, connecting included
};

class Http {
public:
    Http(Runtime& runtime, const Folders& folders);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts a request; the listener is called once on the event thread
    // (never after cancel). Sends no headers beyond the caller's and curl's.
    // Only "http://" and "https://" addresses are fetched, redirects
    // included; any other scheme ends as a transport error whose message
    // says so, without connecting anywhere or opening any file.
    RequestId request(const HttpRequest& request, HttpListener listener);
    // Downloads the body into relative in dir. The event tells a transport
    // error (isError, status < 0, nothing written) from an HTTP status; with
    // a status other than 200 the body is still written as received.
    RequestId download(const HttpRequest& request, const std::string& relative, BaseDir dir,
                       HttpListener listener);
    bool cancel(RequestId id);
    std::size_t pending() const;

    // The limits of transfers started from now on.
    void setLimits(const HttpLimits& limits);
    const HttpLimits& limits() const;

    // Every request started, for tests that check what was sent.
    struct Record { std::string url, method; std::string body; };
    const std::vector<Record>& history() const { return history_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Record> history_;
};

}  // namespace pf
