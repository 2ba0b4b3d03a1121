#include "sync/server_mode/request_decoder.h"

#include <cstdio>
#include <utility>

#include "base/text/wipe.h"

namespace admintool::sync {
namespace {

constexpr size_t kCodeLength = 2;
constexpr size_t kHandleLength = 4;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

bool IsSecretParm(SyncOp op, uint32_t index) {
  return (op == SYNCOP_AUTH && index == 0) || (op == SYNCOP_SYNC && index == 1) ||
         (op == SYNCOP_NO_PROFILE_SYNC && index == 0);
}

size_t RequestDecoder::Decode(std::string_view bytes, size_t parmLimit, Status& status) {
  size_t used = 0;
  status = Status::kNeedMore;
  if (!_op._codeSet) {
    if (bytes.size() < kCodeLength) return 0;
    const RequestCode code = LookupRequest(bytes.substr(0, kCodeLength));
    _op._op = code.op;
    _op._expectedParmCnt = code.parmCnt;
    _op._parms.assign(code.parmCnt, std::string());
    _op._codeSet = true;
    Show(bytes.substr(0, kCodeLength), false);
    used = kCodeLength;
  }
  if (!_op._handleSet) {
    if (bytes.size() - used < kHandleLength) return used;
    bytes.copy(_op._handle.data(), kHandleLength, used);
    _op._handleSet = true;
    Show(bytes.substr(used, kHandleLength), false);
    used += kHandleLength;
  }
  while (_op._completeParms < _op._expectedParmCnt && used < bytes.size()) {
    const std::string_view rest = bytes.substr(used);
    const size_t end = rest.find(kLineEnd);
    size_t take = end;
    if (end == std::string_view::npos) take = rest.back() == '\r' ? rest.size() - 1 : rest.size();
    std::string& parm = _op._parms[_op._completeParms];
    const bool secret = IsSecretParm(_op._op, _op._completeParms);
    parm.append(rest.substr(0, take));
    Show(rest.substr(0, take), secret);
    used += take;
    if (parmLimit != 0 && parm.size() > parmLimit) {
      status = Status::kTooLong;
      return used;
    }
    if (end == std::string_view::npos) break;
    Show(kLineEnd, false);
    used += kLineEnd.size();
    ++_op._completeParms;
  }
  if (_op.Complete()) status = Status::kComplete;
  return used;
}

void RequestDecoder::Reset() {
  for (std::string& parm : _op._parms) Wipe(parm);
  _op = OpData();
}

std::string RequestDecoder::TakeShown() { return std::exchange(_shown, std::string()); }

void RequestDecoder::Show(std::string_view bytes, bool secret) {
  for (const char c : bytes) {
    if (secret) {
      _shown += '*';
    } else if (c == '\r') {
      _shown += "\\r";
    } else if (c == '\n') {
      _shown += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      _shown += escaped;
    } else {
      _shown += c;
    }
  }
}

}  // namespace admintool::sync
