/*
 * Runs Lib's checkDownload against a local HTTP server and checks the picture file it leaves in
 * the temporary folder. The server counts requests by path, so a test can tell an answer from the
 * cache from a fresh download. Callbacks are counted as well: a count read straight after the call
 * shows a synchronous answer, while a downloaded one has to be waited for by running the app's
 * runtime. Each test builds its own app, and the cache starts out empty.
 */
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "game_app.h"
#include "loopback_server.h"
#include "Module/lib/Lib.h"

using pf::BaseDir;
using testsupport::LoopbackServer;
using testsupport::TestApp;

namespace {

// Serves a picture body at /ok/<anything>, 404 at /missing/<anything>, and
// counts the requests per path.
class ImageServer {
public:
    // Handlers are tried in the order they are registered, so the catch-all has to stay last or it
    // would swallow the two specific routes.
    ImageServer()
        : server_([this](httplib::Server& s) {
              s.Get(R"(/ok/.*)", [this](const httplib::Request& req, httplib::Response& res) {
                  count(req.path);
                  // The body repeats the path, so a cached file shows which request wrote it.
                  res.set_content("PICTURE:" + req.path, "image/png");
              });
              s.Get(R"(/missing/.*)", [this](const httplib::Request& req, httplib::Response& res) {
                  count(req.path);
                  res.status = 404;
                  res.set_content("not here", "text/plain");
              });
              // Counts requests outside the two known folders too, so total() of 0 really means
              // that nothing reached the server.
              s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
                  count(req.path);
                  res.set_content("OTHER", "text/plain");
              });
          }) {}

    std::string url(const std::string& path) const { return server_.base() + path; }
    // A path never requested reads as 0; the lookup adds an empty entry, which leaves total()
    // unchanged.
    int hits(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return hits_[path];
    }
    int total() {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (auto& [p, c] : hits_) n += c;
        return n;
    }

private:
    void count(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++hits_[path];
    }
    // The handlers run on the server's own threads, hence the lock. The server is declared last so
    // that it is destroyed first, while the mutex and the map its handlers use still exist.
    std::mutex mutex_;
    std::map<std::string, int> hits_;
    LoopbackServer server_;
};

// Counts callback runs. The callback holds a pointer to this object, so the object must stay in
// place until the callback can no longer run.
struct Done {
    int calls = 0;
    std::function<void()> fn() {
        return [this] { ++calls; };
    }
};

// The count is a running total for the Done, not the runs since the last wait: a reused Done needs
// calls = 2 for its second answer. More runs than asked for also pass.
bool waitDone(TestApp& t, const Done& d, int calls = 1) {
    return t->runtime.waitFor([&] { return d.calls >= calls; }, 5000);
}

}  // namespace

TEST(ImageCache, DownloadsOnceThenServesFromTheCache) {
    ImageServer server;
    TestApp t;
    Done first;
    t->lib.checkDownload(server.url("/ok/img/pic.png"), first.fn());
    EXPECT_EQ(first.calls, 0);  // not before the answer
    ASSERT_TRUE(waitDone(t, first));
    EXPECT_EQ(testsupport::readFile(t.path("pic.png", BaseDir::Temporary)), "PICTURE:/ok/img/pic.png");
    EXPECT_EQ(server.hits("/ok/img/pic.png"), 1);

    Done second;
    t->lib.checkDownload(server.url("/ok/img/pic.png"), second.fn());
    EXPECT_EQ(second.calls, 1);  // before checkDownload returned
    t->runtime.pump();
    EXPECT_EQ(server.hits("/ok/img/pic.png"), 1);
    EXPECT_EQ(t->http.pending(), 0u);
}

TEST(ImageCache, ANameOf240BytesIsDownloadedAndCached) {
    ImageServer server;
    TestApp t;
    // The extension takes 4 bytes, so 255 means 251 letters plus ".png", the longest single file
    // name common file systems accept.
    for (std::size_t length : {238u, 240u, 255u}) {
        const std::string name = std::string(length - 4, 'p') + ".png";
        Done done;
        t->lib.checkDownload(server.url("/ok/" + name), done.fn());
        ASSERT_TRUE(waitDone(t, done)) << length;
        EXPECT_EQ(testsupport::readFile(t.path(name, BaseDir::Temporary)), "PICTURE:/ok/" + name) << length;
    }
}

TEST(ImageCache, NonHttpAddressesAreNotDownloaded) {
    ImageServer server;
    TestApp t;
    // The upper-case scheme counts as non-http here: the prefix is compared with case.
    for (const std::string& url : {std::string("https://example.invalid/a.png"),
                                  std::string("local://a.png"), std::string("a.png"),
                                  std::string("HTTP://example.invalid/a.png")}) {
        Done d;
        t->lib.checkDownload(url, d.fn());
        EXPECT_EQ(d.calls, 1) << url;
    }
    EXPECT_EQ(t->http.pending(), 0u);
    EXPECT_TRUE(t->files.list("", BaseDir::Temporary).empty());
    t->lib.checkDownload("https://example.invalid/b.png");  // without onDone
}

TEST(ImageCache, A404LeavesNoFileAndIsNotRemembered) {
    ImageServer server;
    TestApp t;
    Done d;
    t->lib.checkDownload(server.url("/missing/gone.png"), d.fn());
    ASSERT_TRUE(waitDone(t, d));
    EXPECT_FALSE(t->files.exists("gone.png", BaseDir::Temporary));

    t->lib.checkDownload(server.url("/missing/gone.png"), d.fn());
    // Still 1 straight after the second call: the earlier 404 is not answered from memory, and a
    // second request goes out.
    EXPECT_EQ(d.calls, 1);
    ASSERT_TRUE(waitDone(t, d, 2));
    EXPECT_EQ(server.hits("/missing/gone.png"), 2);
}

TEST(ImageCache, TransportErrorNeverCallsOnDone) {
    TestApp t;
    Done d;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/x/none.png";
    t->lib.checkDownload(url, d.fn());
    // Waits for the request to end, not for the callback, which is expected never to come. The
    // pump after it gives a late callback its chance to run before the zero is checked.
    ASSERT_TRUE(t->runtime.waitFor([&] { return t->http.pending() == 0; }, 5000));
    t->runtime.pump();
    EXPECT_EQ(d.calls, 0);
    EXPECT_FALSE(t->files.exists("none.png", BaseDir::Temporary));
}

TEST(ImageCache, SameLastSegmentSharesOneFile) {
    ImageServer server;
    TestApp t;
    Done d;
    t->lib.checkDownload(server.url("/ok/a/same.png"), d.fn());
    ASSERT_TRUE(waitDone(t, d));
    t->lib.checkDownload(server.url("/ok/b/same.png"), d.fn());
    // Answered at once although this path was never requested: only the last segment, same.png,
    // names the file, so the first picture's content stays.
    EXPECT_EQ(d.calls, 2);
    EXPECT_EQ(server.hits("/ok/b/same.png"), 0);
    EXPECT_EQ(testsupport::readFile(t.path("same.png", BaseDir::Temporary)), "PICTURE:/ok/a/same.png");
}

TEST(ImageCache, DdsEndingIsDroppedFromTheCacheName) {
    ImageServer server;
    TestApp t;
    Done d;
    t->lib.checkDownload(server.url("/ok/tex/card.dds"), d.fn());
    ASSERT_TRUE(waitDone(t, d));
    EXPECT_TRUE(t->files.exists("card", BaseDir::Temporary));
    EXPECT_FALSE(t->files.exists("card.dds", BaseDir::Temporary));
}

TEST(ImageCache, QueryTextIsPartOfTheName) {
    ImageServer server;
    TestApp t;
    Done d;
    t->lib.checkDownload(server.url("/ok/p.png?v=2"), d.fn());
    ASSERT_TRUE(waitDone(t, d));
    EXPECT_TRUE(t->files.exists("p.png?v=2", BaseDir::Temporary));
}

TEST(ImageCache, NamesThatAreNoFileAreNeitherDownloadedNorCached) {
    ImageServer server;
    TestApp t;
    // A last segment of ".." would point above the temporary folder, so the entries of its parent
    // are counted before and after.
    const auto parent = std::filesystem::path(t.folders().folders().temporary).parent_path();
    const auto before = std::distance(std::filesystem::directory_iterator(parent),
                                      std::filesystem::directory_iterator());
    for (const char* path : {"/ok/dir/", "/ok/.", "/ok/..", "/ok/a/../..", "/"}) {
        Done d;
        t->lib.checkDownload(server.url(path), d.fn());
        EXPECT_EQ(d.calls, 1) << "'" << path << "'";  // at once, as a failed answer
    }
    t->runtime.pump();
    EXPECT_EQ(t->http.pending(), 0u);
    EXPECT_EQ(server.total(), 0);
    EXPECT_TRUE(t->files.list("", BaseDir::Temporary).empty());
    const auto after = std::distance(std::filesystem::directory_iterator(parent),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(before, after);
}

TEST(ImageCache, TwoCallsWhileAbsentEachGetTheirOnDone) {
    ImageServer server;
    TestApp t;
    Done a, b;
    t->lib.checkDownload(server.url("/ok/twice.png"), a.fn());
    t->lib.checkDownload(server.url("/ok/twice.png"), b.fn());
    // Neither file nor answer exists when the second call is made, so it sends its own request,
    // which gives 2 hits for one file.
    ASSERT_TRUE(t->runtime.waitFor([&] { return a.calls == 1 && b.calls == 1; }, 5000));
    EXPECT_EQ(server.hits("/ok/twice.png"), 2);
    EXPECT_TRUE(t->files.exists("twice.png", BaseDir::Temporary));
}
