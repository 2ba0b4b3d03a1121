// Reads and writes single pages of an open file. Each `page` has the file's page size, and each
// failure is reported to `errorrtn` where there is one.
#pragma once

#include "storage/file/db_file.h"

namespace admintool {

// The page as it is stored.
[[nodiscard]] bool ReadPage(const a_headpage_info& hdi, MutableByteView page,
                            a_physical_page page_no, MSG_CALLBACK errorrtn);

// Reads the pages of a file that are met in order, many to a read, and gives each as ReadPage
// would. Pages from `limit` on are read one at a time, each when it is asked for, since they may
// still change; the pages before it must not. A page that a read ahead did not bring whole is read
// alone, so that its failure is reported as ReadPage reports it.
class PageRunReader {
 public:
  // Small enough that the pages are still in the processor's cache when they are copied out.
  static constexpr size_t kRunBytes = 16 * 1024;

  explicit PageRunReader(const a_headpage_info& hdi) : _hdi(hdi) {}

  [[nodiscard]] bool Read(MutableByteView page, a_physical_page page_no, a_physical_page limit,
                          MSG_CALLBACK errorrtn);

 private:
  const a_headpage_info& _hdi;
  PageBuffer _run;
  size_t _page_size = 0;
  a_physical_page _first = 0;
  a_physical_page _count = 0;  // whole pages in `_run`
};

// The page in working form, from a compressed file too. `fixup` has a table page checked for
// consistency.
[[nodiscard]] bool ReadDBPage(const a_headpage_info& hdi, MutableByteView page,
                              a_physical_page page_no, MSG_CALLBACK errorrtn, bool fixup = true);

// Stores a page that is in working form, and leaves it so. Of a compressed file only the first page
// can be written.
[[nodiscard]] bool WriteDBPage(const a_headpage_info& hdi, ByteView page, a_physical_page page_no,
                               MSG_CALLBACK errorrtn, bool fixup = true);

// Brings what was written to the disk, and closes the file.
[[nodiscard]] bool CommitDBFile(a_headpage_info& hdi, MSG_CALLBACK errorrtn);

// A page of a compressed file, as it would be stored in any other. Page 0 is not compressed.
[[nodiscard]] bool ReadAndUncompressDBPage(const a_headpage_info& hdi, MutableByteView page,
                                           uint32_t packed_page_no);

// Reads for the page format of an open file, whether that is compressed or not.
class QDTools final : public IQDTools {
 public:
  explicit QDTools(const a_headpage_info& hdi) : _hdi(hdi) {}

  PageBuffer ReadDBPage(uint32_t packed_page_no) override;
  // The id's file number plays no part.
  PageBuffer ReadDBPageWithPageId(a_page_id id) override;

 private:
  const a_headpage_info& _hdi;
};

}  // namespace admintool
