// The /__control/ endpoints that let client tests inject faults.
#include "server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servertest {
namespace {

class Control : public ServerFixture {
protected:
    // Posts params as JSON and returns the decoded answer. It is for requests that should succeed;
    // tests of refusals use client_ directly, since any status but 200 is a failure here.
    json control(const std::string& action, const json& params = json::object()) {
        auto res = client_->Post("/__control/" + action, params.dump(), "application/json");
        if (!res) {
            // The ASSERT macros return without a value and so cannot be used in a function that
            // returns json. The failure is recorded, and an empty object lets the caller go on.
            ADD_FAILURE() << "no answer from control";
            return json::object();
        }
        EXPECT_EQ(res->status, 200) << res->body;
        return json::parse(res->body, nullptr, false);
    }
    // Returns the raw result instead of decoded JSON, so that callers can see an overridden status
    // or a broken connection.
    httplib::Result postShare(const Account& account) {
        return postRaw(basePath() + "incentive/share.php",
                       clientBody(signed_(account, {{"type", "rewarded_video-20240101120000"}})), clientContentType());
    }
};

TEST_F(Control, StatusOverrideAnswersTheGivenStatusTheGivenNumberOfTimes) {
    // The second argument switches the control endpoints on; the last test of the file leaves it
    // out and gets 404 from them.
    startServer(gameserver::Config::defaults(), true);
    Account account = registerPlayer();
    control("status", {{"path", "incentive/share.php"}, {"status", 503}, {"times", 2}});
    // Two calls use up the count of 2, so the third, below, reaches the real handler.
    for (int i = 0; i < 2; ++i) {
        auto res = postShare(account);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
    }
    // The overridden calls did nothing: the first real one still grants.
    EXPECT_EQ(decode(postShare(account))["my_item"], 1);
    // Other paths were never affected.
    EXPECT_EQ(post("item/get_item.php", signed_(account))["result"], "success");

    // Without a count the rule holds until reset; query parameters work as well.
    auto set = client_->Get("/__control/status?path=item/get_item.php&status=500");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    // Three rounds go past the count used above, to show that a rule without one does not wear
    // out.
    for (int i = 0; i < 3; ++i) {
        auto res = postRaw(basePath() + "item/get_item.php", clientBody(signed_(account)), clientContentType());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
    }
    // Only the item rule is left: the share rule was removed when its second use was spent.
    EXPECT_EQ(control("rules")["rules"].size(), 1u);
    control("reset");
    EXPECT_EQ(control("rules")["rules"].size(), 0u);
    EXPECT_EQ(post("item/get_item.php", signed_(account))["result"], "success");
}

TEST_F(Control, AddedFieldsAppearInTheAnswer) {
    startServer(gameserver::Config::defaults(), true);
    Account account = registerPlayer();
    control("fields", {{"path", "item/get_item.php"},
                       {"fields", {{"remote_popup", "http://127.0.0.1/popup"}, {"ads_type", "interstitial"}}},
                       {"times", 1}});
    json answer = post("item/get_item.php", signed_(account));
    EXPECT_EQ(answer["result"], "success");
    // deal_token comes from the real handler, so the extra fields are added to its answer and do
    // not replace it.
    EXPECT_TRUE(answer.contains("deal_token"));
    EXPECT_EQ(answer["remote_popup"], "http://127.0.0.1/popup");
    EXPECT_EQ(answer["ads_type"], "interstitial");
    // The count of 1 was spent by the call before, and this answer is free of the added field.
    EXPECT_FALSE(post("item/get_item.php", signed_(account)).contains("ads_type"));

    // "*" applies to every path, which the two calls below check with endpoints from different
    // folders. Without a count the rule still holds for the second of them.
    control("fields", {{"path", "*"}, {"fields", {{"forced_logout", true}}}});
    EXPECT_EQ(post("ads/init.php", {{"platform", "Android"}})["forced_logout"], true);
    EXPECT_EQ(post("incentive/review.php", signed_(account))["forced_logout"], true);
}

TEST_F(Control, ADelayedPathStillAnswers) {
    startServer(gameserver::Config::defaults(), true);
    // A control request that sets a rule answers with the list of rules, so it can be checked at
    // once. One millisecond keeps the test quick; what is tested is that the normal answer still
    // arrives, not how long it takes.
    json rules = control("delay", {{"path", "ads/init.php"}, {"ms", 1}, {"times", 1}});
    EXPECT_EQ(rules["rules"][0]["ms"], 1);
    EXPECT_EQ(post("ads/init.php", {{"platform", "Android"}})["ads_switch"], "banner");
    EXPECT_EQ(control("rules")["rules"].size(), 0u);
}

TEST_F(Control, ADroppedConnectionIsATransportErrorForTheClient) {
    startServer(gameserver::Config::defaults(), true);
    Account account = registerPlayer();
    control("drop", {{"path", "incentive/share.php"}, {"times", 1}});
    auto dropped = postShare(account);
    // The result is empty because no HTTP response came at all, which is different from an error
    // status.
    EXPECT_FALSE(dropped);
    // Nothing was granted, and the next attempt goes through.
    EXPECT_EQ(decode(postShare(account))["my_item"], 1);

    // A raw connection sees the server close without a single byte.
    control("drop", {{"path", "ads/init.php"}, {"times", 1}});
    // A plain socket is used because the HTTP client only reports that the request failed, not
    // whether some bytes had arrived first.
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server_->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string body = clientBody({{"platform", "Android"}});
    // The request is written out by hand, so Content-Length must equal the size of the body; with
    // a larger number the server would keep waiting for the rest.
    const std::string request = "POST " + basePath() + "ads/init.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                                clientContentType() + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    ASSERT_EQ(send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buffer[256];
    // recv gives 0 for an orderly close and -1 for a reset, and both are accepted. A positive
    // number would mean that part of an answer was sent.
    EXPECT_LE(recv(sock, buffer, sizeof(buffer), 0), 0);
    close(sock);
}

TEST_F(Control, BadControlRequestsAreRefused) {
    startServer(gameserver::Config::defaults(), true);
    // Besides missing fields and an unknown action, the list holds numbers that look harmless once
    // cut to 32 bits: 4294967297 is 2^32 + 1, and 2147483648 turns negative. Numbers given as text
    // have to meet the same limits, and " 2" is refused for its leading space, which the usual C
    // conversions would skip.
    const std::vector<std::pair<std::string, json>> bad = {
        {"status", {{"path", "x.php"}}},
        {"status", {{"status", 500}}},
        {"status", {{"path", "x.php"}, {"status", 99}}},
        {"drop", {{"path", "x.php"}, {"times", 0}}},
        {"drop", {{"path", "x.php"}, {"times", 4294967297ll}}},  // would wrap to 1
        {"drop", {{"path", "x.php"}, {"times", 2147483648ll}}},  // would wrap to "always"
        {"drop", {{"path", "x.php"}, {"times", "4294967297"}}},
        {"drop", {{"path", "x.php"}, {"times", " 2"}}},
        {"status", {{"path", "x.php"}, {"status", 4294967796ll}}},  // 2^32 + 500
        {"delay", {{"path", "x.php"}, {"ms", 4294967297ll}}},
        {"fields", {{"path", "x.php"}, {"fields", "[1]"}}},
        {"teleport", {{"path", "x.php"}}},
    };
    for (const auto& [action, params] : bad) {
        auto res = client_->Post("/__control/" + action, params.dump(), "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << action << " " << params.dump();
        EXPECT_EQ(json::parse(res->body)["result"], "failure");
    }
    // A refused request must not leave a rule behind, not even a partly filled one.
    EXPECT_EQ(control("rules")["rules"].size(), 0u);
}

TEST_F(Control, TheEndpointsDoNotExistWithoutTheFlag) {
    startServer();
    Account account = registerPlayer();
    // Each action is tried with POST and with GET, since both work when the endpoints are on.
    for (const char* action : {"status", "reset", "rules", "drop"}) {
        auto posted = client_->Post(std::string("/__control/") + action,
                                    json{{"path", "incentive/share.php"}, {"status", 503}}.dump(), "application/json");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 404) << action;
        auto got = client_->Get(std::string("/__control/") + action + "?path=incentive/share.php&status=503");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 404) << action;
    }
    // The requests above asked for status 503 on this very path. A normal grant shows that they
    // had no effect behind their 404.
    EXPECT_EQ(decode(postShare(account))["my_item"], 1);
}

}  // namespace
}  // namespace servertest
