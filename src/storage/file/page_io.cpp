#include "storage/file/page_io.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "locale/messages/lang_string.h"
#include "messages/storage.h"
#include "report/reports.h"

namespace admintool {
namespace {

int64_t PageStart(const a_headpage_info& hdi, a_physical_page page_no) {
  return int64_t{page_no} * hdi.page_size;
}

// The number of bytes read, or -1.
int64_t ReadAt(const a_headpage_info& hdi, MutableByteView bytes, int64_t position) {
  if (_posix_lseek(hdi.file.get(), position, SEEK_SET) < 0) return -1;
  return _posix_read(hdi.file.get(), bytes.data(), bytes.size());
}

int64_t WriteAt(const a_headpage_info& hdi, ByteView bytes, int64_t position) {
  if (_posix_lseek(hdi.file.get(), position, SEEK_SET) < 0) return -1;
  return _posix_write(hdi.file.get(), bytes.data(), bytes.size());
}

// The first page of a compressed file is stored as in any other, and the rest are found through
// the table behind it.
bool IsCompressedPage(const a_headpage_info& hdi, a_physical_page page_no) {
  return hdi.DB.IsCompressed && page_no != 0;
}

void ReportWriteError(MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, msg::kPageWriteFailed, OSLangString.Strerror(errno));
}

}  // namespace

bool ReadPage(const a_headpage_info& hdi, MutableByteView page, a_physical_page page_no,
              MSG_CALLBACK errorrtn) {
  const int64_t count = ReadAt(hdi, page, PageStart(hdi, page_no));
  if (count == std::ssize(page)) return true;
  BadReadSize(count, errorrtn);
  return false;
}

bool PageRunReader::Read(MutableByteView page, a_physical_page page_no, a_physical_page limit,
                         MSG_CALLBACK errorrtn) {
  const size_t size = page.size();
  if (size != _page_size || page_no >= limit || page_no < _first || page_no - _first >= _count) {
    _count = 0;
    const size_t room = std::max<size_t>(kRunBytes / std::max<size_t>(size, 1), 1);
    const size_t wanted = page_no < limit ? std::min<size_t>(room, limit - page_no) : 0;
    if (wanted < 2) return ReadPage(_hdi, page, page_no, errorrtn);
    _run.resize(wanted * size);
    const int64_t count =
        _posix_pread(_hdi.file.get(), _run.data(), _run.size(), PageStart(_hdi, page_no));
    if (count < std::ssize(page)) return ReadPage(_hdi, page, page_no, errorrtn);
    _page_size = size;
    _first = page_no;
    _count = static_cast<a_physical_page>(count / std::ssize(page));
  }
  std::copy_n(_run.begin() + (page_no - _first) * size, size, page.begin());
  return true;
}

bool ReadDBPage(const a_headpage_info& hdi, MutableByteView page, a_physical_page page_no,
                MSG_CALLBACK errorrtn, bool fixup) {
  if (IsCompressedPage(hdi, page_no)) {
    if (!ReadAndUncompressDBPage(hdi, page, page_no)) {
      MessageByID(errorrtn, msg::kPageDamaged, page_no);
      return false;
    }
  } else if (!ReadPage(hdi, page, page_no, errorrtn)) {
    return false;
  }
  if (hdi.ts->Decrypt(hdi.DB, page, page_no, fixup)) return true;
  MessageByID(errorrtn, msg::kPageDamaged, page_no);
  return false;
}

bool WriteDBPage(const a_headpage_info& hdi, ByteView page, a_physical_page page_no,
                 MSG_CALLBACK errorrtn, bool fixup) {
  // In place, the page would overwrite the table of offsets or the pages behind it.
  if (IsCompressedPage(hdi, page_no)) {
    MessageByID(errorrtn, msg::kCompressedPageNotWritable, page_no);
    return false;
  }
  PageBuffer stored(page.begin(), page.end());
  if (!hdi.ts->Encrypt(hdi.DB, stored, page_no, fixup)) {
    MessageByID(errorrtn, msg::kPageNotStorable, page_no);
    return false;
  }
  const int64_t count = WriteAt(hdi, stored, PageStart(hdi, page_no));
  if (count == std::ssize(stored)) return true;
  if (count < 0) {
    ReportWriteError(errorrtn);
  } else {
    MessageByID(errorrtn, msg::kPageWriteShort);
  }
  return false;
}

bool CommitDBFile(a_headpage_info& hdi, MSG_CALLBACK errorrtn) {
  if (_posix_fsync(hdi.file.get()) == 0 && hdi.file.Close()) return true;
  ReportWriteError(errorrtn);
  return false;
}

bool ReadAndUncompressDBPage(const a_headpage_info& hdi, MutableByteView page,
                             uint32_t packed_page_no) {
  // The file offsets of the pages from 1 on follow the first page. Each ends the page before it.
  const a_physical_page page_no = Unpack(packed_page_no)._page_no;
  if (page_no == 0) return false;
  std::array<uint8_t, 2 * sizeof(uint32_t)> entries;
  const int64_t position = hdi.page_size + int64_t{page_no - 1} * sizeof(uint32_t);
  if (ReadAt(hdi, entries, position) != std::ssize(entries)) return false;

  ByteReader reader(entries);
  const auto start = reader.Read<uint32_t>();
  const auto end = reader.Read<uint32_t>();
  if (end < start || end - start > page.size()) return false;
  const auto length = static_cast<uint16_t>(end - start);
  if (length != 0 && ReadAt(hdi, page.first(length), start) != length) return false;
  return hdi.ts->decompress_page(hdi.DB, page, packed_page_no & ~kPackedPageMask, length,
                                 packed_page_no);
}

PageBuffer QDTools::ReadDBPage(uint32_t packed_page_no) {
  return ReadDBPageWithPageId(Unpack(packed_page_no));
}

PageBuffer QDTools::ReadDBPageWithPageId(a_page_id id) {
  PageBuffer page(_hdi.page_size);
  if (!admintool::ReadDBPage(_hdi, page, id._page_no, nullptr)) return {};
  return page;
}

}  // namespace admintool
