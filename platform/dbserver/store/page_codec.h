// Brings the pages of one database's files into their stored form and back.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dbserver/store/disk_file.h"
#include "dbserver/store/options.h"
#include "storage/page/header_fields.h"

namespace dbserver {

using admintool::a_page_id;
using admintool::PageBuffer;

// Unlike the tools, it gives every page a checksum and excuses none. Any thread may use it.
class PageCodec {
 public:
  // Also writes the definition page of the new database into `first_page`.
  static Result<std::unique_ptr<PageCodec>> Create(const StoreOptions& options,
                                                   PageBuffer& first_page);
  // Also reads the file's definition page, in working form, into `first_page`.
  static Result<std::unique_ptr<PageCodec>> Open(const DiskFile& file, const std::string& key,
                                                 PageBuffer& first_page);

  uint32_t page_size() const { return vars_.Page_size; }
  uint32_t body_size() const { return vars_.Endpage_offset; }
  bool encrypts() const { return vars_.encryption_scope != admintool::cipher_scope::kNone; }

  // A page in working form whose body begins with `body`. That of a log ends there.
  void Format(MutableByteView page, a_page_id id, admintool::a_page_type type,
              ByteView body = {}) const;
  Status Encode(MutableByteView page) const;
  // Format, then Encode.
  Status Make(MutableByteView page, a_page_id id, admintool::a_page_type type,
              ByteView body = {}) const;

  // `path` names the file in the error. Even a damaged page is left in working form.
  Status Decode(MutableByteView page, a_page_id id, const std::string& path) const;
  // Checks the ids and checksums of consecutive stored pages.
  Status Verify(ByteView pages, a_page_id first, const std::string& path) const;
  // Reads such pages from their place in a file, and verifies them.
  Status ReadStored(const DiskFile& file, a_page_id first, MutableByteView pages) const;

 private:
  PageCodec() = default;
  std::unique_lock<std::mutex> LockCipher() const;

  admintool::a_dezudid_vars vars_;
  mutable std::mutex cipher_mutex_;
};

}  // namespace dbserver
