// What the engine keeps on each SQLite handle: its collations, its functions and a cache of
// prepared statements. None of it belongs to a session, so any session can run on any handle.
#pragma once

#include <string>
#include <unordered_map>

#include "dbserver/txn/handle.h"
#include "dbserver/types/status.h"

namespace dbserver {

class Session;
class TextRules;

class Bridge : public Handle::Attachment {
 private:
  struct Entry {
    SqliteStatement statement;
    bool lent = false;
    // Still bound to the values of its last lease, which bound every parameter.
    bool bound = false;
  };

 public:
  // What a lessee binds: some parameters, so that the others must be unbound (NULL), or every
  // parameter before each step, so that whatever the last lease bound need not be cleared.
  enum class Binding { kSome, kEvery };

  // A prepared statement, which is reset when the lease ends, and unbound unless it was lent
  // for Binding::kEvery.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    ~Lease();

    sqlite3_stmt* get() const { return entry_->statement.get(); }
    // True for a row, false at the end. A broken unique index gives kIndexNotUnique.
    Result<bool> Step();
    // Makes a failure of the result code of a SQLite call on this statement.
    Status Check(int result) const { return result == kSqliteOk ? Status() : Failure(result); }

   private:
    friend class Bridge;
    static constexpr int kSqliteOk = 0;  // SQLITE_OK, checked once for each bound value

    Lease(Session& session, Handle& handle, Entry& entry, Binding binding);
    Status Failure(int result) const;

    Session& session_;
    Handle& handle_;
    Entry* entry_;
    Binding binding_;
  };

  // Sets the handle up at first use. Whoever lets SQLite compare stored texts, as an integrity
  // check does, must call it. `text` outlives every use of the handle.
  static Result<Bridge*> Of(Handle& handle, const TextRules& text);

  // A statement on the handle with which the session reads, or writes.
  static Result<Lease> Read(Session& session, const std::string& sql);
  static Result<Lease> Write(Session& session, const std::string& sql,
                             Binding binding = Binding::kSome);

 private:
  static Result<Lease> Lend(Session& session, Handle& handle, const std::string& sql,
                            Binding binding);

  using Cache = std::unordered_multimap<std::string, Entry>;

  // A statement that is run again while it is running is there twice.
  Cache cache_;
  // The entry lent last, which a statement run for each row of many asks for again: the one
  // look-up that needs no hash of the text.
  Cache::value_type* last_ = nullptr;
};

}  // namespace dbserver
