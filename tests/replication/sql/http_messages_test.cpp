/*
 * Checks the calls that exchange messages with a message store through procedures in the database,
 * first as SQL_HTTPServer functions on an open connection, then through the link that
 * InitHttpMsgLink makes. The link writes each call into `stmt` and runs it on a connection of its
 * own, kept in `dbconn`. Connect has to come first, and after a lost connection `dbconn` is null
 * until Connect is called again. No store answers in these tests, so they look closely at the
 * results of failed calls and at the messages that reach the recorder.
 */
#include "replication/sql/http_messages.h"

#include <gmock/gmock.h>

#include <string>

#include "replication/sql/agent_sql.h"
#include "replication/sql/http_msg_info.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kNoStore[] = "There is no connection to a message store.";

class HttpMessages : public test::AgentSql {};

TEST_F(HttpMessages, ListRowsArriveTrimmedAndCutToTheirBuffers) {
  Run("create table l(n varchar(300), s int, c varchar(100), m varchar(100))");
  constexpr char kList[] = "select n, s, c, m from l order by s";
  char name[129];
  char created[4];
  char modified[101];
  uint32_t size = 0;
  const auto next = [&] {
    return SQL_HTTPServerReadListGetNext(*conn, name, sizeof name, &size, created, sizeof created,
                                         modified, sizeof modified);
  };
  ASSERT_EQ(SQL_HTTPServerReadListOpen(*conn, kList), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(next(), SQL_NO_DATA);
  EXPECT_EQ(SQL_HTTPServerReadListClose(*conn), SQL_SUCCESS);

  // The first name has 200 characters. Its buffer of 129 holds 128 and the terminating zero, so
  // the rest is dropped and the row still counts as a success.
  Run("insert into l values (repeat('n', 199) || 'x', 7, 'c  ', 'later  '), ('b', 8, '', '')");
  ASSERT_EQ(SQL_HTTPServerReadListOpen(*conn, kList), SQL_SUCCESS) << errors.text();
  ASSERT_EQ(next(), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(std::string(name), std::string(128, 'n'));
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(std::string(created), "c");
  EXPECT_EQ(std::string(modified), "later");
  ASSERT_EQ(next(), SQL_SUCCESS);
  // The buffers are used again for each row, so anything left from "later" or the long name would
  // show up here.
  EXPECT_EQ(std::string(name) + created + modified, "b");
  EXPECT_EQ(next(), SQL_NO_DATA);
  EXPECT_EQ(SQL_HTTPServerReadListClose(*conn), SQL_SUCCESS);
  // Closing twice is allowed. Reading after the close is a failure rather than the end of the
  // data, and neither leaves a report.
  EXPECT_EQ(SQL_HTTPServerReadListClose(*conn), SQL_SUCCESS);
  EXPECT_EQ(next(), SQL_FAILURE);
  EXPECT_EQ(errors.text(), "");
}

TEST_F(HttpMessages, AStoreProcedureIsHeardInItsOwnWordsOnce) {
  uint8_t byte = 1;
  // The plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one braced list.
  for (const auto& call :
       {+[](a_sql_connect& c) { return SQL_HTTPServerReadListOpen(c, "call co_readmsglist()"); },
        +[](a_sql_connect& c) {
          uint8_t into[2];
          return SQL_HTTPServerReadMsg(c, "call co_readmsg('m', ?)", 1, into);
        }}) {
    errors.Clear();
    EXPECT_EQ(call(*conn), SQL_FAILURE);
    EXPECT_THAT(errors.messages(), ElementsAre(kNoStore));
  }
  errors.Clear();
  EXPECT_EQ(SQL_HTTPServerWriteMsg(*conn, "call co_writemsg('u', 'm', ?)", 1, &byte), SQL_FAILURE);
  EXPECT_THAT(errors.messages(), ElementsAre(kNoStore));

  // Other failures are the server's.
  errors.Clear();
  // A procedure that does not exist fails in the server itself, so the report has the usual prefix
  // with the negative code.
  EXPECT_EQ(SQL_HTTPServerDeleteMsg(*conn, "call co_no_such_procedure()"), SQL_FAILURE);
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_THAT(errors.messages()[0], HasSubstr("SQL statement failed (-"));
}

class HttpMsgInfo : public test::AgentSql {
 protected:
  void SetUp() override {
    // The base must be set up first, because the link is made from its `info`.
    AgentSql::SetUp();
    http.reset(InitHttpMsgLink(info.get(), errors.callback(), "hq", 1000));
    ASSERT_TRUE(http);
  }

  HttpMsgInfoPtr http;
};

TEST_F(HttpMsgInfo, ConnectPassesMissingTextsAsNullAndKeepsItsConnection) {
  EXPECT_EQ(http->version, 1u);
  EXPECT_STREQ(http->publisher, "hq");
  EXPECT_EQ(http->allocated, 1000u);
  EXPECT_EQ(http->ReadListOpen(http.get()), HTTP_FAILURE);  // before any connection
  ASSERT_EQ(http->Connect(http.get(), "o'k\\", "http://127.0.0.1:1/", nullptr, nullptr, nullptr, 9),
            HTTP_SUCCESS)
      << errors.text();
  EXPECT_STREQ(http->stmt,
               "call co_connect('o''k\\\\', 'http://127.0.0.1:1/', 9, NULL, NULL, NULL)");
  void* const connection = http->dbconn;
  ASSERT_NE(connection, nullptr);
  // A Connect that fails on a connection already open keeps that connection and still shows its
  // own call in `stmt`.
  ASSERT_EQ(http->Connect(http.get(), "hq", "http://127.0.0.1:1/", "c", "p", "7", 1), HTTP_FAILURE);
  EXPECT_STREQ(http->stmt, "call co_connect('hq', 'http://127.0.0.1:1/', 1, 'c', 'p', '7')");
  EXPECT_EQ(http->dbconn, connection);

  // The store is not there.
  ASSERT_EQ(http->Connect(http.get(), "hq", "http://127.0.0.1:1/", nullptr, nullptr, nullptr, 1),
            HTTP_SUCCESS);
  errors.Clear();
  // Connect succeeded with nothing answering at the address, so the missing store is first noticed
  // here. Closing a list that did not open still succeeds.
  EXPECT_EQ(http->ReadListOpen(http.get()), HTTP_FAILURE);
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("cannot be reached")));
  EXPECT_EQ(http->ReadListClose(http.get()), HTTP_SUCCESS);
  EXPECT_EQ(http->Disconnect(http.get()), HTTP_SUCCESS);
  EXPECT_STREQ(http->stmt, "call co_disconnect()");
}

TEST_F(HttpMsgInfo, ALostConnectionIsOpenedAnew) {
  const auto connect = [&] {
    return http->Connect(http.get(), "hq", "http://127.0.0.1:1/", nullptr, nullptr, nullptr, 1);
  };
  ASSERT_EQ(connect(), HTTP_SUCCESS) << errors.text();
  int32_t number = 0;
  // The number is asked on the link's own connection, so that the drop below ends that one and not
  // `conn`. The reference must not be used after the failed read, which sets `dbconn` to null.
  auto& lost = *static_cast<a_sql_connect*>(http->dbconn);
  ASSERT_TRUE(lost.db.Select({number}, "select connection_property('Number')").has_row());
  Run("drop connection " + std::to_string(number));
  EXPECT_EQ(http->ReadListOpen(http.get()), HTTP_FAILURE);
  EXPECT_EQ(http->dbconn, nullptr);
  errors.Clear();
  EXPECT_EQ(http->Disconnect(http.get()), HTTP_SUCCESS);
  EXPECT_EQ(errors.text(), "");
  ASSERT_EQ(connect(), HTTP_SUCCESS) << errors.text();
  EXPECT_NE(http->dbconn, nullptr);
  EXPECT_EQ(http->Disconnect(http.get()), HTTP_SUCCESS);
}

TEST_F(HttpMsgInfo, ACallAboveTheLimitIsNeverRun) {
  ASSERT_EQ(http->Connect(http.get(), "hq", "http://127.0.0.1:1/", nullptr, nullptr, nullptr, 1),
            HTTP_SUCCESS);
  const std::string fits = "call co_deletemsg('')";
  // The call around an empty name has 21 characters, so with a limit of 10000 a name of 9979 fills
  // it exactly.
  const std::string longest(kMaxHttpCallLength - fits.size(), 'm');
  errors.Clear();
  EXPECT_EQ(http->DeleteMsg(http.get(), longest.c_str()), HTTP_FAILURE);
  EXPECT_EQ(std::string(http->stmt).size(), kMaxHttpCallLength);
  // It ran: the server finds the name too long.
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("too long for varchar(256)")));

  errors.Clear();
  // Each quote is doubled in the call, so 5000 of them already take up all 10000 characters and
  // the rest of the call goes over. The limit is thus on the finished call, not on the arguments.
  const std::string quotes(kMaxHttpCallLength / 2, '\'');
  EXPECT_EQ(http->DeleteMsg(http.get(), (longest + "m").c_str()), HTTP_FAILURE);
  EXPECT_EQ(
      http->WriteMsg(http.get(), quotes.c_str(), "m", 1, reinterpret_cast<const uint8_t*>("x")),
      HTTP_FAILURE);
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("10001 characters long; at most 10000"),
                                             HasSubstr("characters long; at most 10000")));
  EXPECT_EQ(std::string(http->stmt).size(), kMaxHttpCallLength);  // the last call that ran
}

}  // namespace
}  // namespace admintool
