// A store is an append-only spool of variable-length entries that is replayed later, in order or in
// reverse, to an output function. VAdmin creates and destroys stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/function_ref.h"
#include "storage/temp/page_files/page_file.h"
#include "storage/temp/stores/output_data.h"

namespace admintool {

class VAdmin;
struct a_taken_blob;
struct page_offset;

inline constexpr a_user_id kNoFilterUser = kNoSysNum;

class VStore {
 public:
  // An a_output_func, or any other callable of its shape.
  using Output = FunctionRef<int(a_output_data&)>;

  VStore(VAdmin& admin, a_tc_page_type type);

  // Starts an entry, whose first `min_header_size` bytes will lie in one piece. Inside a trigger, a
  // store that excludes triggers keeps only a place holder for a table operation, and nothing else:
  // then the result is false.
  bool opInit(a_op_type type, uint32_t id, uint16_t min_header_size = 0);

  // Appends to the newest entry.
  void write(std::string_view text);
  void write(ByteView bytes) { write(AsText(bytes)); }
  void write(const void* data, size_t length) { write({static_cast<const char*>(data), length}); }

  // The entries made while this is on stay together, in their order, in a reverse replay.
  void setGroupStatus(bool on);

  // Marks the next entry as the start of a table operation, which is what undoOperations counts.
  void tableOperation() { _table_operation = _store_has_table_ops = true; }
  bool hasTableOperations() const { return _store_has_table_ops; }

  // Stands in for `count` table operations that are not stored, with one OP_PLACE_HOLDER entry.
  void addPlaceHolders(uint32_t count);

  // Removes the newest `count` table operations and every entry made after the oldest of them.
  void undoOperations(uint32_t count);

  // Empties the store. The filter user and the publication name stay.
  void reset();

  void triggerBegin() { _inside_trigger = true; }
  void triggerEnd() { _inside_trigger = false; }
  bool insideTrigger() const { return _inside_trigger; }
  void excludeTriggers(bool exclude = true) { _exclude_trigger = exclude; }
  bool excludesTriggers() const { return _exclude_trigger; }
  void refreshmvBegin() { _inside_refreshmv = true; }
  void refreshmvEnd() { _inside_refreshmv = false; }
  bool insideRefreshMV() const { return _inside_refreshmv; }
  void loadTableBegin() { _inside_load_table = true; }
  void loadTableEnd() { _inside_load_table = false; }
  bool insideLoadTable() const { return _inside_load_table; }
  void setFilterUser(a_user_id user) { _filtered = user; }
  a_user_id getFilterUser() const { return _filtered; }
  void setPubName(std::string_view name) { _pub_name = name.substr(0, kMaxPubNameLength); }

  // The bytes written since the last reset.
  size_t getLineLength() const { return _line_length; }
  void resetLineLength() { _line_length = 0; }

  // Both hand the current page to the cache.
  void filledStore() { _vfile.writePage(); }
  page_num storeToAddress();

  // Replays every entry that is not deleted, newest first if the administrator is reciprocal. An
  // output failure is fatal. The store is not changed.
  void outputStore(a_redo_pos commit_pos, a_connection_id conn_id, Output output);

  // Replays the long value with that address, of the same administrator. False when there is no
  // such value or the output function ended the replay.
  bool outputBlob(page_num address, Output output);

  // VAdmin::takeBlob for the long value with that address, of the same administrator.
  bool takeBlob(page_num address, const VFileManager& manager, a_taken_blob& taken);

  // The newest piece: ask right after opInit for the start of an entry. A handle is valid until
  // its entry is undone or the store is reset, and only valid handles may be used.
  a_v_entry_hdl getEntryHdl();

  // Describes one piece, whose bytes are valid until the store is next used, and says whether it is
  // deleted. A piece that is continued goes on at `NextPiece(handle)`.
  bool readEntry(a_v_entry_hdl handle, a_output_data& piece);
  static a_v_entry_hdl NextPiece(a_v_entry_hdl handle);

  // These mark one piece, or all pieces of an entry, as deleted. The room is not used again.
  void deleteEntry(a_v_entry_hdl handle);
  void deleteMultiPageEntry(a_v_entry_hdl handle, bool restore_cur_page);

  // Marks every piece as deleted, page by page, as deleting each entry would.
  void deleteAllEntries();

  // Returns to the end after reading or deleting. Appending does so by itself.
  void load_last_page() { _vfile.readLastPage(); }

  uint64_t getDeletedBytes() const { return _deletedBytes; }
  uint32_t numPages() const { return _vfile.numPages(); }

 private:
  friend class VAdmin;
  class Replay;

  static constexpr size_t kMaxPubNameLength = 129;

  bool Excluded() const { return _inside_trigger && _exclude_trigger; }
  void StartEntry(page_offset slot, uint16_t min_header_size);
  void AddSlot(page_offset slot);
  void ContinueOnNewPage();
  void ClearPage();
  void GoToEntry(a_v_entry_hdl handle);
  bool DeletePiece(a_v_entry_hdl handle);

  VAdmin& _vadmin;
  VFile _vfile;
  bool _exclude_trigger;
  bool _reciprocal;
  bool _inside_trigger = false;
  bool _inside_refreshmv = false;
  bool _inside_load_table = false;
  bool _store_has_table_ops = false;
  bool _table_operation = false;
  bool _part_of_group = false;
  bool _group_is_started = false;
  a_user_id _filtered = kNoFilterUser;
  uint64_t table_operations_ = 0;
  size_t _line_length = 0;
  uint64_t _deletedBytes = 0;
  std::string _pub_name;
};

}  // namespace admintool
