/*
 * Checks how a set of subscriptions decides which remote users get a row. The tests fill the set
 * through AddSubscription, pass a row's subscribe-by text to ProcessSubscribeBy and compare the
 * user numbers that it marks. The fixture builds a new set for each test, on a connection opened
 * with sending switched on. The publication and user numbers are made up, since no test creates
 * such objects in the database.
 */
#include "replication/send/subscriptions.h"

#include <gmock/gmock.h>

#include "replication/send/user_sets.h"
#include "replication/sql/agent_sql.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Subscriptions : public test::AgentSql {
 protected:
  // The base class opens a CONN_APPLY connection without a record. A main connection that carries
  // the record takes its place, and InitSubscriptions comes last because it works from that one.
  void SetUp() override {
    AgentSql::SetUp();
    record.send = 1;
    conn = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);  // reads the collation
    ASSERT_TRUE(conn) << errors.text();
    subs = InitSubscriptions(*conn);
    ASSERT_TRUE(subs);
  }

  void Add(uint32_t user, std::string value, bool started = true, a_pub_id pub = 7) {
    a_sub_row row;
    row.pub_id = pub;
    row.subscribe = std::move(value);
    row.user_id = user;
    ASSERT_TRUE(AddSubscription(*subs, started, row));
  }

  static std::vector<uint32_t> Users(const BitSet& set) {
    std::vector<uint32_t> users;
    ForEachUser(set, [&](uint32_t user) { users.push_back(user); });
    return users;
  }

  // Who gets a row with these subscribe-by values, and who subscribes by some value.
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> Match(std::string_view text,
                                                                bool subscribe_by = true,
                                                                a_pub_id pub = 7) {
    BitSet sites;
    BitSet selective;
    EXPECT_TRUE(ProcessSubscribeBy(*subs, subscribe_by, pub, text, sites, selective));
    return {Users(sites), Users(selective)};
  }

  a_remote_sql record{};
  std::unique_ptr<a_subscribe_info> subs;
};

TEST_F(Subscriptions, ARowReachesTheStartedSubscribersOfEachOfItsValues) {
  Add(1, "east");
  Add(2, "west ");  // trailing blanks do not count
  Add(3, "");       // the whole publication
  Add(4, "east", false);
  Add(5, "north", true, 8);
  const struct {
    std::string_view text;
    std::vector<uint32_t> sites;
  } cases[] = {
      {"east,west", {1, 2, 3}}, {"west", {2, 3}}, {"east ", {1, 3}},
      {"south", {3}},           {"", {3}},        {"west,,east", {1, 2, 3}},
  };
  // In "west,,east", west brings user 2 despite the blank in the stored value, east brings 1, and
  // the empty value between the commas adds nobody beyond 3. The selective set stays at 1 and 2
  // even for "south": it follows the publication's started subscriptions, not the row's values.
  for (const auto& c : cases) {
    const auto [sites, selective] = Match(c.text);
    EXPECT_EQ(sites, c.sites) << c.text;
    EXPECT_THAT(selective, ElementsAre(1, 2)) << c.text;
  }
  // Without subscribe-by values every subscriber gets the row.
  EXPECT_THAT(Match("whatever", false).first, ElementsAre(1, 2, 3));
  EXPECT_THAT(Match("north", true, 8).first, ElementsAre(5));
}

TEST_F(Subscriptions, ACreatedSubscriptionGetsNothingUntilItIsStarted) {
  a_sub_row row;
  row.pub_id = 7;
  row.subscribe = "east";
  row.user_id = 4;
  ASSERT_TRUE(AddSubscription(*subs, false, row));
  EXPECT_THAT(Match("east").first, IsEmpty());
  const a_subscription* entry = FindSubscription(*subs, 7, "east", false);
  ASSERT_NE(entry, nullptr);
  EXPECT_THAT(Users(entry->created_set), ElementsAre(4));

  // The entry found above is read again after this call, so starting has to move the user out of
  // created_set within the same entry, without relocating it.
  StartSubscription(*subs, row);
  EXPECT_THAT(Match("east").first, ElementsAre(4));
  EXPECT_THAT(Users(entry->created_set), IsEmpty());
  // The last argument does not ask for started subscriptions: "east" is started by now and is
  // still not found with it.
  EXPECT_EQ(FindSubscription(*subs, 7, "east", true), nullptr);
  EXPECT_NE(FindSubscription(*subs, 7, "", true), nullptr);
}

// User 3's value is the first 60 characters of the other two, so a comparison that stopped there
// would mix all three up. Nobody takes the whole publication here, so an unmatched value must give
// an empty result.
TEST_F(Subscriptions, LongValuesThatShareTheirBeginningAreToldApart) {
  const std::string common(60, 'x');
  Add(1, common + "1");
  Add(2, common + "2");
  Add(3, common);
  EXPECT_THAT(Match(common + "2").first, ElementsAre(2));
  EXPECT_THAT(Match(common).first, ElementsAre(3));
  EXPECT_THAT(Match(common + "3").first, IsEmpty());
  EXPECT_THAT(Match(common.substr(0, 50)).first, IsEmpty());
}

// No Add names user 0; it is the number under which the placeholder is reported.
TEST_F(Subscriptions, TheRemoteUserThatMadeARowCanBeNamedByItsPlaceholder) {
  subs->magic = true;
  Add(1, "east");
  EXPECT_THAT(Match(kMagicCurrentRemoteUser).first, ElementsAre(0));
  subs->magic = false;
  Add(2, "west");
  EXPECT_THAT(Match(kMagicCurrentRemoteUser).first, ElementsAre(0));  // made while it was on
}

}  // namespace
}  // namespace admintool
