// Makes the pages of a new file, in working form. To write a database with a log name:
//
//   PageBuffer first(4096), names(4096);
//   a_dezudid_vars vars;
//   FormatDefinitionPage(first, {.creation_date = now}, vars);
//   FormatPage(names, {kLogNamePageNo, kMainFile}, DB_PAGE);
//   DoSetLogNames(MutableDefinitionPage(first), "orders.log", nullptr, names);
//
// and pass each page through DoEncrypt on its way to the file.
#pragma once

#include "storage/page/header_fields.h"

namespace admintool {

inline constexpr a_physical_page kLogNamePageNo = 1;

struct NewFile {
  a_file_id file_no = kMainFile;
  uint32_t creation_date = 0;  // all files of a database have the same
  uint8_t algorithm = kNoCipher;
  uint8_t scope = cipher_scope::kEveryPage;  // without effect for kNoCipher
  const char* key = nullptr;
};

// Zeros, under a header. A log page starts out with no records.
void FormatPage(MutableByteView page, a_page_id id, a_page_type type);

// The first page of a file of the newest store, whose page size is that of `page`: with checksums,
// no truncation points, a log that begins at 0, and in the main file a pointer to kLogNamePageNo.
// `vars` becomes what opening the file would give, so it does not follow later edits of the page.
a_db_file_result FormatDefinitionPage(MutableByteView page, const NewFile& file,
                                      a_dezudid_vars& vars);

}  // namespace admintool
