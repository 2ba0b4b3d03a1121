#include "dsnadmin/console.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/files/unique_fd.h"
#include "base/text/trim.h"
#include "locale/collation/collation.h"
#include "messages/locale.h"

namespace admintool::dsnadmin {
namespace {

constexpr size_t kMaxAnswerLength = 19;
constexpr size_t kPromptSize = 20;
constexpr mode_t kOutputFileMode = 0666;

// The callbacks take no context, so their state is the program's.
struct {
  bool quiet = false;
  bool output_lost = false;
  size_t status_width = 0;  // of the status line that is showing
  UniqueFd output_file;
} console;

void Show(int stream, std::string_view text) {
  if (console.quiet) return;
  const bool shown = _posix_write(stream, text.data(), text.size()) == std::ssize(text);
  if (!shown && stream == STDOUT_FILENO) console.output_lost = true;
}

void Record(std::string_view text) {
  if (console.output_file && !console.output_file.WriteAll(text)) console.output_lost = true;
}

void EndStatusLine() {
  if (std::exchange(console.status_width, 0) > 0) Show(STDOUT_FILENO, "\n");
}

short DoMsgRtn(int stream, const char* text) {
  if (!text) return 0;
  EndStatusLine();
  const std::string line = std::string(text) + '\n';
  Record(line);
  Show(stream, line);
  return 0;
}

short MsgRtn(const char* text) { return DoMsgRtn(STDOUT_FILENO, text); }
short UsageRtn(const char* text) { return DoMsgRtn(STDOUT_FILENO, text); }
short ErrorRtn(const char* text) { return DoMsgRtn(STDERR_FILENO, text); }

short StatusRtn(const char* text) {
  if (console.quiet || !isatty(STDOUT_FILENO)) return 0;
  std::string line = text ? text : "";
  const size_t previous_width = std::exchange(console.status_width, line.size());
  line.resize(std::max(line.size(), previous_width), ' ');
  Show(STDOUT_FILENO, line + '\r');
  return 0;
}

// The beginning of the next line of input. The rest is dropped, or it would answer in its turn.
std::optional<std::string> ReadAnswer() {
  int c = std::getchar();
  if (c == EOF) return std::nullopt;
  std::string answer;
  for (; c != EOF && c != '\n'; c = std::getchar()) {
    if (answer.size() < kMaxAnswerLength) answer += static_cast<char>(c);
  }
  return answer;
}

short ConfirmRtn(const char* question) {
  if (!question) return RESPONSE_NO;
  EndStatusLine();
  char prompt[kPromptSize];
  OSLangString.GetString(msg::kYesNoPrompt, prompt);
  const std::string text = std::string(question) + prompt;
  Record(text + '\n');

  while (!console.quiet) {
    Show(STDOUT_FILENO, text);
    const std::optional<std::string> answer = ReadAnswer();
    if (!answer) break;
    const Response response = GetCharModeYesNoResponse(*answer);
    if (response != RESPONSE_INVALID) return response;
  }
  return RESPONSE_NO;
}

std::string_view GetResponse(std::string_view answer) {
  return TrimRight(TrimLeft(answer).substr(0, kMaxAnswerLength));
}

bool IsOneOf(std::string_view answer, std::initializer_list<uint32_t> words) {
  answer = GetResponse(answer);
  return !answer.empty() && std::ranges::any_of(words, [&](uint32_t id) {
    return OSCollation.trancmp(answer, OSLangString.GetString(id)) == 0;
  });
}

}  // namespace

MSG_CALLBACK get_callback_msg() { return MsgRtn; }
MSG_CALLBACK get_callback_usage() { return UsageRtn; }
MSG_CALLBACK get_callback_error() { return ErrorRtn; }
MSG_CALLBACK get_callback_status() { return StatusRtn; }
MSG_CALLBACK get_callback_confirm() { return ConfirmRtn; }

void SetQuietMode(bool quiet) { console.quiet = quiet; }

bool OpenOutputFile(const std::string& name) {
  CloseOutputFile();
  console.output_file.reset(_posix_open(name, O_WRONLY | O_CREAT | O_APPEND, kOutputFileMode));
  return static_cast<bool>(console.output_file);
}

void CloseOutputFile() {
  if (!console.output_file.Close()) console.output_lost = true;
}

void OutputByteStrm(std::string_view bytes) {
  Record(bytes);
  Show(STDOUT_FILENO, bytes);
}

bool OutputWasLost() { return console.output_lost; }

Response GetCharModeYesNoResponse(std::string_view answer) {
  if (IsOneOf(answer, {msg::kAnswerYes, msg::kAnswerYesShort})) return RESPONSE_YES;
  return IsOneOf(answer, {msg::kAnswerNo, msg::kAnswerNoShort}) ? RESPONSE_NO : RESPONSE_INVALID;
}

Response GetCharModeQuitResponse(std::string_view answer) {
  return IsOneOf(answer, {msg::kAnswerQuit, msg::kAnswerQuitShort}) ? RESPONSE_QUIT
                                                                    : RESPONSE_INVALID;
}

}  // namespace admintool::dsnadmin
