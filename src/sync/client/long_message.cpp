#include "sync/client/long_message.h"

#include <algorithm>
#include <string>

#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr size_t kLineLength = 255;

}  // namespace

void LogLongMessage(size_t indent, std::string_view text, bool hide, uint32_t errid) {
  indent = std::min(indent, kLineLength - 1);
  const size_t room = kLineLength - indent;
  for (size_t at = 0; at < text.size(); at += room) {
    const std::string_view piece = text.substr(at, room);
    std::string line(indent, ' ');
    line.append(hide ? std::string(piece.size(), '*') : std::string(piece));
    SyncOutput::OutputMsg(DMT_MSG, errid, "%1!s!", line);
  }
}

}  // namespace admintool::sync
