/*
 * Answers the tool-support interface for one page format, mostly by laying the definition page or
 * page header over the caller's bytes and passing the work to functions of the namespace. Calls
 * that take a packed page number unpack it and go through their a_page_id counterparts, so both
 * give the same result. Only GetLogNames reads a page by itself, through `_tools`; the other
 * methods work on what they are handed.
 */
#include "storage/store/built_in_support.h"

#include <utility>

#include "storage/page/log_names.h"
#include "storage/page/page_codec.h"

namespace admintool {

// The caller owns the object and ends its life with release().
IQDToolSupport* NewTS(IQDTools* tools) { return new QDToolSupport(tools); }

// The object must come from `new`, as in NewTS, and must not be used after this call.
void QDToolSupport::release() { delete this; }

// ---- Any page ----

a_page_id QDToolSupport::GetPageId(ByteView page) const { return PageHead(page).id(); }

// Page 7 of the log, file 13, gives 0xD0000007.
uint32_t QDToolSupport::GetPageNo(ByteView page) const { return Pack(GetPageId(page)); }

// Needs a page in working form, because the trailing-header layout moves this field to the page's
// end.
a_page_offset QDToolSupport::GetFree(ByteView page) const { return PageHead(page)._avail2; }

// The first free byte of an empty log page comes right after its 20-byte header.
a_page_offset QDToolSupport::GetLogFreeForEmptyPage() const { return kPageHeadSize; }

// The qualified name is needed: inside the class the plain name finds this method, which would
// call itself.
a_page_info QDToolSupport::GetPageInfo(ByteView page) const { return admintool::GetPageInfo(page); }

std::optional<a_row_info> QDToolSupport::GetRowInfo(ByteView row) const {
  return admintool::GetRowInfo(row);
}

RowSlot QDToolSupport::AccessRow(ByteView page, unsigned index) const {
  return admintool::AccessRow(page, index);
}

a_checkpoint_log_info QDToolSupport::GetCheckpointLogInfo(ByteView page) const {
  return admintool::GetCheckpointLogInfo(page);
}

// ---- The stored form ----

bool QDToolSupport::Encrypt(const a_dezudid_vars& vars, MutableByteView page,
                            a_physical_page page_no, bool fixup) {
  // The other options keep their defaults, so a page is enciphered only if the file is encrypted
  // or the page's own bit asks for it.
  return DoEncrypt(vars, page, page_no, {.FixUp = fixup});
}

bool QDToolSupport::Decrypt(const a_dezudid_vars& vars, MutableByteView page,
                            a_physical_page page_no, bool fixup) {
  // By default a bad checksum ends the work before anything is deciphered, except on page 0 and,
  // for some databases, page 5, where the checksum is not tested.
  return DoDecrypt(vars, page, page_no, {.FixUp = fixup});
}

bool QDToolSupport::decompress_page(const a_dezudid_vars& /*vars*/, MutableByteView /*page*/,
                                    uint32_t /*origin*/, uint16_t /*size*/, uint32_t /*page_no*/) {
  // This format has no compressed files, so the page is left untouched and counts as done.
  return true;
}

// Destroys the cipher. Until `vars` gets another one, encrypting or decrypting an enciphered page
// fails.
void QDToolSupport::FiniEncryption(a_dezudid_vars& vars) { vars.encrypt.reset(); }

// ---- The definition page ----

a_db_file_result QDToolSupport::GetDBAttributesWithPageId(a_dezudid_vars& vars, ByteView defpage,
                                                          a_page_id expected, const char* key) {
  return admintool::GetDBAttributesWithPageId(vars, DefinitionPage(defpage), expected, key);
}

a_db_file_result QDToolSupport::GetDBAttributes(a_dezudid_vars& vars, ByteView defpage,
                                                uint32_t packed_page_no, const char* key) {
  // The low 28 bits are the page and the high 4 the file, so 0x10000000 means page 0 of file 1.
  return GetDBAttributesWithPageId(vars, defpage, Unpack(packed_page_no), key);
}

uint32_t QDToolSupport::Options(ByteView defpage, uint32_t mask) const {
  return DefinitionPage(defpage).options & mask;
}

bool QDToolSupport::GetActiveBit(ByteView defpage, a_file_id file_no) const {
  // The range test must come first, as it guards the array index; a number out of range counts as
  // inactive.
  return file_no < kFileCount && DefinitionPage(defpage).active[file_no] != 0;
}

a_physical_page QDToolSupport::DbspaceSize(ByteView defpage) const {
  return DefinitionPage(defpage).dbspace_size_at_last_checkpoint;
}

CharsetLabels QDToolSupport::GetCharsetLabels(ByteView defpage) const {
  const a_definition_page& page = DefinitionPage(defpage);
  // The texts are copied, so the labels outlive the page.
  return {std::string(FieldText(page.char_charset_label)),
          std::string(FieldText(page.nchar_charset_label))};
}

uint32_t QDToolSupport::GetMappedDefPageNo() const { return 0; }

// ---- The log position ----

a_page_id QDToolSupport::redo_page_id(ByteView defpage) const {
  return RedoPageId(DefinitionPage(defpage));
}

uint32_t QDToolSupport::redo_page(ByteView defpage) const { return Pack(redo_page_id(defpage)); }

a_page_offset QDToolSupport::redo_offset(ByteView defpage) const {
  return DefinitionPage(defpage).redo_offset;
}

void QDToolSupport::SetLogPositionWithPageId(const a_dezudid_vars& vars, MutableByteView defpage,
                                             a_page_id redo_page, a_page_offset offset) {
  admintool::SetLogPositionWithPageId(vars, MutableDefinitionPage(defpage), redo_page, offset);
}

void QDToolSupport::SetLogPosition(const a_dezudid_vars& vars, MutableByteView defpage,
                                   uint32_t packed_page_no, a_page_offset offset) {
  SetLogPositionWithPageId(vars, defpage, Unpack(packed_page_no), offset);
}

// ---- The log names ----

a_db_file_result QDToolSupport::GetLogNames(ByteView defpage, const a_dezudid_vars& /*vars*/,
                                            StoredLogNames& names) {
  // Cleared first, so that a failure leaves no names from an earlier call.
  names = {};
  const a_definition_page& definition = DefinitionPage(defpage);
  // Without such a page number the log's name stands in the definition page itself, and the mirror
  // stays empty.
  const std::optional<a_physical_page> page_no = LogNamePageNo(definition);
  if (!page_no) {
    names.log = FieldText(definition.log.name);
    return names.log.empty() ? FILE_LOG_NAME_NOT_FOUND : FILE_OKAY;
  }

  // Names that were then written to page 0 would destroy the definition.
  if (*page_no == 0) return FILE_NOT_DB;
  PageBuffer page = _tools->ReadDBPageWithPageId({*page_no, kLogFile});
  // An empty buffer means that the page could not be read.
  if (page.empty()) return FILE_NOT_DB;
  const std::optional<LogNameViews> found = DoGetLogNamesFromPage(page);
  if (!found) return FILE_LOG_NAME_NOT_FOUND;
  // Braces evaluate from left to right, so both names are copied before the page is moved. The
  // page and its number go along so that changed names can be written back to the same place.
  names = {std::string(found->log), std::string(found->mirror), std::move(page), *page_no};
  return FILE_OKAY;
}

a_db_file_result QDToolSupport::SetLogNames(MutableByteView defpage, const a_dezudid_vars& /*vars*/,
                                            const char* name, const char* mirror,
                                            MutableByteView names_page) {
  return DoSetLogNames(MutableDefinitionPage(defpage), name, mirror, names_page);
}

a_db_file_result QDToolSupport::GetLogNamesFromMapFile(const a_dezudid_vars& /*vars*/,
                                                       StoredLogNames& names) {
  // There is no map file to search, but the output is still cleared, as in GetLogNames.
  names = {};
  return FILE_LOG_NAME_NOT_FOUND;
}

}  // namespace admintool
