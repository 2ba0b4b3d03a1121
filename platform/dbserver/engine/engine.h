// The SQL side of one running database: what all of its sessions share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/function_ref.h"
#include "dbserver/engine/extension_state.h"
#include "dbserver/types/status.h"

namespace dbserver {

class Registry;
class TextRules;
class Transaction;

// The choices of CREATE DATABASE that concern SQL. An empty text stands for the default.
struct CatalogOptions {
  std::string collation;        // a label, optionally followed by a tailoring in parentheses
  std::string nchar_collation;  // the same
  std::string encoding;         // the CHAR character set; by default the collation's own
  char case_rule = 0;           // 'R'espect or 'I'gnore; by default the tailoring's, else ignore
  char accent_rule = 0;         // 'R'espect, 'I'gnore or 'F'rench
  bool blank_padding = false;
  std::string dba_user = "DBA";
  std::string dba_password;
  // The files of a column store, for SYSVQFILE.
  std::string main_store, temporary_store, message_file;
  bool older_generation = false;  // the catalog of the previous product generation
};

// Safe to use from all connection threads at once. It outlives its sessions.
class Engine {
 public:
  // Writes the catalog into an empty database and commits.
  static Result<std::unique_ptr<Engine>> Create(const Registry& registry, Transaction& transaction,
                                                const CatalogOptions& options);
  // Takes up a database that Create has prepared. It only reads.
  static Result<std::unique_ptr<Engine>> Open(const Registry& registry, Transaction& transaction);
  ~Engine();

  const Registry& registry() const { return registry_; }
  const TextRules& text() const { return *text_; }
  bool older_generation() const { return older_generation_; }

  // Sessions keep what they have read from the catalog for as long as this number stands.
  uint64_t catalog_version() const;
  // Commits and raises the number as one step: whoever can see the change gets the new number.
  Status ChangeCatalog(admintool::FunctionRef<Status()> commit);

  // The database's one T, made at first use. T guards its own members against other threads.
  template <typename T>
  T& State() {
    return state_.Get<T>();
  }

 private:
  Engine(const Registry& registry, std::unique_ptr<TextRules> text, bool older_generation);

  const Registry& registry_;
  std::unique_ptr<TextRules> text_;
  bool older_generation_;
  mutable std::mutex catalog_mutex_;
  uint64_t catalog_version_ = 1;
  ExtensionState state_;
};

}  // namespace dbserver
