/*
 * Declares the implementation of IQDToolSupport that NewTS hands out. Callers pass pages as byte
 * views and the state of a file in `vars`, which GetDBAttributes may change and Encrypt and
 * Decrypt only read. The class adds no fields of its own, so what one call learns about a file
 * reaches the next only through the caller.
 */
#pragma once

#include "storage/store/tool_support.h"

namespace admintool {

// The page format of store version 10 and later, which has neither compressed files nor map files.
class QDToolSupport : public IQDToolSupport {
 public:
  using IQDToolSupport::IQDToolSupport;

  // Packing leaves 4 bits for the file, so only file numbers up to 15 survive it; GetPageId has no
  // such limit.
  uint32_t GetPageNo(ByteView page) const override;
  a_page_offset GetFree(ByteView page) const override;
  a_page_offset GetLogFreeForEmptyPage() const override;
  // Returns the option bits selected by `mask`, still in their places, not a yes or no.
  uint32_t Options(ByteView defpage, uint32_t mask) const override;
  bool GetActiveBit(ByteView defpage, a_file_id file_no) const override;
  uint32_t redo_page(ByteView defpage) const override;
  a_page_offset redo_offset(ByteView defpage) const override;
  a_physical_page DbspaceSize(ByteView defpage) const override;
  a_db_file_result GetDBAttributes(a_dezudid_vars& vars, ByteView defpage, uint32_t packed_page_no,
                                   const char* key) override;
  // Works in place and may fail halfway, so keep a copy if the working page is still needed. A
  // view that is not exactly one page long is refused.
  bool Encrypt(const a_dezudid_vars& vars, MutableByteView page, a_physical_page page_no,
               bool fixup) override;
  bool Decrypt(const a_dezudid_vars& vars, MutableByteView page, a_physical_page page_no,
               bool fixup) override;
  bool decompress_page(const a_dezudid_vars& vars, MutableByteView page, uint32_t origin,
                       uint16_t size, uint32_t page_no) override;
  void SetLogPosition(const a_dezudid_vars& vars, MutableByteView defpage, uint32_t packed_page_no,
                      a_page_offset offset) override;
  uint32_t GetMappedDefPageNo() const override;
  // FILE_NOT_DB means that the page of names is page 0 or could not be read;
  // FILE_LOG_NAME_NOT_FOUND means that no name was found.
  a_db_file_result GetLogNames(ByteView defpage, const a_dezudid_vars& vars,
                               StoredLogNames& names) override;
  a_db_file_result SetLogNames(MutableByteView defpage, const a_dezudid_vars& vars,
                               const char* name, const char* mirror,
                               MutableByteView names_page) override;
  a_db_file_result GetLogNamesFromMapFile(const a_dezudid_vars& vars,
                                          StoredLogNames& names) override;
  a_page_info GetPageInfo(ByteView page) const override;
  std::optional<a_row_info> GetRowInfo(ByteView row) const override;
  RowSlot AccessRow(ByteView page, unsigned index) const override;
  // Takes the place of `delete` for objects from NewTS.
  void release() override;
  // Call it only when no more enciphered pages of this file are to be converted.
  void FiniEncryption(a_dezudid_vars& vars) override;
  a_checkpoint_log_info GetCheckpointLogInfo(ByteView page) const override;
  CharsetLabels GetCharsetLabels(ByteView defpage) const override;
  a_page_id GetPageId(ByteView page) const override;
  a_page_id redo_page_id(ByteView defpage) const override;
  // `expected` is the id in two parts; GetDBAttributes takes the same id packed.
  a_db_file_result GetDBAttributesWithPageId(a_dezudid_vars& vars, ByteView defpage,
                                             a_page_id expected, const char* key) override;
  void SetLogPositionWithPageId(const a_dezudid_vars& vars, MutableByteView defpage,
                                a_page_id redo_page, a_page_offset offset) override;
};

IQDToolSupport* NewTS(IQDTools* tools);

}  // namespace admintool
