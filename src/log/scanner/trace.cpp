/*
 * Writes the trace as messages: a heading, then a line for each record and, if the scan asks for
 * them, its first bytes in hex and as letters. Length and bytes come from the stream, which resets
 * them at BeginRecord, so a record must be traced before the next one begins.
 */
#include "log/scanner/trace.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/text/ascii.h"
#include "log/scanner/replay/dispatch.h"

namespace admintool {
namespace {

// The numbers line up at the fourth tab stop.
constexpr size_t kSecondTabStop = 16;
constexpr size_t kThirdTabStop = 24;

void AppendHex(std::string& line, char byte) {
  // Where char is signed, a byte from 0x80 up would otherwise give a negative index; 0xE9 becomes
  // "E9 ".
  const auto value = static_cast<uint8_t>(byte);
  line += {kUpperHexDigits[value >> 4], kUpperHexDigits[value & 0xF], ' '};
}

void AppendLetter(std::string& line, char byte) {
  line += {' ', IsAsciiAlpha(byte) ? byte : '.', ' '};
}

void Dump(const a_readlog_info& scan, std::string line, void (*append)(std::string&, char)) {
  const std::string& bytes = scan.stream.dump();
  if (bytes.empty()) return;
  for (const char byte : bytes) append(line, byte);
  // The stream stops collecting at this size, so a full dump may stand for a longer record.
  if (bytes.size() == scan.sinfo.debug_dump_size) line += " ...";
  Message(scan.message_rtn(), "%1!s!", line);
}

}  // namespace

void TraceHeading(const a_readlog_info& scan) {
  Message(scan.sinfo.logrtn, "Position   Operation\t\t Len CID TID");
  Message(scan.sinfo.logrtn, "========   =========\t\t === === ===");
}

void TraceRecord(const a_readlog_info& scan, const ReplayedRecord& record) {
  std::string line = scan.Position(record.position) + " " + OperationName(record.op);
  const bool is_short = line.size() < kSecondTabStop;
  // A long line gets a space first, which counts here: 18 characters become 19, and two tabs lead
  // to 24 and 32. With 23 they become 24, where a tab would already jump to 32, so a second space
  // takes its place.
  const size_t width = line.size() + (is_short ? 0 : 1);
  line += {is_short ? '\t' : ' ', width < kThirdTabStop ? '\t' : ' ', '\t'};

  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%4" PRIu64 " %3d %3u", scan.stream.record_size(),
                record.ids.connection, record.ids.table);
  Message(scan.sinfo.logrtn, "%1!s!", line + numbers);

  if (scan.sinfo.debug_dump_hex) Dump(scan, "Hex:  ", AppendHex);
  if (scan.sinfo.debug_dump_char) Dump(scan, "Char: ", AppendLetter);
}

}  // namespace admintool
