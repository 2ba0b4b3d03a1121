#include <gmock/gmock.h>

#include <cerrno>
#include <stdexcept>

#include "base/failure/exit_frame.h"
#include "report/exported.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Record {
  uint16_t version;
  MSG_CALLBACK errorrtn;
};

class Report : public test::LibraryTest {
 protected:
  test::MessageRecorder errors;
  const Record record{ADMINTOOL_VERSION, errors.callback()};
};

TEST_F(Report, FixedReportsCarryTheirArgumentsUnchanged) {
  NoMemory(0, errors.callback());
  NoMemory(size_t{1} << 33, errors.callback());
  NotADatabase("a%1%%.db", errors.callback());
  NotADirectory("here", errors.callback());
  errno = EACCES;
  CantMakeDirectory("there", errors.callback());
  errno = EACCES;
  BadReadSize(-1, errors.callback());
  BadReadSize(0, errors.callback());

  const auto denied = testing::ContainsRegex("[Pp]ermission");
  EXPECT_THAT(errors.messages(),
              ElementsAre(HasSubstr("8589934592"), HasSubstr("\"a%1%%.db\""), HasSubstr("\"here\""),
                          AllOf(HasSubstr("\"there\""), denied), denied, HasSubstr("ends before")));
}

TEST_F(Report, AnOperationRunsOnlyForARecordOfThisVersion) {
  const auto operation = [](const Record&) { return ToolResult::kLogInUse; };
  EXPECT_EQ(RunExported(&record, operation), 15);
  EXPECT_EQ(RunExported(static_cast<Record*>(nullptr), operation), 1);
  EXPECT_EQ(errors.text(), "");

  const Record older{12000, errors.callback()};
  EXPECT_EQ(RunExported(&older, operation), 1);
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("another version")));
}

TEST_F(Report, NothingEscapesAnOperation) {
  EXPECT_EQ(RunExported(&record, [](const Record&) -> int { suicide(-100); }), -100);
  EXPECT_EQ(RunExported(&record, [](const Record&) -> int { throw std::bad_alloc(); }), 4);
  EXPECT_EQ(RunExported(&record, [](const Record&) -> int { throw std::range_error("why"); }), 1);
  EXPECT_EQ(RunExported(&record, [](const Record&) -> int { throw 7; }), 1);
  EXPECT_THAT(errors.messages(),
              ElementsAre("Out of memory.", HasSubstr("why"), HasSubstr("internal error")));

  // Not even when there is no memory for the report.
  const test::AllocationFault fault(1, test::Fail::kFromThenOn);
  const short result = RunExported(&record, [](const Record&) { return std::string(99, 'x')[0]; });
  EXPECT_EQ(result, 4);
}

}  // namespace
}  // namespace admintool
