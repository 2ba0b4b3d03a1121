#pragma once

#include <string>
#include <vector>

#include "dbserver/store/options.h"
#include "dbserver/types/status.h"

namespace dbserver {

// The files of a column store. This server keeps no data in them, so they are empty; but the tools
// expect to find them. They go with this object unless they are kept.
class Placeholders {
 public:
  Placeholders() = default;
  Placeholders(const Placeholders&) = delete;
  Placeholders& operator=(const Placeholders&) = delete;
  ~Placeholders();

  // A store's file must be new, or a raw device. A message file that is there already will do.
  Status Create(const StoreOptions& files);
  void Keep() { created_.clear(); }

 private:
  Status CreateOne(const std::string& path);

  std::vector<std::string> created_;
};

}  // namespace dbserver
