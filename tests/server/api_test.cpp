// The game server's paths through real HTTP on loopback, with bodies laid
// out as the game client writes them.
#include "server_fixture.h"

#include "crypto_util.h"
#include "receipt.h"

#include <set>

namespace servertest {
namespace {

// Adds nothing to the fixture; it gives this suite its name. GoogleTest builds a fresh fixture
// object for each TEST_F, so a test cannot count on players or settings left by another one: each
// starts its own server and makes its own players, and most call startServer() with just the
// config keys they depend on.
class Api : public ServerFixture {};

// Registers by hand instead of through registerPlayer(), because the shape of the registration
// answer is itself under test. The uid and token found there are then used to log in twice.
TEST_F(Api, RegisterThenLoginKeepsTheTokenAndCountsLogins) {
    startServer();
    json reg = post("user/register.php", {{"app_ver", "1"}, {"platform", "Android"}, {"model", "Pixel"},
                                          {"platform_ver", "13"}, {"__device_id", "d1"}});
    EXPECT_EQ(reg["result"], "success");
    EXPECT_EQ(reg["type"], "register");
    // A reference into reg, so reg has to stay alive and unchanged while profile is read.
    const json& profile = reg["profile"];
    ASSERT_TRUE(profile["uid"].is_string());
    EXPECT_FALSE(profile["uid"].get<std::string>().empty());
    // The uid is a JSON string made of decimal digits alone: find_first_not_of returns npos when
    // no other character occurs.
    EXPECT_EQ(profile["uid"].get<std::string>().find_first_not_of("0123456789"), std::string::npos);
    // The tests that try a wrong token use 64 zeros, the same length as a real one, so there a
    // refusal has to come from the value and not from the size.
    EXPECT_EQ(profile["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(profile["item"], 0);
    // Registering counts as the first login, which is why the loop below expects 2 and then 3.
    EXPECT_EQ(profile["login_num"], 1);
    EXPECT_EQ(profile["page_interval"], 3);
    // Switches left out: any value but false would turn them on in the client.
    EXPECT_FALSE(profile.contains("is_tested"));
    EXPECT_FALSE(profile.contains("is_rewarded"));

    // Holds what a client keeps after registering; signed_ puts these two values into the later
    // calls as the uid and token fields.
    Account account{profile["uid"], profile["token"]};
    for (int expectedLogins : {2, 3}) {
        json login = post("user/init.php", signed_(account, {{"app_ver", "1"}, {"platform", "Android"},
                                                             {"model", "Pixel"}, {"platform_ver", "13"},
                                                             {"device_id", "d1"}}));
        EXPECT_EQ(login["result"], "success");
        EXPECT_EQ(login["type"], "login");
        // A login hands back the same token. If it issued a new one, the second turn of this loop,
        // which still signs with the first token, would be refused.
        EXPECT_EQ(login["profile"]["token"], account.token);
        EXPECT_EQ(login["profile"]["uid"], account.uid);
        EXPECT_EQ(login["profile"]["login_num"], expectedLogins);
    }
    // The token is stored hashed, never as sent.
    EXPECT_EQ(dbSnapshot().find(account.token), std::string::npos);

    // A second player gets another uid and token.
    Account other = registerPlayer();
    EXPECT_NE(other.uid, account.uid);
    EXPECT_NE(other.token, account.token);
}

// Checks the refusal that carries forced_logout, and that this flag stays out of other answers.
// The uids tried are one not given out, one that is no number, and 4294967297, which is 2^32 + 1
// and would turn into 1 if it were cut to 32 bits.
TEST_F(Api, ALoginTheServerCannotAcceptAsksTheClientToLogOut) {
    startServer();
    Account account = registerPlayer();
    // What a client holds after the server's database was replaced: a uid
    // the server never gave, or a token that is not that uid's.
    const std::vector<Account> dead = {
        {"999", account.token},
        {account.uid, std::string(64, '0')},
        {account.uid, ""},
        {"abc", account.token},
        {"4294967297", account.token},
    };
    // Taken after the registration, so the comparison below sees just what the refused logins did.
    const std::string before = dbSnapshot();
    for (const auto& d : dead) {
        json login = post("user/init.php", signed_(d, {{"platform", "Android"}}));
        EXPECT_EQ(login["result"], "failure") << d.uid;
        EXPECT_EQ(login["reason"], "invalid token") << d.uid;
        EXPECT_EQ(login["forced_logout"], true) << d.uid;
        EXPECT_FALSE(login.contains("profile")) << d.uid;
    }
    // A refused login must leave no trace, not even a raised login count. This has to be compared
    // before the good login further down, which does change the stored count.
    EXPECT_EQ(dbSnapshot(), before);
    // Only the login says so: other calls refuse without logging the player out,
    // and a login with the right token is not told to log out.
    json other = post("item/get_item.php", signed_(dead[0]));
    // Same bad account and same reason as the refused login, but on an ordinary call; the flag is
    // the one difference.
    EXPECT_EQ(other["reason"], "invalid token");
    EXPECT_FALSE(other.contains("forced_logout"));
    json good = post("user/init.php", signed_(account, {{"platform", "Android"}}));
    EXPECT_EQ(good["result"], "success");
    EXPECT_FALSE(good.contains("forced_logout"));
}

// Counterpart of the registration test, where the two switches are absent from the profile: here
// the config sets them, so they must appear. The start item and page interval use values other
// than the defaults 0 and 3, so an ignored config would show.
TEST_F(Api, ProfileSwitchesAndStartItemComeFromTheConfig) {
    startServer(gameserver::Config::fromJson(
        {{"is_tested", true}, {"is_rewarded", true}, {"start_item", 5}, {"page_interval", 4}}));
    json profile = post("user/register.php", {{"platform", "Android"}})["profile"];
    EXPECT_EQ(profile["is_tested"], true);
    EXPECT_EQ(profile["is_rewarded"], true);
    EXPECT_EQ(profile["item"], 5);
    EXPECT_EQ(profile["page_interval"], 4);
}

// Sends a list of signed calls with four wrong identities. The config gives tickets and a store
// key, and the deal token and receipt are real, so that a refusal points at the identity and not
// at a lack of tickets, an unknown deal or a missing key.
TEST_F(Api, SignedCallsRefuseAWrongTokenAndChangeNothing) {
    gameserver::Config config = gameserver::Config::fromJson({{"start_item", 3}, {"store_key", "k"}});
    startServer(config);
    Account account = registerPlayer();
    // Fetched before the snapshot, so whatever this call stores is already part of the state
    // compared at the end.
    json deal = post("item/get_item.php", signed_(account, {{"product_id", "2"}}));
    const std::string receipt = gameserver::signReceipt(
        {{"product_id", "pimloria.ticket10"}, {"transaction_id", "t1"}, {"platform", "Android"}}, "k");

    // The fields here leave out uid and token; signed_ adds those of each impostor in the loop. A
    // new signed call belongs in this list to be covered.
    const std::vector<std::pair<std::string, Fields>> calls = {
        {"user/init.php", {{"platform", "Android"}}},
        {"item/get_item.php", {{"product_id", "2"}}},
        {"item/consume_unmanaged.php",
         {{"product_id", "-1"}, {"transaction_id", "x"}, {"deal_token", deal["deal_token"]}}},
        {"item/consume_managed.php", {{"product_id", "2"}}},
        {"deal/restore.php", {{"transaction_id", "x"}, {"deal_token", deal["deal_token"]}}},
        {"incentive/share.php", {{"type", "rewarded_video-20240101120000"}}},
        {"incentive/reward.php", {{"product_id", "101"}}},
        {"incentive/review.php", {}},
        {"incentive/scheme.php", {{"qcode", "TESTCODE1"}}},
        {"store/list.php", {{"platform", "Android"}}},
        {"store/purchase.php", {{"receipt", receipt}, {"platform", "Android"}}},
        {"ads/get_popup.php", {{"id", "1"}}},
    };
    const std::string before = dbSnapshot();
    const std::vector<Account> impostors = {
        {account.uid, std::string(64, '0')},  // wrong token
        {account.uid, ""},                    // empty token
        {"999", account.token},               // someone else's uid
        {"abc", account.token},               // not a number
    };
    // Twelve calls times four identities make 48 requests. The reason must be the same for all of
    // them, so the token check has to win over anything a call could say about its own fields.
    for (const auto& [path, fields] : calls) {
        for (const auto& impostor : impostors) {
            json answer = post(path, signed_(impostor, fields));
            EXPECT_EQ(answer["result"], "failure") << path;
            EXPECT_EQ(answer["reason"], "invalid token") << path << " uid " << impostor.uid;
        }
    }
    EXPECT_EQ(dbSnapshot(), before);
}

// Each case leaves out one needed field and the reason must name that field. The calls that need
// an account are otherwise signed correctly, and the deal token is a real one, so nothing else
// stands in the way.
TEST_F(Api, AMissingFieldIsNamedAndChangesNothing) {
    gameserver::Config config = gameserver::Config::fromJson({{"start_item", 3}, {"store_key", "k"}});
    startServer(config);
    Account account = registerPlayer();
    // Asked for before the snapshot, since the cases need a valid deal and this call must not
    // count as a change made by them.
    const std::string dealToken = post("item/get_item.php", signed_(account))["deal_token"];
    const std::string before = dbSnapshot();
    struct Case {
        std::string path;
        Fields fields;
        std::string missing;
    };
    // The spend call appears three times, each time without another of its three fields. The last
    // case is sent without uid and token: that call is not signed, and the answer must name type
    // and not token.
    const std::vector<Case> cases = {
        {"user/init.php", {{"uid", account.uid}}, "token"},
        {"user/init.php", {{"token", account.token}}, "uid"},
        {"item/consume_unmanaged.php", signed_(account, {{"transaction_id", "t"}, {"deal_token", dealToken}}),
         "product_id"},
        {"item/consume_unmanaged.php", signed_(account, {{"product_id", "-1"}, {"deal_token", dealToken}}),
         "transaction_id"},
        {"item/consume_unmanaged.php", signed_(account, {{"product_id", "-1"}, {"transaction_id", "t"}}),
         "deal_token"},
        {"deal/restore.php", signed_(account, {{"deal_token", dealToken}}), "transaction_id"},
        {"deal/restore.php", signed_(account, {{"transaction_id", "t"}}), "deal_token"},
        {"item/consume_managed.php", signed_(account), "product_id"},
        {"incentive/share.php", signed_(account), "type"},
        {"incentive/reward.php", signed_(account), "product_id"},
        {"store/purchase.php", signed_(account, {{"platform", "Android"}}), "receipt"},
        {"ads/get.php", {{"platform", "Android"}}, "type"},
    };
    for (const auto& c : cases) {
        json answer = post(c.path, c.fields);
        EXPECT_EQ(answer["result"], "failure") << c.path;
        EXPECT_EQ(answer["reason"], "missing field: " + c.missing) << c.path;
    }
    EXPECT_EQ(dbSnapshot(), before);
}

// Sends bodies that cannot be read as the client's form, or that are too big. They are built by
// hand and sent with postRaw, because the damage lies in the bytes and the content type, not in
// the fields.
TEST_F(Api, DamagedBodiesGetAClearFailureAndChangeNothing) {
    startServer();
    Account account = registerPlayer();
    // One intact body serves as the source of the damaged ones and is sent unchanged at the end,
    // which shows that the damage alone caused the refusals.
    const std::string good = clientBody(signed_(account, {{"type", "rewarded_video-20240101120000"}}));
    const std::string path = basePath() + "incentive/share.php";
    const std::string before = dbSnapshot();
    struct Case {
        const char* what;
        std::string body;
        std::string contentType;
        const char* reason;
    };
    // The second case cuts at the last line break followed by two dashes, so the parts stay whole
    // and just the closing delimiter is gone. The third keeps the bytes but announces another
    // boundary. The last holds 1100 * 1024 = 1126400 bytes in one field, above the 1048576 of 1
    // MiB, and has a reason of its own.
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() - 20), clientContentType(), "malformed body"},
        {"no closing delimiter", good.substr(0, good.rfind("\r\n--")), clientContentType(), "malformed body"},
        {"other boundary", good, "multipart/form-data; boundary=somethingelse", "malformed body"},
        {"not multipart", "token=" + account.token + "&uid=" + account.uid, "application/x-www-form-urlencoded",
         "malformed body"},
        {"empty", "", clientContentType(), "malformed body"},
        {"over 1 MiB", clientBody(signed_(account, {{"type", std::string(1100 * 1024, 'x')}})),
         clientContentType(), "body too large"},
    };
    for (const auto& c : cases) {
        json answer = decode(postRaw(path, c.body, c.contentType));
        EXPECT_EQ(answer["result"], "failure") << c.what;
        EXPECT_EQ(answer["reason"], c.reason) << c.what;
    }
    EXPECT_EQ(dbSnapshot(), before);
    // The connection and the server are still fine.
    EXPECT_EQ(decode(postRaw(path, good, clientContentType()))["my_item"], 1);
}

// The four paths are an unknown name under the base path, a name outside it, one that climbs out
// with two dots, and the bare base path. The climbing one ends like the registration call and must
// not reach it.
TEST_F(Api, UnknownPathsAreRefusedWith200) {
    startServer();
    for (const std::string& path : {basePath() + "user/nothing.php", std::string("/elsewhere.php"),
                                    basePath() + "../user/register.php", basePath()}) {
        json answer = decode(postRaw(path, clientBody({{"a", "1"}}), clientContentType()));
        EXPECT_EQ(answer["result"], "failure") << path;
        EXPECT_EQ(answer["reason"], "unknown path") << path;
    }
}

// Follows three tickets through the two ways of spending. Consuming takes the balance from 3 to 2
// and then to 1, and a restore takes the last one to 0; the refused calls in between must not move
// it. The steps build on each other, so their order matters.
TEST_F(Api, ADealSpendsOneTicketOnceAndRestoresSettleIt) {
    startServer(gameserver::Config::fromJson({{"start_item", 3}}));
    Account account = registerPlayer();

    json init = post("item/get_item.php", signed_(account, {{"product_id", "2"}}));
    EXPECT_EQ(init["result"], "success");
    EXPECT_EQ(init["my_item"], 3);
    EXPECT_EQ(init["consume_count"], 0);
    const std::string deal = init["deal_token"];
    // At least 16 characters, letters and digits alone. The exact length is left open, so the
    // server may use longer tokens.
    EXPECT_GE(deal.size(), 16u);
    EXPECT_EQ(deal.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);

    Fields spend = signed_(account, {{"product_id", "-1"}, {"transaction_id", "tx-1"}, {"deal_token", deal}});
    json spent = post("item/consume_unmanaged.php", spend);
    EXPECT_EQ(spent["result"], "success");
    EXPECT_EQ(spent["my_item"], 2);
    // A successful spend hands out the token for the next one, so a client can go on spending
    // without asking item/get_item.php again.
    const std::string next = spent["next_deal_token"];
    EXPECT_NE(next, deal);

    // A replay, as after a lost answer, spends nothing; so does the same deal with another id.
    for (const char* tx : {"tx-1", "tx-2"}) {
        // Both transaction ids get the same answer, so it is the deal token that marks a spend as
        // done. The balance in the answer stays 2, which lets a client that lost the first answer
        // catch up.
        json replay = post("item/consume_unmanaged.php",
                           signed_(account, {{"product_id", "-1"}, {"transaction_id", tx}, {"deal_token", deal}}));
        EXPECT_EQ(replay["result"], "failure");
        EXPECT_EQ(replay["reason"], "Fatal error already purchased");
        EXPECT_EQ(replay["my_item"], 2);
    }
    // A token this player was never given.
    json unknown = post("item/consume_unmanaged.php",
                        signed_(account, {{"product_id", "-1"}, {"transaction_id", "tx-3"}, {"deal_token", "nope"}}));
    EXPECT_EQ(unknown["reason"], "invalid deal token");
    // Another player cannot spend this player's deal.
    Account other = registerPlayer();
    // Uses the token that is still unspent. With a spent one the refusal could be put down to its
    // state; here it can only come from the deal belonging to someone else.
    json foreign = post("item/consume_unmanaged.php",
                        signed_(other, {{"product_id", "-1"}, {"transaction_id", "tx-4"}, {"deal_token", next}}));
    EXPECT_EQ(foreign["reason"], "invalid deal token");

    // The next deal token spends the next ticket; consume_count follows.
    json second = post("item/consume_unmanaged.php",
                       signed_(account, {{"product_id", "-1"}, {"transaction_id", "tx-5"}, {"deal_token", next}}));
    // The same token works for its owner, so the other player's attempt did not use it up: 2 goes
    // down to 1.
    EXPECT_EQ(second["my_item"], 1);
    // Two successful spends, tx-1 and tx-5. The two replays, the unknown token and the foreign
    // attempt are not counted.
    EXPECT_EQ(post("item/get_item.php", signed_(account))["consume_count"], 2);

    // A deal whose answer the client never saw: restore spends it once.
    const std::string lost = post("item/get_item.php", signed_(account))["deal_token"];
    Fields restore = signed_(account, {{"transaction_id", "tx-6"}, {"deal_token", lost}});
    // Restoring an open deal spends it, here the last ticket, from 1 to 0. The answer repeats the
    // deal token, so the client can tell which deal was settled.
    json first = post("deal/restore.php", restore);
    EXPECT_EQ(first["deletable"], true);
    EXPECT_EQ(first["deal_token"], lost);
    EXPECT_EQ(first["my_item"], 0);
    // The same request again must give the same answer and not an error, because a client that
    // missed the first answer will send it once more.
    json again = post("deal/restore.php", restore);
    EXPECT_EQ(again["deletable"], true);
    EXPECT_EQ(again["deal_token"], lost);
    EXPECT_EQ(again["my_item"], 0);
    // A restored deal cannot be consumed afterwards either.
    EXPECT_EQ(post("item/consume_unmanaged.php",
                   signed_(account, {{"product_id", "-1"}, {"transaction_id", "tx-6"}, {"deal_token", lost}}))["reason"],
              "Fatal error already purchased");
    // Restoring an already consumed deal, or one never given, spends nothing and lets the file go.
    for (const std::string& token : {deal, std::string("never-given")}) {
        // Both tokens get a success-like answer with deletable set: one was consumed as tx-1, the
        // other is unknown. Consuming an unknown token is a failure, restoring it is not.
        json settled = post("deal/restore.php", signed_(account, {{"transaction_id", "tx-1"}, {"deal_token", token}}));
        EXPECT_EQ(settled["deletable"], true) << token;
        EXPECT_EQ(settled["deal_token"], token);
    }
    // Two consumes and one restore make 3. Were the repeated or pointless restores counted, this
    // would be higher.
    EXPECT_EQ(post("item/get_item.php", signed_(account))["consume_count"], 3);
}

// A spend refused for lack of tickets leaves its deal open, so the same token can be used later.
// The server runs with the default config, where a player starts with no tickets.
TEST_F(Api, AfterARefusalTheSameDealTokenSpendsOnceATicketComes) {
    startServer();
    Account account = registerPlayer();
    const std::string deal = post("item/get_item.php", signed_(account))["deal_token"];
    Fields spend = signed_(account, {{"product_id", "-1"}, {"transaction_id", "t1"}, {"deal_token", deal}});
    json refused = post("item/consume_unmanaged.php", spend);
    EXPECT_EQ(refused["result"], "failure");
    EXPECT_EQ(refused["reason"], "Fatal error item is not enough");
    EXPECT_EQ(refused["my_item"], 0);

    // The client keeps the same deal token; with a ticket it goes through.
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "rewarded_video-20240101000000"}}))["my_item"], 1);
    // A new transaction id with the old deal token: the refused attempt did not tie the deal to
    // t1. The one ticket just earned is spent, from 1 back to 0.
    Fields retry = signed_(account, {{"product_id", "-1"}, {"transaction_id", "t2"}, {"deal_token", deal}});
    json spent = post("item/consume_unmanaged.php", retry);
    EXPECT_EQ(spent["result"], "success");
    EXPECT_EQ(spent["my_item"], 0);

    // The deal is already spent here, yet the reason is about the product. So the product id is
    // checked before the state of the deal, or the answer would be the one for an already
    // purchased deal.
    EXPECT_EQ(post("item/consume_unmanaged.php",
                   signed_(account, {{"product_id", "3"}, {"transaction_id", "t3"}, {"deal_token", deal}}))["reason"],
              "invalid product_id");
}

// The opposite of the retry in the test before. There the client consumes again and the deal goes
// through; here a restore follows the refusal, and it must close the deal without taking a ticket.
// The server therefore has to tell a deal that was refused from one it has heard nothing about,
// which a restore does spend.
TEST_F(Api, ARefusedSpendIsNeverTakenByALaterRestore) {
    startServer();
    Account account = registerPlayer();
    const std::string deal = post("item/get_item.php", signed_(account))["deal_token"];
    json refused = post("item/consume_unmanaged.php",
                        signed_(account, {{"product_id", "-1"}, {"transaction_id", "t1"}, {"deal_token", deal}}));
    EXPECT_EQ(refused["reason"], "Fatal error item is not enough");

    // A ticket earned afterwards, then the start that sends the deal file left by the refusal.
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "rewarded_video-20240101000000"}}))["my_item"], 1);
    // Carries the transaction id of the refused spend, as a client would send it for that attempt.
    Fields restore = signed_(account, {{"transaction_id", "t1"}, {"deal_token", deal}});
    // The first turn settles the deal and the second repeats the request. Both must leave the
    // ticket in place, so a repeat cannot fall back to spending it.
    for (int n = 0; n < 2; ++n) {
        json settled = post("deal/restore.php", restore);
        EXPECT_EQ(settled["result"], "success");
        EXPECT_EQ(settled["deletable"], true);
        EXPECT_EQ(settled["deal_token"], deal);
        EXPECT_EQ(settled["my_item"], 1) << "the refused deal took the ticket earned later";
    }
    json state = post("item/get_item.php", signed_(account));
    EXPECT_EQ(state["my_item"], 1);
    // The settled deal does not count as a spend, unlike the restored one in the earlier test.
    EXPECT_EQ(state["consume_count"], 0);
    // Closed for good: it cannot be spent after the restore either.
    EXPECT_EQ(post("item/consume_unmanaged.php",
                   signed_(account, {{"product_id", "-1"}, {"transaction_id", "t2"}, {"deal_token", deal}}))["reason"],
              "Fatal error already purchased");
    // With one ticket in hand the last spend could not have failed for lack of tickets, so the
    // refusal came from the closed deal; the ticket is still there.
    EXPECT_EQ(post("item/get_item.php", signed_(account))["my_item"], 1);
}

// The balance shows which codes paid: 3 for the first code, still 3 after its repeat, then 5 with
// the second code worth 2. The repeat is a failure, whereas a repeated incentive counts as a
// success without a grant.
TEST_F(Api, BonusCodesPayOncePerPlayer) {
    startServer(gameserver::Config::fromJson({{"bonus_codes", {{"abcd1234", 2}, {"TESTCODE1", 3}}}}));
    Account account = registerPlayer();
    json first = post("incentive/scheme.php", signed_(account, {{"qcode", "TESTCODE1"}}));
    EXPECT_EQ(first["result"], "success");
    EXPECT_EQ(first["my_item"], 3);
    json second = post("incentive/scheme.php", signed_(account, {{"qcode", "TESTCODE1"}}));
    EXPECT_EQ(second["result"], "failure");
    EXPECT_EQ(second["reason"], "already published");
    EXPECT_EQ(second["my_item"], 3);
    EXPECT_EQ(post("incentive/scheme.php", signed_(account, {{"qcode", "abcd1234"}}))["my_item"], 5);

    // An unknown code, the right code in the wrong case, and no code at all. The last one is
    // answered as an invalid code too, not as a missing field as in other calls.
    for (const Fields& extra : {Fields{{"qcode", "NOPE"}}, Fields{{"qcode", "testcode1"}}, Fields{}}) {
        json bad = post("incentive/scheme.php", signed_(account, extra));
        EXPECT_EQ(bad["result"], "failure");
        EXPECT_EQ(bad["reason"], "invalid code");
        EXPECT_EQ(bad["my_item"], 5);
    }
    // Another player may use the same code.
    EXPECT_EQ(post("incentive/scheme.php", signed_(registerPlayer(), {{"qcode", "TESTCODE1"}}))["my_item"], 3);
}

// Runs the steps in order against one player, so expectedItem is a running total and a step cannot
// be moved or removed without changing those after it. With the config's 2 for a reward and 4 for
// a review, the totals are 1, 1, 2, 3, 5, 5, 9, 9.
TEST_F(Api, IncentivesGrantOnceEach) {
    startServer(gameserver::Config::fromJson({{"reward_grant", 2}, {"review_grant", 4}}));
    Account account = registerPlayer();
    struct Step {
        std::string path;
        Fields fields;
        int expectedItem;
        bool granted;
    };
    // Shares are told apart by the whole type text: another second makes a new share, and so does
    // another name with the same digits. The reward is remembered by its product and the review
    // has no fields, so each pays one time here.
    const std::vector<Step> steps = {
        {"incentive/share.php", {{"type", "rewarded_video-20240101120000"}}, 1, true},
        {"incentive/share.php", {{"type", "rewarded_video-20240101120000"}}, 1, false},
        {"incentive/share.php", {{"type", "rewarded_video-20240101120001"}}, 2, true},
        {"incentive/share.php", {{"type", "roulette-20240101120001"}}, 3, true},
        {"incentive/reward.php", {{"product_id", "101"}}, 5, true},
        {"incentive/reward.php", {{"product_id", "101"}}, 5, false},
        {"incentive/review.php", {}, 9, true},
        {"incentive/review.php", {}, 9, false},
    };
    for (const auto& step : steps) {
        json answer = post(step.path, signed_(account, step.fields));
        // A repeat is still a success, with granted false and the balance unchanged, so a client
        // that resends after a lost answer sees no error.
        EXPECT_EQ(answer["result"], "success") << step.path;
        EXPECT_EQ(answer["my_item"], step.expectedItem) << step.path;
        EXPECT_EQ(answer["granted"], step.granted) << step.path;
    }
}

// A share type is accepted as a configured name, a dash and exactly 14 digits. The three good
// calls come first: they show what the default config allows and bring the balance to 3, which the
// refused calls must then report unchanged.
TEST_F(Api, IncentivesGrantOnlyTheShareTypesAndRewardProductsTheConfigNames) {
    startServer();
    Account account = registerPlayer();
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "rewarded_video-20240101120000"}}))["my_item"], 1);
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "roulette-20240101120000"}}))["my_item"], 2);
    EXPECT_EQ(post("incentive/reward.php", signed_(account, {{"product_id", "101"}}))["my_item"], 3);

    const std::string before = dbSnapshot();
    struct Case {
        std::string path;
        Fields fields;
        std::string reason;
    };
    // The near misses are no suffix, 4 digits, 13 digits and a letter, 15 digits, and a capital in
    // the name. The long one adds 900 * 1024 = 921600 bytes, which stays below the 1 MiB body
    // limit, so it reaches the type check instead of being refused for its size.
    const std::vector<Case> cases = {
        {"incentive/share.php", {{"type", "made-up-1"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "rewarded_video"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "rewarded_video-2024"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "rewarded_video-2024010112000x"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "rewarded_video-202401011200000"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "Roulette-20240101120000"}}, "unknown share type"},
        {"incentive/share.php", {{"type", "rewarded_video-20240101120000" + std::string(900 * 1024, 'x')}},
         "unknown share type"},
        {"incentive/reward.php", {{"product_id", "102"}}, "unknown reward product"},
        {"incentive/reward.php", {{"product_id", "4294967397"}}, "unknown reward product"},  // 2^32 + 101
        {"incentive/reward.php", {{"product_id", "abc"}}, "unknown reward product"},
        {"incentive/reward.php", {{"product_id", ""}}, "unknown reward product"},
    };
    for (const auto& c : cases) {
        json answer = post(c.path, signed_(account, c.fields));
        // The label is cut to 40 characters because one value is about 900 KiB long and would
        // flood a failure message. It reads the first field, so a case needs at least one.
        const std::string what = c.path + " " + c.fields[0].second.substr(0, 40);
        EXPECT_EQ(answer["result"], "failure") << what;
        EXPECT_EQ(answer["reason"], c.reason) << what;
        EXPECT_EQ(answer["my_item"], 3) << what;
    }
    EXPECT_EQ(dbSnapshot(), before);
}

// Sends values far larger than needed through registration, login and push setup. These calls must
// cut what they store, while an overlong transaction id is refused outright instead of being cut.
TEST_F(Api, WhatAPlayerSendsIsStoredWithinBoundedSizes) {
    startServer(gameserver::Config::fromJson({{"start_item", 1}}));
    // 204800 bytes. Registration sends four of these, 819200 bytes in all, which still fits under
    // the 1 MiB body limit; more of them would test that limit instead.
    const std::string huge(200 * 1024, 'x');
    std::string wide;
    while (wide.size() < 300) wide += "ピ";  // three bytes each: cut at a character boundary
    json reg = post("user/register.php", {{"app_ver", huge}, {"platform", huge}, {"model", wide},
                                          {"platform_ver", huge}, {"__device_id", huge}});
    Account account{reg["profile"]["uid"], reg["profile"]["token"]};
    post("user/init.php", signed_(account, {{"app_ver", huge}, {"model", wide}, {"device_id", huge}}));
    post("notification/init.php", {{"platform", huge}, {"language", huge}, {"app_ver", huge}});
    const std::string deal = post("item/get_item.php", signed_(account))["deal_token"];
    // One 129-character id is tried on both calls that store a transaction id. It has to be
    // refused before the deal is touched, because the spend at the end uses the same deal token.
    for (const char* path : {"item/consume_unmanaged.php", "deal/restore.php"}) {
        json answer = post(path, signed_(account, {{"product_id", "-1"}, {"transaction_id", std::string(129, 'a')},
                                                   {"deal_token", deal}}));
        EXPECT_EQ(answer["reason"], "invalid transaction_id") << path;
    }
    const std::string snapshot = dbSnapshot();
    // A single uncut value would add 204800 bytes, so staying below 8000 shows that all of them
    // were shortened.
    EXPECT_LT(snapshot.size(), 8000u);
    // The first 255 bytes, 85 whole characters of three bytes, are stored; one character more, 258
    // bytes, is not. Together the two checks place the cut between them, without splitting a
    // character.
    EXPECT_NE(snapshot.find(wide.substr(0, 255)), std::string::npos);
    EXPECT_EQ(snapshot.find(wide.substr(0, 258)), std::string::npos);
    // The deal is still whole: a normal spend goes through.
    EXPECT_EQ(post("item/consume_unmanaged.php",
                   signed_(account, {{"product_id", "-1"}, {"transaction_id", std::string(64, 'a')},
                                     {"deal_token", deal}}))["result"],
              "success");
}

// The configured names replace the defaults instead of adding to them: the new share type and
// product 7 pay, while the default type and product 101 become unknown.
TEST_F(Api, TheConfigChoosesTheShareTypesAndTheRewardProduct) {
    startServer(gameserver::Config::fromJson(
        {{"share_grant_types", {"ticket"}}, {"reward_offer", {{"name", "offer"}, {"product_id", 7}}}}));
    Account account = registerPlayer();
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "ticket-20240101120000"}}))["my_item"], 1);
    EXPECT_EQ(post("incentive/share.php", signed_(account, {{"type", "rewarded_video-20240101120000"}}))["reason"],
              "unknown share type");
    EXPECT_EQ(post("incentive/reward.php", signed_(account, {{"product_id", "7"}}))["my_item"], 2);
    EXPECT_EQ(post("incentive/reward.php", signed_(account, {{"product_id", "101"}}))["reason"],
              "unknown reward product");

    // Without a reward offer there is no reward product at all.
    server_->stop();
    // An explicit null takes the offer away, whereas leaving the key out keeps the default product
    // 101. The account made before the restart still works, as the answer is about the product and
    // not about the token.
    startServer(gameserver::Config::fromJson({{"reward_offer", nullptr}}));
    EXPECT_EQ(post("incentive/reward.php", signed_(account, {{"product_id", "101"}}))["reason"],
              "unknown reward product");
}

// Product ids must be read as exact whole numbers. A value that wraps or is read leniently would
// land on a real product, so each input is chosen to come near one.
TEST_F(Api, NumbersOutOfRangeNeverAliasAnotherProduct) {
    startServer(gameserver::Config::fromJson({{"store_key", "k"}}));
    Account account = registerPlayer();
    // The first three are 2^32 + 2, 2 - 2^32 and 2^64 + 2, which all become 2 when cut to 32 bits.
    // The others are forms that a forgiving number parser could also read as 2.
    for (const char* id : {"4294967298", "-4294967294", "18446744073709551618", "2.0", "+2", " 2"}) {
        json managed = post("item/consume_managed.php", signed_(account, {{"product_id", id}}));
        EXPECT_EQ(managed["result"], "failure") << id;
        EXPECT_EQ(managed["reason"], "unknown product") << id;
        EXPECT_FALSE(managed.contains("item_id")) << id;
    }
    // The plain text form is accepted, so the refusals above are due to how the number was written
    // and not to product 2 being missing.
    EXPECT_EQ(post("item/consume_managed.php", signed_(account, {{"product_id", "2"}}))["item_id"], 2);

    // A signed receipt for product 2^32 + 1, as a number and as a text, is not product 1.
    const std::string before = dbSnapshot();
    // Gives each receipt its own transaction id, big-0 to big-3, so none can be refused as a
    // repeat of another.
    int n = 0;
    // The third value is 2^64 - 1, which reads as -1 when taken as a signed 64-bit number; the
    // last is -1 itself. The receipts are signed with the right key, so the product check is what
    // must stop them.
    for (const json& productId : {json(4294967297ll), json("4294967297"), json(18446744073709551615ull), json(-1)}) {
        const std::string receipt = gameserver::signReceipt(
            {{"product_id", productId}, {"transaction_id", "big-" + std::to_string(n++)}, {"platform", "Android"}}, "k");
        json answer = post("store/purchase.php", signed_(account, {{"receipt", receipt}, {"platform", "Android"}}));
        EXPECT_EQ(answer["result"], "failure") << productId.dump();
        EXPECT_EQ(answer["reason"], "unknown product") << productId.dump();
        EXPECT_EQ(answer["item"], 0) << productId.dump();
    }
    EXPECT_EQ(dbSnapshot(), before);
}

// Follows one receipt through a grant, a repeat and use by another player, in the plain form and
// in both platform wrappings. The transaction id inside the signed payload decides whether it was
// granted before, not the outer form.
TEST_F(Api, ReceiptsAreVerifiedAndGrantedOncePerTransaction) {
    startServer(gameserver::Config::fromJson({{"store_key", "secret-key"}}));
    Account account = registerPlayer();
    const json payload = {{"product_id", "pimloria.ticket10"}, {"transaction_id", "GPA.1"}, {"platform", "Android"}};
    const std::string receipt = gameserver::signReceipt(payload, "secret-key");

    json first = post("store/purchase.php", signed_(account, {{"receipt", receipt}, {"platform", "Android"}}));
    EXPECT_EQ(first["result"], "success");
    EXPECT_EQ(first["item"], 10);
    // The receipt names the product by its store id, while the answer gives the server's own
    // number for it.
    EXPECT_EQ(first["product_id"], 1);
    // The same receipt again (a leftover receipt file), in the client's Android wrapping.
    const std::string android = json{{"receipt", receipt}, {"identifier", "GPA.1"}, {"signature", "sig"}}.dump();
    // Recognised as GPA.1 although the text sent is different, so the balance stays at 10 and does
    // not become 20.
    json replay = post("store/purchase.php", signed_(account, {{"receipt", android}, {"platform", "Android"}}));
    EXPECT_EQ(replay["result"], "success");
    EXPECT_EQ(replay["item"], 10);
    EXPECT_EQ(replay["product_id"], 1);

    // The iOS wrapping of another transaction, for an item worth no tickets.
    const std::string itemReceipt = gameserver::signReceipt(
        {{"product_id", "pimloria.exp2"}, {"transaction_id", "ios-7"}, {"platform", "iPhone OS"}}, "secret-key");
    // This wrapping carries the receipt base64-encoded, unlike the Android one, which holds it as
    // it is.
    const std::string ios = json{{"receipt-data", gameserver::crypto::base64Encode(itemReceipt)}}.dump();
    json item = post("store/purchase.php", signed_(account, {{"receipt", ios}, {"platform", "iPhone OS"}}));
    EXPECT_EQ(item["result"], "success");
    EXPECT_EQ(item["product_id"], 2);
    EXPECT_EQ(item["item"], 10);

    // Taken after both purchases and before the second player registers, so it covers the refused
    // receipts alone.
    const std::string before = dbSnapshot();
    // Keeps the receipt up to and including its first dot and puts 64 letters in place of what
    // follows: the payload is untouched and just the signature is wrong.
    const std::string forged = receipt.substr(0, receipt.find('.') + 1) + std::string(64, 'a');
    const std::string otherKey = gameserver::signReceipt(payload, "another-key");
    for (const std::string& bad : {forged, otherKey, std::string("not a receipt"), std::string("{\"x\":1}")}) {
        json refused = post("store/purchase.php", signed_(account, {{"receipt", bad}, {"platform", "Android"}}));
        EXPECT_EQ(refused["result"], "failure") << bad;
        EXPECT_EQ(refused["reason"], "invalid receipt") << bad;
    }
    const std::string unknownProduct = gameserver::signReceipt(
        {{"product_id", "no.such"}, {"transaction_id", "GPA.9"}, {"platform", "Android"}}, "secret-key");
    EXPECT_EQ(post("store/purchase.php", signed_(account, {{"receipt", unknownProduct}}))["reason"], "unknown product");
    EXPECT_EQ(dbSnapshot(), before);

    // Someone else's transaction is not granted to this player.
    Account other = registerPlayer();
    json foreign = post("store/purchase.php", signed_(other, {{"receipt", receipt}}));
    EXPECT_EQ(foreign["reason"], "already purchased");
    EXPECT_EQ(foreign["item"], 0);
    // Two entries for three successful calls: GPA.1 and ios-7. The repeat added none, and the
    // refused receipts were not recorded.
    EXPECT_EQ(post("store/list.php", signed_(account))["bought"].size(), 2u);
    EXPECT_EQ(post("store/list.php", signed_(other))["bought"].size(), 0u);
}

// Separates receipts a client may delete from one it must keep. A receipt already granted stays a
// success across restarts and config changes; one that cannot become good is a failure marked
// deletable; one refused because the server lacks a key is not marked.
TEST_F(Api, AGrantedReceiptStaysSuccessAndOneThatCanNeverBeGrantedIsDeletable) {
    startServer(gameserver::Config::fromJson({{"store_key", "k"}}));
    Account account = registerPlayer();
    const std::string receipt = gameserver::signReceipt(
        {{"product_id", "pimloria.ticket10"}, {"transaction_id", "GPA.5"}, {"platform", "Android"}}, "k");
    Fields purchase = signed_(account, {{"receipt", receipt}, {"platform", "Android"}});
    json first = post("store/purchase.php", purchase);
    EXPECT_EQ(first["result"], "success");
    EXPECT_EQ(first["granted"], true);
    EXPECT_EQ(first["item"], 10);

    // Sent again, even after the product left the shop: success, nothing more granted.
    for (const char* products : {"", R"([{"id": 2, "store_id": "pimloria.exp2"}])"}) {
        server_->stop();
        json config = {{"store_key", "k"}};
        if (*products) config["products"] = json::parse(products);
        startServer(gameserver::Config::fromJson(config));
        json again = post("store/purchase.php", purchase);
        EXPECT_EQ(again["result"], "success") << products;
        EXPECT_EQ(again["granted"], false) << products;
        // The number 1 is still given once the product has left the list, so it must come from the
        // recorded grant and not from a lookup in the current products.
        EXPECT_EQ(again["product_id"], 1) << products;
        EXPECT_EQ(again["item"], 10) << products;
    }
    EXPECT_EQ(post("store/list.php", signed_(account))["bought"].size(), 1u);

    // Receipts that no later try can make good.
    Account other = registerPlayer();
    const std::string forged = receipt.substr(0, receipt.find('.') + 1) + std::string(64, 'a');
    const std::string unknown = gameserver::signReceipt(
        {{"product_id", "no.such"}, {"transaction_id", "GPA.6"}, {"platform", "Android"}}, "k");
    const std::string noTransaction = gameserver::signReceipt({{"product_id", "pimloria.exp2"}}, "k");
    struct Case {
        const char* what;
        Account who;
        std::string receipt;
        std::string reason;
    };
    // The server still runs with the short list from the loop's last turn. The wrongly signed and
    // the id-less receipt name the product on that list, so their refusal is not about the
    // product. The last case names the removed product yet gets the reason for a taken
    // transaction, so that check comes before the product lookup.
    const std::vector<Case> cases = {
        {"bad signature", account, forged, "invalid receipt"},
        {"another key", account, gameserver::signReceipt({{"product_id", "pimloria.exp2"}, {"transaction_id", "x"}}, "j"),
         "invalid receipt"},
        {"not a receipt", account, "not a receipt", "invalid receipt"},
        {"no transaction id", account, noTransaction, "invalid receipt"},
        {"unknown product", account, unknown, "unknown product"},
        {"another player's transaction", other, receipt, "already purchased"},
    };
    for (const auto& c : cases) {
        json answer = post("store/purchase.php", signed_(c.who, {{"receipt", c.receipt}, {"platform", "Android"}}));
        EXPECT_EQ(answer["result"], "failure") << c.what;
        EXPECT_EQ(answer["reason"], c.reason) << c.what;
        EXPECT_EQ(answer["deletable"], true) << c.what;
    }
    EXPECT_EQ(post("store/list.php", signed_(other))["bought"].size(), 0u);

    // Without a store key a receipt may still be granted once the key is set: kept.
    server_->stop();
    startServer();
    // With the key set, this same receipt was refused as an unknown product and marked deletable.
    // The missing key is reported first, before the content is judged.
    json noKey = post("store/purchase.php", signed_(account, {{"receipt", unknown}}));
    EXPECT_EQ(noKey["reason"], "store key not configured");
    EXPECT_FALSE(noKey.contains("deletable"));
}

// The receipt is properly signed, but with a key the server does not have. The reason must name
// the missing setting and not call the receipt invalid, as that answer would let the client delete
// it.
TEST_F(Api, PurchasesAreRefusedWithoutAStoreKey) {
    startServer();
    Account account = registerPlayer();
    json answer = post("store/purchase.php",
                       signed_(account, {{"receipt", gameserver::signReceipt({{"product_id", "1"},
                                                                              {"transaction_id", "t"}},
                                                                             "any")}}));
    EXPECT_EQ(answer["result"], "failure");
    EXPECT_EQ(answer["reason"], "store key not configured");
}

// Checks the fields each shop row must carry, and that product_data is a list of store ids with
// one entry per row, in step with the rows as far as the first one shows.
TEST_F(Api, StoreListNamesTheShopCellsAndStoreIds) {
    startServer();
    Account account = registerPlayer();
    json list = post("store/list.php", signed_(account, {{"platform", "Android"}}));
    EXPECT_EQ(list["result"], "success");
    ASSERT_TRUE(list["purchases"].is_array());
    ASSERT_FALSE(list["purchases"].empty());
    for (const auto& row : list["purchases"]) {
        for (const char* key : {"id", "store_id", "name", "detail", "display_price", "image"}) {
            EXPECT_TRUE(row.contains(key)) << key;
        }
    }
    EXPECT_EQ(list["purchases"][0]["image"], server_->baseUrl() + "assets/reward.png");
    EXPECT_EQ(list["product_data"].size(), list["purchases"].size());
    EXPECT_EQ(list["product_data"][0], list["purchases"][0]["store_id"]);
    EXPECT_TRUE(list["reward"].contains("product_id"));

    // The extra status field does not get in the way. The balance stays 0, so this call neither
    // needs nor takes a ticket; 77 is not a product and fails.
    json managed = post("item/consume_managed.php", signed_(account, {{"product_id", "6"}, {"status", "0001200101"}}));
    EXPECT_EQ(managed["result"], "success");
    EXPECT_EQ(managed["item_id"], 6);
    EXPECT_EQ(managed["my_item"], 0);
    EXPECT_EQ(post("item/consume_managed.php", signed_(account, {{"product_id", "77"}}))["result"], "failure");
}

// These calls carry no token and no player is registered first, so they have to work for a client
// without an account.
TEST_F(Api, AdsAndPushAnswers) {
    startServer();
    json ads = post("ads/init.php", {{"platform", "Android"}, {"language", "ja"}, {"height", "1136"},
                                     {"uid", "1"}, {"ver", "1"}, {"login_num", "1"}});
    EXPECT_EQ(ads["hidden_wall"], false);
    EXPECT_EQ(ads["ads_stage"], 0);
    EXPECT_EQ(ads["interstitial_stage"], 0);
    EXPECT_EQ(ads["ads_switch"], "banner");
    EXPECT_TRUE(ads["share"].is_object());
    std::set<std::string> slots;
    for (const auto& entry : ads["ads"]) {
        slots.insert(entry["type"].get<std::string>());
        EXPECT_TRUE(entry.contains("service"));
        // rfind with a start position of 0 can match only at the beginning, so a result of 0 means
        // the address starts with this server's own page path.
        EXPECT_EQ(entry["url"].get<std::string>().rfind(server_->baseUrl() + "ads/page/", 0), 0u);
    }
    // The set merges repeated types, so this asks for at least one entry per slot and lets the
    // server list others besides.
    for (const char* slot : {"footer", "interstitial", "rewardedVideo"}) EXPECT_EQ(slots.count(slot), 1u) << slot;
    // Nothing that the request layer would act on in every answer.
    for (const char* hook : {"forced_logout", "remote_popup", "ads_type"}) EXPECT_FALSE(ads.contains(hook));

    json get = post("ads/get.php", {{"type", "footer"}, {"platform", "Android"}});
    EXPECT_EQ(get["url"], server_->baseUrl() + "ads/page/footer");

    json first = post("notification/init.php", {{"platform", "Android"}, {"language", "ja"}, {"app_ver", "1"}});
    const std::string id = first["id"];
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(first["tags"].is_object());
    EXPECT_EQ(first["recovery"], false);
    EXPECT_TRUE(first["alert"].is_object());
    // A client that sends the id it was given gets the same id back instead of a new one.
    EXPECT_EQ(post("notification/init.php", {{"platform", "Android"}, {"id", id}})["id"], id);
}

// Popups are asked for at three addresses. The base path already ends in a slash, so the first one
// has a double slash; the second leaves out the base path, where an unknown name is refused as an
// unknown path.
TEST_F(Api, ThePopupRequestIsAnsweredAtEveryAddressTheClientUses) {
    startServer(gameserver::Config::fromJson({{"popup", {{"title", "hello"}}}}));
    Account account = registerPlayer();
    for (const std::string& path : {basePath() + "/ads/get_popup.php", std::string("/ads/get_popup.php"),
                                    basePath() + "ads/get_popup.php"}) {
        json answer = decode(postRaw(path, clientBody(signed_(account, {{"id", "3"}})), clientContentType()));
        // Compares the whole answer: the configured popup object comes back as it is, with no
        // result field around it.
        EXPECT_EQ(answer, (json{{"title", "hello"}})) << path;
    }
}

}  // namespace
}  // namespace servertest
