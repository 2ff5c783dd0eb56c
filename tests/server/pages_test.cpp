// The plain GET pages and the asset folder.
#include "server_fixture.h"

#include <filesystem>

namespace servertest {
namespace {

class Pages : public ServerFixture {
protected:
    // The secret lies one level above the asset folder, where a single ".." would reach it, and
    // the link inside the folder leads to the same file. All of it is in place before the server
    // starts.
    void SetUp() override {
        assets_ = dir_.file("assets");
        testsupport::writeFile(assets_ + "/Images/card.json", "{\"a\":1}");
        testsupport::writeFile(assets_ + "/banner.png", "\x89PNG not really");
        testsupport::writeFile(dir_.file("secret.txt"), "outside");
        std::filesystem::create_symlink(dir_.file("secret.txt"), assets_ + "/link.txt");
        // The folder is passed by value, so assets_ stays usable for tests that add files later.
        startServer(gameserver::Config::defaults(), false, assets_);
    }
    httplib::Result get(const std::string& path) { return client_->Get(path); }
    std::string assets_;
};

TEST_F(Pages, LinePageEscapesTheMessage) {
    // The message decodes to a script element, an ampersand and あ. Its parentheses arrive
    // unencoded but are expected as %28 and %29 in the link, so the link has to be encoded anew
    // from the decoded message, not copied from the query.
    auto res = get(basePath() + "line.php?line_message=%3Cscript%3Ealert(1)%3C%2Fscript%3E%20%26%20%E3%81%82");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    EXPECT_NE(res->body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; あ"), std::string::npos);
    // The LINE link carries the message percent-encoded.
    EXPECT_NE(res->body.find("line://msg/text/%3Cscript%3Ealert%281%29%3C%2Fscript%3E%20%26%20%E3%81%82"),
              std::string::npos);
}

TEST_F(Pages, SchemeAndAdPagesAreHtml) {
    for (const std::string& path : {basePath() + "scheme.php", basePath() + "ads/page/footer"}) {
        auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // test.
        EXPECT_EQ(res->body.rfind("<!DOCTYPE html>", 0), 0u);
    }
    EXPECT_NE(get(basePath() + "ads/page/charge_footer")->body.find("charge_footer"), std::string::npos);
    // The name decodes to a b tag. It must be refused as unknown, not written into a page as
    // charge_footer is.
    EXPECT_EQ(get(basePath() + "ads/page/%3Cb%3E")->status, 404);
    EXPECT_EQ(get(basePath() + "nothing.html")->status, 404);
}

TEST_F(Pages, AssetsComeFromTheFolderWithTheirContentType) {
    struct Case {
        std::string path;
        int status;
        std::string type;
    };
    // The base path already ends in a slash, so the third case really asks for a double slash. The
    // ".." cases come plain, percent-encoded and behind an existing subfolder.
    const std::vector<Case> cases = {
        {"/assets/Images/card.json", 200, "application/json"},
        {"/assets/banner.png", 200, "image/png"},
        {basePath() + "/assets/banner.png", 200, "image/png"},  // urlBase + "/assets/..."
        {"/assets/missing.png", 404, ""},
        {"/assets/../secret.txt", 404, ""},
        {"/assets/%2e%2e/secret.txt", 404, ""},
        {"/assets/Images/../../secret.txt", 404, ""},
        {"/assets/link.txt", 404, ""},  // a link leading out of the folder
        {"/assets/", 404, ""},
    };
    for (const auto& c : cases) {
        auto res = get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        }
        // Checked for each case whatever its status, since an error page could leak the file's
        // text too.
        EXPECT_EQ(res->body.find("outside"), std::string::npos) << c.path;
    }
}

TEST_F(Pages, RewardBannerIsBuiltInWhenTheFolderHasNone) {
    for (const std::string& path : {std::string("/assets/reward.png"), basePath() + "/assets/reward.png"}) {
        auto res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
        // The eight bytes every PNG file starts with.
        EXPECT_EQ(res->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // A PNG ends with the IEND chunk: its four-letter type, then a four-byte checksum. The
        // type therefore starts eight bytes before the end.
        EXPECT_EQ(res->body.substr(res->body.size() - 8, 4), "IEND");
    }
    // A reward.png in the folder wins.
    testsupport::writeFile(assets_ + "/reward.png", "from the folder");
    // The file appears after the server has already answered with the built-in banner, so the
    // choice has to be made per request and not remembered.
    EXPECT_EQ(get("/assets/reward.png")->body, "from the folder");
}

}  // namespace
}  // namespace servertest
