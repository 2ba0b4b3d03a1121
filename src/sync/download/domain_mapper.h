// The domain mappers fill the value slots of one downloaded row:
//
//   RPDomainMapper        decodes the packed row from the stream into the slots' host variables
//   BlobDomainMapper      moves the long values that follow the row into connection variables
//   SkipBlobDomainMapper  passes over them
//   PrintDomainMapper     prints the row's values for the verbose log
//
// A mapper lives for one row. `populate` gives 1 on success and 0 on failure: a stream failure is
// recorded in the stream (a value that is cut, damaged or too large for its variable counts as
// one), and the caller reports it; an SQL failure has been reported by the mapper.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "sql/client/descriptor.h"
#include "sql/client/statement.h"
#include "sync/download/rp_input_stream.h"
#include "sync/download/value_array.h"

namespace admintool {
class Article;
}

namespace admintool::sync {

class SyncDB;

// How a table's downloaded rows are matched against the keys of pending upload operations.
struct DnLdPKInfo {
  uint32_t pkColCnt = 0;
  uint32_t pkBitCnt = 0;
  uint32_t bitByteCnt = 0;
  uint32_t prefixLen = 0;
  uint8_t prefix[10] = {};  // the table id as a packed varint
};

// The upload's operations that wait to be sent, as the conflict check asks about them. The
// upload's merger answers.
class PendingUploadKeys {
 public:
  // `row` is the downloaded row from its bit area to the end of its key values.
  virtual bool RowExists(const DnLdPKInfo& key, ByteView row) = 0;

 protected:
  ~PendingUploadKeys() = default;
};

// The size and first bytes of a long value, for the verbose log.
struct BlobPrintInfo {
  static constexpr size_t kPrefixSize = 32;
  uint64_t size = 0;
  uint8_t prefix[kPrefixSize] = {};
};

class DomainMapper {
 public:
  explicit DomainMapper(VariantDataArray& varData) : _varData(varData) {}
  DomainMapper(const DomainMapper&) = delete;
  DomainMapper& operator=(const DomainMapper&) = delete;
  virtual ~DomainMapper() = default;

  virtual int populate() = 0;

 protected:
  VariantDataArray& _varData;
};

// The caller has started the row (ReadRowHeader) and ends it afterwards. Set `_pkInfo` and
// `_merger` to check the row's key against the pending upload.
class RPDomainMapper final : public DomainMapper {
 public:
  RPDomainMapper(VariantDataArray& varData, RPInputSyncStream& strm)
      : DomainMapper(varData), _strm(strm) {}

  int populate() override;

  const DnLdPKInfo* _pkInfo = nullptr;
  PendingUploadKeys* _merger = nullptr;
  bool _conflictDetected = false;
  uint32_t _blobCnt = 0;

 private:
  bool readValue(a_value_hold& slot);
  bool readNumeric(a_value_hold& slot);
  bool readZoned(a_value_hold& slot);
  bool checkConflict();

  RPInputSyncStream& _strm;
};

class SkipBlobDomainMapper final : public DomainMapper {
 public:
  SkipBlobDomainMapper(VariantDataArray& varData, RPInputSyncStream& strm)
      : DomainMapper(varData), _strm(strm) {}

  int populate() override;

 private:
  RPInputSyncStream& _strm;
};

// Assembles each long value in the connection variable that its slot names, on the main
// connection. `printInfo`, when given, has one entry per long column.
class BlobDomainMapper final : public DomainMapper {
 public:
  static constexpr uint32_t kPieceRoom = 32'767;

  BlobDomainMapper(VariantDataArray& varData, RPInputSyncStream& strm, SyncDB& syncdb,
                   std::span<BlobPrintInfo> printInfo = {});
  ~BlobDomainMapper() override;

  int populate() override;
  // Whether the last populate failed on a statement rather than on the stream.
  bool sqlFailed() const { return _sqlFailed; }

 private:
  bool readBlob(const a_value_hold& slot, BlobPrintInfo* info);
  bool append(uint32_t length, BlobPrintInfo* info);
  bool sqlError();
  bool assigned(const sql::Status& status);

  RPInputSyncStream& _strm;
  SyncDB& _syncdb;
  sql::Statement _stmt;
  // One DT_BINARY variable, made for the first long value; the pieces are read straight into it.
  sql::Descriptor _piece;
  std::span<BlobPrintInfo> _printInfo;
  bool _sqlFailed = false;
};

// Prints one row of `table` whose slots are in upload order (key columns first).
class PrintDomainMapper final : public DomainMapper {
 public:
  PrintDomainMapper(VariantDataArray& varData, const Article& table,
                    std::span<const BlobPrintInfo> printInfo = {})
      : DomainMapper(varData), _table(table), _printInfo(printInfo) {}

  int populate() override;

  static void printHex(ByteView data, const char* colName);
  static void printBlob(const BlobPrintInfo& info, const char* colName);
  static void printNumeric(const a_value_hold& slot, const char* colName);

 private:
  void printValue(const a_value_hold& slot, const char* colName);

  const Article& _table;
  std::span<const BlobPrintInfo> _printInfo;
};

}  // namespace admintool::sync
