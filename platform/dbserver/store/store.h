// The files of one database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbserver/txn/handle.h"
#include "dbserver/types/status.h"

namespace dbserver {

inline constexpr uint32_t kDefaultPageSize = 4096;

// The choices of CREATE DATABASE that concern the files.
struct StoreOptions {
  std::string path;  // absolute
  uint32_t page_size = kDefaultPageSize;
  bool has_log = true;
  std::string log_name;     // as given; empty for the database's own name with ".log"
  std::string mirror_name;  // as given; empty for none
  bool encrypted = false;
  bool encrypted_tables_only = false;
  std::string key;
  std::string algorithm;
  bool checksums = true;
  uint64_t initial_size = 0;  // bytes
  bool older_generation = false;
  // As given; empty for none.
  std::string column_store_path, message_path, temporary_path;
};

// While a store is open, no other process can open it. Every handle must be closed before it is.
class Store {
 public:
  // Makes the files of an empty database; fails if one exists.
  static Result<std::unique_ptr<Store>> Create(const StoreOptions& options);
  static Result<std::unique_ptr<Store>> Open(const std::string& path, const std::string& key);
  // A database without files. It cannot be read while it is being changed.
  static Result<std::unique_ptr<Store>> InMemory();
  ~Store();

  // Until this is called, closing a store from Create removes its files.
  void Keep() { unfinished_ = false; }

  const std::string& path() const { return path_; }  // empty for a database without files
  uint32_t page_size() const { return page_size_; }

  // Any thread may call this.
  Result<std::unique_ptr<Handle>> OpenHandle();

  // Commits the open transaction of the write handle, durably. `log_records` is what the
  // connection's transaction has gathered for the transaction log.
  Status Commit(Handle& handle, uint32_t connection_id, std::string_view log_records);

 private:
  Store(std::string path, int lock);

  std::string path_;
  std::string sqlite_name_;
  int lock_;  // a descriptor of the file, locked
  uint32_t page_size_ = kDefaultPageSize;
  bool unfinished_ = false;
};

}  // namespace dbserver
