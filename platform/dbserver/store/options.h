// What CREATE DATABASE decides about a database's files.
#pragma once

#include <cstdint>
#include <string>

namespace dbserver {

inline constexpr uint32_t kDefaultPageSize = 4096;

struct StoreOptions {
  std::string path;  // absolute
  uint32_t page_size = kDefaultPageSize;
  bool has_log = true;
  std::string log_name;     // as given; empty for the database's own name with ".log"
  std::string mirror_name;  // as given; empty for none
  bool encrypted = false;
  bool encrypted_tables_only = false;
  std::string key;
  std::string algorithm;  // empty for AES with a key, and for the simple cipher without one
  bool checksums = true;
  uint64_t initial_size = 0;  // bytes
  bool older_generation = false;
  // As given; empty for none.
  std::string column_store_path, message_path, temporary_path;
};

// The files carry these for the tools that read them without a server.
struct TextLabels {
  std::string collation, charset, nchar_collation, nchar_charset;
};

}  // namespace dbserver
