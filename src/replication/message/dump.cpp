// DBMsgDmp: the messages of a directory as text files.
#include <admintool/message_dump.h>
#include <fcntl.h>

#include "base/files/unique_fd.h"
#include "base/text/redo_pos.h"
#include "base/thread/thread.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/message/layer.h"
#include "report/exported.h"

namespace admintool {
namespace {

constexpr uint32_t kLargestMessage = 10 * 1024 * 1024;
constexpr int kCompression = 6;

std::string HeaderText(const MessageHeader& header) {
  static constexpr const char* kTypes[] = {"BAD_TYPE", "MSG_OPERATIONS_WITH_COMMIT",
                                           "MSG_OPERATIONS_WITH_NO_COMMIT", "MSG_OOB_MSG"};
  // A type above 3 would index past the table, so it is shown as BAD_TYPE: type 7 picks entry 0.
  const char* type =
      kTypes[header.message_type <= MSG_OOB_MSG ? header.message_type : MSG_BAD_TYPE];
  return FormatText(
      "MSG HEADER\n==========\nrevision: %1!d!\nmsg type: %2\nresend val: %3!d!\nconfirm val: %4\n"
      "prev val: %5\nlast val: %6\nserial val: %7!d!\nEND HEADER\n==========\n",
      header.revision, type, header.resend, RedoPosToString(header.confirm_receive),
      RedoPosToString(header.prev_commit_pos), RedoPosToString(header.last_commit_pos),
      header.serial);
}

// The underline is as long as the tag: "CLOSE" gives 16 characters and 16 equals signs. Without a
// text there is no third line, while an empty text still adds an empty one.
std::string Entry(std::string_view name, const std::optional<std::string>& text = std::nullopt) {
  const std::string tag = "***OP_CODE_" + std::string(name);
  return tag + '\n' + std::string(tag.size(), '=') + '\n' + (text ? *text + '\n' : "");
}

// A position that is not one is shown as it stands.
std::string PositionText(const std::string& text) {
  const std::optional<uint64_t> position = ParseHexField(text);
  return position ? RedoPosToString(*position) : text;
}

// Text that does not parse as a request is shown raw, so a damaged record still appears in the
// dump.
std::string ResendText(const std::string& text) {
  const std::optional<ResendRequest> request = ResendRequest::Parse(text);
  if (!request) return text;
  return FormatText("count: %1!d!\noffset: %2", request->rereceive_count,
                    RedoPosToString(request->received));
}

std::string OperationEntry(const MessageRecord& record) {
  switch (record.opcode) {
    case OP_CODE_USER:
      return Entry("USER", record.text);
    case OP_CODE_SQL:
      return Entry("SQL", record.text);
    case OP_CODE_OPEN:
      return Entry("OPEN", record.text);
    // These three look alike in the dump, since next_operation has already taken the escapes out
    // of the text.
    case OP_CODE_ESCAPED_VALUE:
    case OP_CODE_NULL:
    case OP_CODE_VALUE:
      return Entry("VALUE", record.text);
    case OP_CODE_ESCAPED_PIECE:
      return Entry("ESCAPED_PIECE", record.text);
    case OP_CODE_BLOB_DONE:
      return Entry("BLOB_DONE");
    case OP_CODE_CLOSE:
      return Entry("CLOSE");
    case OP_CODE_COMMIT:
      return Entry("COMMIT");
    case OP_CODE_RECEIVED:
      return Entry("RECEIVED", PositionText(record.text));
    case OP_CODE_RESEND:
      return Entry("RESEND", ResendText(record.text));
    default:
      return Entry("UNKNOWN");
  }
}

// Other opcodes give an empty string and so leave no trace in the dump. NextOutOfBandRecord strips
// the length digits, so they are rebuilt here: a text of 5 bytes is shown behind 00000005.
std::string OutOfBandEntry(const MessageRecord& record) {
  if (record.opcode != OP_CODE_USER_PATH && record.opcode != OP_CODE_ERR_LOG) return {};
  return Entry(record.opcode == OP_CODE_USER_PATH ? "USER_PATH" : "ERR_LOG",
               HexField(record.text.size(), kLengthDigits) + record.text);
}

// False when the message is corrupt; `text` then holds what came before the damage.
bool Describe(std::string_view message, std::string& text) {
  const std::optional<MessageHeader> header = MessageHeader::Parse(message);
  if (!header) return false;
  text = HeaderText(*header);
  const bool out_of_band = header->message_type == MSG_OOB_MSG;
  MessageRecord record;
  // Each successful read takes at least an opcode and a terminator off the body, so the loop ends.
  // The one record is reused to save allocations.
  for (std::string_view body = message.substr(kMessageHeaderSize); !body.empty();) {
    // The message type decides how records are delimited: by a length when out of band, otherwise
    // by rules that depend on the opcode.
    if (!(out_of_band ? NextOutOfBandRecord : next_operation)(body, record)) return false;
    text += out_of_band ? OutOfBandEntry(record) : OperationEntry(record);
  }
  return true;
}

// A corrupt message still gets a file with the part that could be read, but the result is false.
// The result is true only when the whole message was described and written.
bool DumpMessage(a_message_layer& layer, a_receive_message& message, const std::string& file_name,
                 MSG_CALLBACK error_cb) {
  std::string_view content;
  std::string text;
  MSGRET result = layer.MessageContent(message, content);
  if (result == MSG_SUCCESS && !Describe(content, text)) result = MSG_CORRUPT;
  if (result != MSG_SUCCESS) MessageError(error_cb, file_name, result);
  // Nothing could be read, or the header did not parse, so no file is created or truncated.
  if (text.empty()) return false;

  UniqueFd file(_posix_open(file_name, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  // Close is part of the test because some write errors show up only then.
  if (file && file.WriteAll(text) && file.Close()) return result == MSG_SUCCESS;
  Message(error_cb, "%1 - %2", file_name, OSLangString.Strerror(errno));
  return false;
}

bool DumpMessages(const a_msgdmp_info& info) {
  const TaskLibraryUse tasks;
  if (info.ver != ADMINTOOL_MSGDMP_VERSION) {
    Message(info.error_cb, info.ver > ADMINTOOL_MSGDMP_VERSION
                               ? "dezudid is too old for you msgdmp exe"
                               : "dezudid is too new for you msgdmp exe");
  }
  RegistrySettingsFactory factory;
  const a_link_init link{"file", "", TextOrEmpty(info.address)};
  // Nothing is sent here, so the compression level has no effect on the dump; reading accepts both
  // the compressed and the printable form. No MsgFail is given, so failures are only reported
  // through the callback.
  const auto layer = a_message_layer::MessageInit({.error_rtn = info.error_cb,
                                                   .message_rtn = info.error_cb,
                                                   .max_len = kLargestMessage,
                                                   .max_memory = kLargestMessage,
                                                   .publisher = "uafswicj",
                                                   .compression = kCompression},
                                                  factory, {&link, 1});
  if (!layer) return false;

  bool all_dumped = true;
  // Declared after the layer so that it is destroyed first, since its destructor calls into the
  // layer.
  std::unique_ptr<a_receive_message> message;
  MSGRET result = MSG_SUCCESS;
  // The files are named 0.dmp, 1.dmp and so on in the order of receipt. A message that fails still
  // uses up its number. No message is deleted, so they stay in the directory.
  for (size_t number = 0; (result = layer->MessageReceive(message)) == MSG_SUCCESS; ++number) {
    // The call stands on the right of &=, so it runs even after an earlier message has failed.
    all_dumped &= DumpMessage(*layer, *message, std::to_string(number) + ".dmp", info.error_cb);
  }
  // Running out of messages is the normal end of the pass; another code means that it broke off
  // early.
  if (result != MSG_NO_MESSAGES) MessageError(info.error_cb, link.address, result);
  return all_dumped && result == MSG_NO_MESSAGES;
}

}  // namespace
}  // namespace admintool

// Stops the build if a changed field or another pointer size would shift the layout that callers
// fill in.
static_assert(offsetof(a_msgdmp_info, error_cb) == 8 && sizeof(a_msgdmp_info) == 24);

short DBMsgDmp(const a_msgdmp_info* info) {
  const auto dump = [&] {
    return admintool::DumpMessages(*info) ? ADMINTOOL_OK : ADMINTOOL_FAILED;
  };
  // Null is tested before the lambda can dereference it. Whatever RunGuarded returns other than
  // ADMINTOOL_OK becomes ADMINTOOL_FAILED.
  return info != nullptr && admintool::RunGuarded(info->error_cb, dump) == ADMINTOOL_OK
             ? ADMINTOOL_OK
             : ADMINTOOL_FAILED;
}
