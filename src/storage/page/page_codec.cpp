/*
 * Converts pages in place between working and stored form. DoEncrypt checks the working page, then
 * moves header bytes, enciphers and adds the checksum; DoDecrypt checks the stored bytes first and
 * undoes the rest in reverse. HasTrailingHeader picks one of two layouts, and the choice must
 * agree between writing and reading. The checksum covers the bytes as stored, so it can be tested
 * before any deciphering. Page 0 is neither moved nor enciphered here.
 */
#include "storage/page/page_codec.h"

#include <algorithm>

#include "base/encoding/common_crc32.h"
#include "storage/page/table_page.h"

namespace admintool {
namespace {

// A database rewrites this page in a way that can leave its checksum behind.
constexpr a_physical_page kUncheckedDatabasePage = 5;

constexpr size_t kBitsOffset = offsetof(a_page_head, _bits);
// The bits and the sequence number are neighbours at offsets 6 to 15, so one exchange of 10 bytes
// moves both.
constexpr size_t kBitsAndMsnSize = offsetof(a_page_head, _page_type) - kBitsOffset;

// The stored form of the files that have no trailing header exchanges these bytes.
constexpr size_t kOlderSwapOffset = offsetof(a_page_head, _msn);
// From offset 8 this reaches offset 23, so the first four bytes after the 20-byte header move too.
// The id and the bits, at 0 to 7, stay in place.
constexpr size_t kOlderSwapSize = 16;

// The last four bytes are left out because the sum itself is stored there.
uint32_t Checksum(ByteView page) { return CommonCrc32(page.first(page.size() - kPageFootSize)); }

void StoreChecksum(const a_dezudid_vars& vars, MutableByteView page) {
  StoreLittle(vars.GetFooter(page).data(), Checksum(page));
}

// The two ranges must not overlap.
void SwapBytes(MutableByteView page, size_t first, size_t second, size_t count) {
  std::swap_ranges(&page[first], &page[first + count], &page[second]);
}

void SwapHeaderOlder(MutableByteView page, size_t foot_size) {
  SwapBytes(page, kOlderSwapOffset, page.size() - foot_size - kOlderSwapSize, kOlderSwapSize);
}

bool HasTrailingHeader(const a_dezudid_vars& vars) {
  return vars.capabilities.Has(capability::kStore11) ||
         vars.capabilities.Has(capability::kTrailingHeader);
}

// Valid only while the header is swapped. On a 4096-byte page with a 4-byte footer the bits lie at
// 4082, ahead of the sequence number.
a_page_head_bits& TrailingBits(const a_dezudid_vars& vars, MutableByteView page) {
  return MutableOverlay<a_page_head_bits>(page, page.size() - vars.Foot_size - kBitsAndMsnSize);
}

// A missing cipher counts as failure, so a page that should be enciphered is never passed on as
// plain bytes.
bool Encipher(const a_dezudid_vars& vars, MutableByteView page, uint32_t salt) {
  return vars.encrypt && vars.encrypt->EncryptPage(page, salt) == QDCI_OK;
}

bool Decipher(const a_dezudid_vars& vars, MutableByteView page, uint32_t salt) {
  return vars.encrypt && vars.encrypt->DecryptPage(page, salt) == QDCI_OK;
}

void StoreFirstPage(const a_dezudid_vars& vars, MutableByteView page) {
  a_definition_page& definition = MutableDefinitionPage(page);
  definition.head._bits.checksum = 1;
  // Cleared before GenChecksum, whose sum covers these fields.
  if (HasTrailingHeader(vars)) definition.sector_checksum1 = definition.sector_checksum2 = 0;
  GenChecksum(vars, page, definition.head._bits);
}

bool StoreWithTrailingHeader(const a_dezudid_vars& vars, MutableByteView page,
                             a_physical_page page_no, bool whole_file) {
  // Read before the swap, which puts other bytes where the header's bits were.
  const bool encipher = whole_file || PageHead(page)._bits.content_encrypted;
  swap_header_new(page, vars.Foot_size);
  if (encipher && !Encipher(vars, page, page_no)) return false;

  if (encipher && !vars.encrypt->by_sectors()) {
    // The region covers the moved bits. They must not be touched, may seem to ask for a checksum,
    // and cannot tell a reader that this one page is enciphered.
    StoreChecksum(vars, page);
    // For a single enciphered page this is a failure, although the page has already been changed.
    return whole_file;
  }
  GenChecksum(vars, page, TrailingBits(vars, page));
  return true;
}

bool StoreInOlderForm(const a_dezudid_vars& vars, MutableByteView page, bool whole_file) {
  a_page_head& head = MutablePageHead(page);
  if (head._bits.content_encrypted && vars.IsEncrypted()) return false;  // no reader would take it
  const bool encipher = whole_file || head._bits.content_encrypted;
  // The salt is the page's own packed id, not `page_no`: page 5 of file 1 gives 0x10000005.
  // LoadFromOlderForm takes it from the same header, so a changed id would spoil the deciphering.
  if (encipher && !Encipher(vars, page, Pack(head.id()))) return false;
  SwapHeaderOlder(page, vars.Foot_size);
  GenChecksum(vars, page, head._bits);
  return true;
}

bool LoadWithTrailingHeader(const a_dezudid_vars& vars, MutableByteView page,
                            a_physical_page page_no, bool whole_file) {
  const bool enciphered = whole_file || TrailingBits(vars, page).content_encrypted;
  // Deciphering comes before the swap, because the page was enciphered with its header already
  // moved.
  if (enciphered && !Decipher(vars, page, page_no)) return false;
  swap_header_new(page, vars.Foot_size);
  return true;
}

bool LoadFromOlderForm(const a_dezudid_vars& vars, MutableByteView page, bool whole_file) {
  SwapHeaderOlder(page, vars.Foot_size);
  const a_page_head& head = PageHead(page);
  if (head._bits.content_encrypted && vars.IsEncrypted()) return false;
  const bool enciphered = whole_file || head._bits.content_encrypted;
  return !enciphered || Decipher(vars, page, Pack(head.id()));
}

bool MayHaveBadChecksum(const a_dezudid_vars& vars, ByteView page, a_physical_page page_no) {
  if (page_no == 0) return true;
  if (page_no != kUncheckedDatabasePage || vars.is_log) return false;
  // The file number can be read from a stored page, since neither layout moves offset 4.
  return HasTrailingHeader(vars) ||
         (PageHead(page)._file_no == kMainFile && vars.Creation_date % 2 == 0);
}

// Sequence numbers once had 32 bits, and the older form fills the rest with ones.
void NarrowSequenceNumber(a_page_head& head) {
  // For example, 0xFFFFFFFF00001234 becomes 0x1234; a number with any other upper half is kept.
  if (head._msn >> 32 == UINT32_MAX) head._msn &= UINT32_MAX;
}

}  // namespace

bool DoEncrypt(const a_dezudid_vars& vars, MutableByteView page, a_physical_page page_no,
               EncryptOptions options) {
  if (page.size() != vars.Page_size || page.empty()) return false;
  // The check reads the page type and row directory, so it must run before bytes are moved or
  // enciphered.
  if (options.FixUp && !PageVersionFixupEx(page, /*read=*/false)) return false;
  if (page_no == 0) {
    StoreFirstPage(vars, page);
    return true;
  }
  const bool whole_file = options.file_encrypted || vars.IsEncrypted();
  return HasTrailingHeader(vars) ? StoreWithTrailingHeader(vars, page, page_no, whole_file)
                                 : StoreInOlderForm(vars, page, whole_file);
}

bool DoDecrypt(const a_dezudid_vars& vars, MutableByteView page, a_physical_page page_no,
               DecryptOptions options) {
  if (page.size() != vars.Page_size || page.empty()) return false;
  const bool trailing = HasTrailingHeader(vars);
  a_page_head& head = MutablePageHead(page);
  // StoreFirstPage sets the same bit before it computes the sum, so on a page stored that way this
  // changes nothing.
  if (page_no == 0) head._bits.checksum = 1;

  // This refers to bytes within the page, so it must be used before loading moves them. Under a
  // region cipher the trailing bits are still enciphered here and may ask for a checksum by
  // chance, which is why the storing side then writes one in every case.
  const a_page_head_bits& bits = trailing && page_no != 0 ? TrailingBits(vars, page) : head._bits;
  const bool intact = (!options.verify_every_page && MayHaveBadChecksum(vars, page, page_no)) ||
                      VerifyChecksum(vars, page, bits);
  // With `avoid_torn_page` the work goes on, but the result is still false at the end; the caller
  // gets a working page and the news that its checksum was bad.
  if (!intact && !options.avoid_torn_page) return false;

  if (page_no != 0) {
    const bool whole_file = options.file_encrypted || vars.IsEncrypted();
    const bool loaded = trailing ? LoadWithTrailingHeader(vars, page, page_no, whole_file)
                                 : LoadFromOlderForm(vars, page, whole_file);
    if (!loaded) return false;
  }
  if (options.FixUp && !PageVersionFixupEx(page, /*read=*/true)) return false;
  if (intact && !trailing) NarrowSequenceNumber(head);
  return intact;
}

void GenChecksum(const a_dezudid_vars& vars, MutableByteView page, a_page_head_bits& bits) {
  if (!vars.HasChecksums() && !vars.HasTemporaryChecksums() && !bits.checksum) {
    // VerifyChecksum takes this bit as a promise, so a stale one would make the page fail when
    // read.
    bits.is_checksum = 0;
    return;
  }
  if (vars.HasTemporaryChecksums()) bits.is_checksum = 1;  // first, since the checksum covers it
  StoreChecksum(vars, page);
}

bool VerifyChecksum(const a_dezudid_vars& vars, ByteView page, const a_page_head_bits& bits) {
  // Temporary checksums need no test of the file's setting, as each such page says so in
  // `is_checksum`. True can therefore also mean that there was nothing to check.
  const bool has_one = vars.HasChecksums() || bits.checksum || bits.is_checksum;
  return !has_one || DoVerifyChecksum(vars, page);
}

bool DoVerifyChecksum(const a_dezudid_vars& vars, ByteView page) {
  return LoadLittle<uint32_t>(vars.GetFooter(page).data()) == Checksum(page);
}

void swap_header_new(MutableByteView page, size_t foot_size) {
  // With 4096 bytes and a 4-byte footer, offsets 6 to 15 change places with 4082 to 4091, and 18
  // to 19 with 4080 to 4081.
  const size_t bits_and_msn = page.size() - foot_size - kBitsAndMsnSize;
  SwapBytes(page, kBitsOffset, bits_and_msn, kBitsAndMsnSize);
  SwapBytes(page, offsetof(a_page_head, _avail2), bits_and_msn - sizeof(a_page_offset),
            sizeof(a_page_offset));
}

}  // namespace admintool
