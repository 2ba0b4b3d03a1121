#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "dbwire/status.h"

namespace dbwire {

// The directory in which a user's clients find that user's servers; nobody else can enter it. It
// holds one socket for each server, and for each running database file a link to its server's.
class MeetingPlace {
 public:
  // Makes it in the temporary directory if need be.
  static Result<MeetingPlace> Open();

  // The names of the entries. Server names ignore case; `path` is canonical.
  static std::string ServerEntry(std::string_view name);
  static std::string FileEntry(std::string_view path);
  std::vector<std::string> ServerEntries() const;

  // Invalid if no server listens there.
  admintool::UniqueFd Connect(const std::string& entry) const;

  // Held while a server is started, so that two clients start one server between them.
  class Lock {
   public:
    explicit Lock(const MeetingPlace& place);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int directory_;
  };

  // These two need the lock. Listen gives an invalid socket, and errno, if it fails.
  void RemoveStaleEntries() const;
  admintool::UniqueFd Listen(const std::string& entry) const;

  [[nodiscard]] bool Link(const std::string& file_entry, const std::string& server_entry) const;
  void Remove(const std::string& entry) const;

 private:
  explicit MeetingPlace(admintool::UniqueFd directory) : directory_(std::move(directory)) {}

  std::string PathOf(std::string_view entry) const;
  std::vector<std::string> Entries(std::string_view prefix) const;

  admintool::UniqueFd directory_;
};

}  // namespace dbwire
