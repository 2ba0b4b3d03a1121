#include "report/exported.h"

#include <cxxabi.h>

#include <exception>
#include <new>

#include "base/failure/exit_frame.h"
#include "messages/report.h"

namespace admintool {
namespace {

static_assert(kOutOfMemoryStatus == ADMINTOOL_OUT_OF_MEMORY);

// Gives `fallback()` if `attempt` throws. The exit of a cancelled thread must go on unwinding.
int OrElse(FunctionRef<int()> attempt, FunctionRef<int()> fallback) {
  try {
    return attempt();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return fallback();
  }
}

// Reports the exception that is being handled. The report may fail in its turn.
int ReportException(MSG_CALLBACK errorrtn) {
  const auto report = [errorrtn](int result, uint32_t id, const char* detail) {
    OrElse([&] { return MessageByID(errorrtn, id, detail); }, [] { return 0; });
    return result;
  };
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return report(ADMINTOOL_OUT_OF_MEMORY, msg::kOutOfMemory, nullptr);
  } catch (const std::exception& failure) {
    return report(ADMINTOOL_FAILED, msg::kUnexpectedFailure, failure.what());
  } catch (...) {
    return report(ADMINTOOL_FAILED, msg::kUnexpectedFailure, nullptr);
  }
}

}  // namespace

int RunGuarded(MSG_CALLBACK errorrtn, FunctionRef<int()> body) {
  const auto in_frame = [body] {
    int result = 0;
    const int status = spawn([&] { result = body(); });
    return status != 0 ? status : result;
  };
  return OrElse(in_frame, [errorrtn] { return ReportException(errorrtn); });
}

}  // namespace admintool
