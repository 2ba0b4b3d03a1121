#include "sync/client/entry/in_server_entry.h"

#include <admintool/library.h>
#include <sqldef.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/arguments/make_argv.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sync/client/exit_codes.h"
#include "sync/client/worker/worker_end.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTextArguments = 4;
constexpr const char* kProgramName = "dbtvsync";

// The output file of the call that runs now; the mutex keeps calls one at a time.
std::mutex g_in_server_mutex;
FILE* g_output = nullptr;

short LogRtn(const char* text) {
  if (g_output == nullptr || text == nullptr) return 1;
  const bool written = std::fputs(text, g_output) >= 0 && std::fputc('\n', g_output) != EOF &&
                       std::fflush(g_output) == 0;
  return written ? 1 : 0;
}

// One text argument, or why it is refused.
struct TextArgument {
  std::optional<std::string> text;  // nothing for a NULL
};

std::string Refusal(uint32_t index, unsigned short type) {
  char text[128];
  std::snprintf(text, sizeof(text),
                "Please provide four parameters with varch or char type i = %u and type = %u",
                static_cast<unsigned>(index), static_cast<unsigned>(type));
  return text;
}

// Fetches values 1 to 4; false with `refusal` set when one is missing or not a text.
bool FetchArguments(const an_extfn_api& api, void* arg_handle, TextArgument (&arguments)[4],
                    std::string& refusal) {
  for (uint32_t index = 1; index <= kTextArguments; ++index) {
    an_extfn_value value{};
    if (api.get_value(arg_handle, index, &value) == 0) {
      refusal = "Please provide four parameters with varchar or char type";
      return false;
    }
    if (value.type != DT_VARCHAR && value.type != DT_FIXCHAR) {
      refusal = Refusal(index, value.type);
      return false;
    }
    if (value.data != nullptr) {
      arguments[index - 1].text.emplace(static_cast<const char*>(value.data), value.piece_len);
    }
  }
  return true;
}

void SetResult(const an_extfn_api& api, void* arg_handle, const std::string& text) {
  an_extfn_value result{};
  result.data = const_cast<char*>(text.data());
  result.piece_len = static_cast<uint32_t>(text.size());
  result.len_total = result.piece_len;
  result.type = DT_FIXCHAR;
  (void)api.set_value(arg_handle, 0, &result, 0);
}

// The call's command line: the connection string stays one argument, so that the echo masks it
// whole; the publication and the options text are split as a command line is.
std::vector<char*> CommandLine(std::string& connection, std::string& rest) {
  std::vector<char*> tail;
  make_argv(rest.data(), kProgramName, tail);
  std::vector<char*> argv{tail.front(), const_cast<char*>("-c"), connection.data()};
  argv.insert(argv.end(), tail.begin() + 1, tail.end());  // with the closing null
  return argv;
}

std::string RunCall(TextArgument (&arguments)[4], SyncEntryRoutine entry) {
  std::string connection = arguments[0].text.value_or("");
  std::string publication = arguments[1].text.value_or("");
  std::string options = arguments[2].text.value_or("");

  if (arguments[3].text) {
    g_output = std::fopen(arguments[3].text->c_str(), "a");
    if (g_output == nullptr) return OSLangString.GetString(msg::kSyncInServerNoOutput);
  }
  a_dezudid_info init{LogRtn};
  std::string result;
  if (DEZudidInit(&init) != 0) {
    result = OSLangString.GetString(msg::kSyncInServerNoInit);
  } else {
    std::string rest = "-n " + publication + " -" + options;
    std::vector<char*> argv = CommandLine(connection, rest);
    a_syncpub upload{};
    upload.pub_name = publication.data();
    a_sync_db record{};
    record.version = ADMINTOOL_SYNC_VERSION;
    record.verbose = 1;
    record.output_to_tarvos = 1;
    record.prompt_again = 1;
    record.hide_conn_str = 1;
    record.hide_tv_pwd = 1;
    record.default_window_title = const_cast<char*>("junk");
    record.connectparms = connection.data();
    record.argv = argv.data();
    record.extended_options = options.data();
    record.msgqueuertn = InServerMsgQueueRtn;
    record.errorrtn = record.msgrtn = record.logrtn = LogRtn;
    record.upload_defs = record.last_upload_def = &upload;
    result = OSLangString.GetString(FinalProgressText(entry(&record)));
  }
  DEZudidFini(&init);
  if (g_output != nullptr) {
    std::fclose(g_output);
    g_output = nullptr;
  }
  return result;
}

}  // namespace

short InServerMsgQueueRtn(uint32_t wait_ms) {
  WaitForWorkerEnd(wait_ms);
  return 1;
}

void InServerSynchronize(const an_extfn_api* api, void* arg_handle, SyncEntryRoutine entry) {
  if (api == nullptr || api->get_value == nullptr || api->set_value == nullptr) return;
  TextArgument arguments[4];
  std::string refusal;
  if (!FetchArguments(*api, arg_handle, arguments, refusal)) {
    SetResult(*api, arg_handle, refusal);
    return;
  }
  const std::lock_guard<std::mutex> one_at_a_time(g_in_server_mutex);
  SetResult(*api, arg_handle, RunCall(arguments, entry));
}

}  // namespace admintool::sync
