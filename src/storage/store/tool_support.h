// The page-format interface: every page that the tools read or write goes through it, so that they
// depend on no store's layout. The older stores are served by a library of their own, which is why
// the order of the virtual functions is fixed.
//
// Pages are in working form unless said otherwise. A `defpage` is a file's definition page, or at
// least its first MaxDefPageSize() bytes.
#pragma once

#include <optional>
#include <string>

#include "storage/page/header_fields.h"
#include "storage/page/table_page.h"
#include "storage/store/page_info.h"

namespace admintool {

// How a page format reads further pages of its file. An empty buffer means failure.
class IQDTools {
 public:
  virtual PageBuffer ReadDBPage(uint32_t packed_page_no) = 0;
  virtual PageBuffer ReadDBPageWithPageId(a_page_id id) = 0;
  virtual ~IQDTools() = default;
};

// The names as a database stores them; an empty one means that there is no such file.
struct StoredLogNames {
  std::string log;
  std::string mirror;
  PageBuffer page;  // that holds them; empty when the definition page does
  a_physical_page page_no = 0;
};

struct CharsetLabels {
  std::string db_charset;
  std::string nchar_charset;
};

class IQDToolSupport {
 public:
  explicit IQDToolSupport(IQDTools* tools) : _tools(tools) {}
  IQDToolSupport(const IQDToolSupport&) = delete;
  IQDToolSupport& operator=(const IQDToolSupport&) = delete;

  // The page's own id, packed.
  virtual uint32_t GetPageNo(ByteView page) const = 0;
  // The offset of a log page's first free byte, and its value on a page without records.
  virtual a_page_offset GetFree(ByteView page) const = 0;
  virtual a_page_offset GetLogFreeForEmptyPage() const = 0;

  virtual uint32_t Options(ByteView defpage, uint32_t mask) const = 0;
  virtual bool GetActiveBit(ByteView defpage, a_file_id file_no) const = 0;
  // The present log position: its packed page, and the offset there.
  virtual uint32_t redo_page(ByteView defpage) const = 0;
  virtual a_page_offset redo_offset(ByteView defpage) const = 0;
  // The pages of the file at the last checkpoint.
  virtual a_physical_page DbspaceSize(ByteView defpage) const = 0;

  // GetDBAttributesWithPageId, for a packed id.
  virtual a_db_file_result GetDBAttributes(a_dezudid_vars& vars, ByteView defpage,
                                           uint32_t packed_page_no, const char* key) = 0;

  // To and from the stored form, in place. After a failure the page is of no use.
  [[nodiscard]] virtual bool Encrypt(const a_dezudid_vars& vars, MutableByteView page,
                                     a_physical_page page_no, bool fixup) = 0;
  [[nodiscard]] virtual bool Decrypt(const a_dezudid_vars& vars, MutableByteView page,
                                     a_physical_page page_no, bool fixup) = 0;
  // Expands the first `size` bytes of `page` to its stored form. `origin` is its file, packed.
  [[nodiscard]] virtual bool decompress_page(const a_dezudid_vars& vars, MutableByteView page,
                                             uint32_t origin, uint16_t size, uint32_t page_no) = 0;

  // SetLogPositionWithPageId, for a packed id.
  virtual void SetLogPosition(const a_dezudid_vars& vars, MutableByteView defpage,
                              uint32_t packed_page_no, a_page_offset offset) = 0;

  // Of a map file: the packed number of its real definition page.
  virtual uint32_t GetMappedDefPageNo() const = 0;

  virtual a_db_file_result GetLogNames(ByteView defpage, const a_dezudid_vars& vars,
                                       StoredLogNames& names) = 0;
  // Changes those that are not null, in `defpage` or in the page that GetLogNames gave.
  virtual a_db_file_result SetLogNames(MutableByteView defpage, const a_dezudid_vars& vars,
                                       const char* name, const char* mirror,
                                       MutableByteView names_page) = 0;
  virtual a_db_file_result GetLogNamesFromMapFile(const a_dezudid_vars& vars,
                                                  StoredLogNames& names) = 0;

  virtual a_page_info GetPageInfo(ByteView page) const = 0;
  virtual std::optional<a_row_info> GetRowInfo(ByteView row) const = 0;
  virtual RowSlot AccessRow(ByteView page, unsigned index) const = 0;

  // Destroys this object.
  virtual void release() = 0;
  // Destroys the cipher, whose code may go away with this object's library.
  virtual void FiniEncryption(a_dezudid_vars& vars) = 0;

  virtual a_checkpoint_log_info GetCheckpointLogInfo(ByteView page) const = 0;
  virtual CharsetLabels GetCharsetLabels(ByteView defpage) const = 0;

  virtual a_page_id GetPageId(ByteView page) const = 0;
  virtual a_page_id redo_page_id(ByteView defpage) const = 0;
  // Checks the page, fills `vars` and sets its cipher up. `key` is null when there is none.
  virtual a_db_file_result GetDBAttributesWithPageId(a_dezudid_vars& vars, ByteView defpage,
                                                     a_page_id expected, const char* key) = 0;
  // Stores the log position, and from `vars` the log's start and the truncation points.
  virtual void SetLogPositionWithPageId(const a_dezudid_vars& vars, MutableByteView defpage,
                                        a_page_id redo_page, a_page_offset offset) = 0;

 protected:
  virtual ~IQDToolSupport() = default;

  IQDTools* _tools;
};

// The type of the entry "NewTS" of a page-format library. Null means failure.
using NewToolSupport = IQDToolSupport*(IQDTools* tools);

}  // namespace admintool
