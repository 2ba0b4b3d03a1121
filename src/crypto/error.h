#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/host_mutex.h"
#include "crypto/qdci.h"

namespace admintool {

class DBQDCIEnvironment;
class UTLangStringBase;

// Why a crypto call failed: a code, a system code and texts. It owns copies of the texts.
class DBQDCIError {
 public:
  // From here on, reads and writes are serialized by one of the environment's mutexes.
  void createMutex(const DBQDCIEnvironment& env);

  uint64_t GetCode() const;
  uint64_t GetSystemCode() const;
  bool isError() const { return GetCode() != QdciErrOK; }
  std::optional<std::string> GetParm(size_t index) const;

  void Clear() { Assign({}); }
  void SetCode(uint64_t code);
  // Ignores null, and adds nothing when memory runs out.
  void AddParm(const char* parm);
  // Replaces everything by a code and its one text.
  void Set(uint64_t code, const char* parm = nullptr);

  // Null gives QdciErrUnknown.
  void _CloneFrom(const a_qdci_error* other);
  void CloneFrom(const DBQDCIError* other);

  // The message for the code, empty for no error. `arg` takes the place of the first text.
  std::string GetString(const UTLangStringBase& langstr, const char* arg = nullptr) const;

 private:
  struct Contents {
    uint64_t code = QdciErrOK;
    uint64_t system_code = 0;
    std::vector<std::string> parms;
  };
  class Lock;

  Contents Snapshot() const;
  void Assign(Contents contents);

  Contents _err;
  std::unique_ptr<DBQDCIBaseMutex> _mutex;
};

}  // namespace admintool
