// What each scheduled upload carries: its publications (shared with other uploads through one
// index, so that one log scan feeds them all), its article set, its scan store, and for each of its
// publications the subscription, scan range and sent offset that belong to this upload alone.
//
// Ownership: UploadSelection owns every UploadData and PubInfo; the pointers stay valid until
// freeUploadInfo. The subscription rows belong to the definitions (stale after a reload, which
// the worker follows with freeUploadInfo and a new build).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text/redo_pos.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {

class ScheduledUpload;
class UploadData;

enum UploadType : uint32_t { UPT_NORMAL = 0, UPT_PARTIAL = 1, UPT_NONE = 2, UPT_UNKNOWN = 3 };

// The merge store and table stores of one upload while the log is scanned; the engine makes them.
class UploadScanStore {
 public:
  virtual ~UploadScanStore() = default;
};

// One publication as the uploads see it. The entry is shared by every upload that carries the
// publication, whatever their remote users.
struct PubInfo {
  uint32_t pub_id = 0;
  SyssyncRow* subscription = nullptr;                     // the row that created the entry
  std::vector<UploadData*> upload_data;                   // in creation order
  std::optional<std::string> oldScriptVer, newScriptVer;  // of a change met in the log
};

// One publication of one upload, with what is the upload's own: another remote user's upload of
// the same publication has its own subscription, range and sent offset.
struct UploadPub {
  PubInfo* pub = nullptr;
  SyssyncRow* subscription = nullptr;
  a_redo_pos requested_start_offset = kNoRedoPos;
  a_redo_pos requested_end_offset = kNoRedoPos;
  a_redo_pos log_sent = kNoRedoPos;
};

class UploadData {
 public:
  // Copies the scheduled upload's names; the article set has room for `articleCount` articles.
  // Throws std::bad_alloc.
  UploadData(uint32_t articleCount, ScheduledUpload& upload);
  UploadData(const UploadData&) = delete;
  UploadData& operator=(const UploadData&) = delete;

  // Inserts after the publications with the same or a lower id. False without memory.
  bool AddPubInfo(const UploadPub& pub);

  void SetScriptVer(const char* version);
  const char* GetScriptVer() const { return _scriptVer ? _scriptVer->c_str() : nullptr; }
  const std::optional<std::string>& ScriptVer() const { return _scriptVer; }
  void SetScriptVer(std::optional<std::string> version) { _scriptVer = std::move(version); }
  // Null for an index out of range.
  PubInfo* GetPubInfo(uint32_t index) const;
  const UploadPub* GetUploadPub(uint32_t index) const;
  UploadPub* GetUploadPub(uint32_t index) {
    return index < _publications.size() ? &_publications[index] : nullptr;
  }
  uint32_t GetPubInfoCnt() const { return static_cast<uint32_t>(_publications.size()); }
  const char* GetTVUser() const { return Text(_tvUser); }
  const char* GetPubNames() const { return Text(_pubNames); }
  const char* GetSubNames() const { return Text(_subNames); }
  const BitVector& GetArticleVect() const { return _articleVector; }
  BitVector& GetArticleVect() { return _articleVector; }

  // The upload's publication names in its order, joined with ",".
  std::string PubList() const;
  // Whether the upload carries the subscription.
  bool CarriesSyncId(uint32_t syncId) const;
  bool CarriesPubId(uint32_t pubId) const;

  bool hasLogScanPub = false;
  bool hasScriptedUpldPub = false;
  bool hasDnldOnlyPub = false;
  std::unique_ptr<UploadScanStore> scan_store;
  uint32_t bit_index = 0xFFFFFFFF;
  uint32_t estRowCnt = 0;
  UploadType upldType = UPT_NORMAL;
  // A partial upload that ends before a new definition of one of its tables, not at a change of
  // the script version: it goes under the stored script version.
  bool partial_at_definition = false;
  uint32_t subMustSyncFirst = 0;
  a_redo_pos max_log_offset = kNoRedoPos;
  a_redo_pos last_op_offset = kNoRedoPos;

 private:
  friend class UploadSelection;
  static const char* Text(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }

  std::vector<UploadPub> _publications;  // by publication id
  BitVector _articleVector;
  std::optional<std::string> _tvUser, _pubNames, _subNames, _scriptVer;
};

}  // namespace admintool::sync
