// Decodes the requests of one connection from the bytes as they arrive, in pieces of any size:
// a two-letter code, a four-byte handle, then the code's parameters, each ended by CR LF. A CR
// at the end of a piece may begin the pair, so it stays undecoded until more bytes come.
//
// While decoding, the decoder also writes a printable copy of what it consumed for the
// received-bytes log, with the credentials of AC and the option texts of SY and SU masked.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sync/server_mode/server_codes.h"

namespace admintool::sync {

struct OpData {
  SyncOp _op = SYNCOP_UNKNOWN;
  bool _codeSet = false;
  std::array<char, 5> _handle{};
  bool _handleSet = false;
  std::vector<std::string> _parms;
  uint32_t _completeParms = 0;
  uint32_t _expectedParmCnt = 0;

  std::string_view Handle() const { return {_handle.data(), 4}; }
  bool Complete() const { return _handleSet && _completeParms == _expectedParmCnt; }
};

// Whether parameter `index` of `op` may hold a secret: the AC credentials, the option texts.
bool IsSecretParm(SyncOp op, uint32_t index);

class RequestDecoder {
 public:
  enum class Status { kNeedMore, kComplete, kTooLong };

  // Decodes from the front of `bytes` until a request is complete or the bytes are used up, and
  // returns how many it consumed. kTooLong: a parameter grew beyond `parmLimit` (0: no limit).
  size_t Decode(std::string_view bytes, size_t parmLimit, Status& status);

  const OpData& Request() const { return _op; }
  // Forgets the request, wiping its parameters.
  void Reset();
  ~RequestDecoder() { Reset(); }

  // The printable copy of what was consumed since the last call.
  std::string TakeShown();

 private:
  void Show(std::string_view bytes, bool secret);

  OpData _op;
  std::string _shown;
};

}  // namespace admintool::sync
