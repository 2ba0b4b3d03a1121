#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/types.h"
#include "storage/data_file/output_chain.h"

namespace admintool::unload {

// The phases of a reload, in their order.
enum a_file_num {
  F_BEFORE_DATA_LOAD = 0,
  F_RELOAD = 1,  // the data; this one has no file
  F_INDEX = 2,
  F_AFTER_DATA_AND_INDEXES = 3,
  F_TEMP_FILE = 4,
  NUM_SQL_FILES = 5,
};

inline constexpr a_file_num kReloadOrder[] = {F_BEFORE_DATA_LOAD, F_RELOAD, F_INDEX,
                                              F_AFTER_DATA_AND_INDEXES, F_TEMP_FILE};

// The pieces of the reload script, as temporary files that go with this object. Failures are
// reported.
class a_file_info_array {
 public:
  explicit a_file_info_array(MSG_CALLBACK errorrtn) : errorrtn_(errorrtn) {}
  a_file_info_array(const a_file_info_array&) = delete;
  a_file_info_array& operator=(const a_file_info_array&) = delete;
  ~a_file_info_array() { CleanUpFiles(); }

  // Makes the files, empty. Those of an earlier call are removed.
  [[nodiscard]] bool OpenFiles();

  // Null while the file is not open.
  UTOStream* GetFileStream(a_file_num fid) const { return files_[fid].ostream; }
  // Does nothing then. A failure shows when the file is closed.
  void OutputStr(a_file_num fid, std::string_view text) const {
    if (UTOStream* stream = GetFileStream(fid)) stream->put(text);
  }

  // False if anything that was written is missing from the files.
  [[nodiscard]] bool CloseFiles();

  // Empty if there is no such file.
  const std::string& fullname(a_file_num fid) const { return files_[fid].fullname; }

  // Removes the files, silently.
  void CleanUpFiles();

 private:
  struct a_file_info {
    UTOStream* ostream = nullptr;  // the top of `streams`
    std::string fullname;
    StreamHolder streams;
  };

  bool OpenOneFile(a_file_info& file);
  bool CloseOneFile(a_file_info& file);

  MSG_CALLBACK errorrtn_;
  std::array<a_file_info, NUM_SQL_FILES> files_;
};

// Closes the streams of the file `name`, and reports it if not everything has reached the file.
[[nodiscard]] bool CloseAndReport(StreamHolder& streams, std::string_view name,
                                  MSG_CALLBACK errorrtn);

}  // namespace admintool::unload
