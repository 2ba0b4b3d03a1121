// A consolidated database and one remote, each with its own agent that sends and receives over the
// file link: work at both sites ends equal, and further rounds send no operations.
#include <gmock/gmock.h>

#include <filesystem>

#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

#include <admintool/replicate.h>

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::Not;

class Converge : public test::LibraryTest {
 protected:
  void SetUp() override {
    for (const char* site : {"hub", "east"}) std::filesystem::create_directories(links / site);
    Site(hub, "hub", "east", "remote");
    Site(east, "east", "hub", "consolidate");
  }

  // `site` publishes table t to `other`, which is its remote or consolidated user by `grant`.
  void Site(const test::TestDatabase& database, const std::string& site, const std::string& other,
            const std::string& grant) {
    test::SqlClient(database.parameters())
        .Run("create remote message type file address '" + (links / site) + "';" +
             "grant connect to " + site + " identified by 'x'; grant publish to " + site + ";" +
             "grant connect to " + other + " identified by 'x';" + "grant " + grant + " to " +
             other + " type file address '" + (links / other) + "';" +
             "create table t(k int primary key, v varchar(20));" +
             "create publication p (table t);" + "create subscription to p for " + other +
             "; commit;" + "start subscription to p for " + other);
  }

  // One batch round of a site's agent, sending and receiving. With `verbose` the statements that it
  // applies are shown.
  void Round(const test::TestDatabase& database, bool verbose = false) {
    const std::string parameters = database.parameters();
    a_remote_sql record{};
    record.version = ADMINTOOL_REPLICATE_VERSION;
    record.errorrtn = errors.callback();
    record.msgrtn = messages.callback();
    record.msgqueuertn = [](uint32_t) -> short { return 1; };
    record.connectparms = parameters.c_str();
    record.apply = record.deleted = record.batch = 1;
    record.threads = 2;
    record.verbose = verbose;
    ASSERT_EQ(DUZoderuSQL(&record), 0) << errors.text();
  }

  std::string Rows(const test::TestDatabase& database) {
    return test::SqlClient(database.parameters()).Value("select list(k || v order by k) from t");
  }

  test::TempDir links;
  test::TestDatabase hub;
  test::TestDatabase east;
  test::MessageRecorder errors;
  test::MessageRecorder messages;
};

TEST_F(Converge, WorkAtBothSitesEndsEqual) {
  test::SqlClient(hub.parameters()).Run("insert into t values (1, 'hub'); commit");
  test::SqlClient(east.parameters())
      .Run("insert into t values (2, 'east'); update t set v = 'x?y' where k = 2; commit");
  Round(hub);
  Round(east, true);
  EXPECT_THAT(messages.text(), HasSubstr("INSERT INTO DBA.t"));  // what the check below looks for
  Round(hub);
  EXPECT_EQ(Rows(hub), "1hub,2x?y");
  EXPECT_EQ(Rows(east), "1hub,2x?y");

  // Nothing comes back, and further rounds carry no operations.
  messages.Clear();
  for (int round = 0; round < 2; ++round) {
    Round(east, true);
    Round(hub, true);
  }
  EXPECT_THAT(messages.text(), HasSubstr("Applying message"));
  EXPECT_THAT(messages.text(), Not(HasSubstr("INSERT")));
  EXPECT_THAT(messages.text(), Not(HasSubstr("UPDATE")));
  EXPECT_EQ(Rows(hub), "1hub,2x?y");
  EXPECT_EQ(Rows(east), "1hub,2x?y");
  EXPECT_THAT(errors.text(), Not(HasSubstr("failed")));
}

}  // namespace
}  // namespace admintool
