// Database options. A connection's temporary setting hides its user's, which hides PUBLIC's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dbserver/catalog/definitions.h"
#include "dbserver/values/caster.h"

namespace dbserver {

class Frame;
class Registry;
class Session;

class Options {
 public:
  // The options that are asked for each row or statement.
  struct Frequent {
    bool chained = true;
    bool fire_triggers = true;
    bool wait_for_commit = false;
    std::optional<int64_t> global_database_id;
    int64_t clock_step = 1;  // microseconds
  };

  explicit Options(Session& session);

  // Reads the stored settings anew.
  Status Load();
  // Passes the settings in force on to the transaction and the caster.
  void Apply();

  // The setting in force for this connection.
  std::optional<std::string> Get(std::string_view name) const;
  bool IsOn(std::string_view name) const;
  // The stored setting in force for another user, or for PUBLIC.
  Result<std::optional<std::string>> GetFor(std::string_view user, std::string_view name);

  // An empty `user` is the connection's; no value removes the setting. A permanent setting commits.
  Status Set(Frame& frame, bool temporary, std::string_view user, std::string_view name,
             const std::optional<std::string>& value);

  const Frequent& frequent() const { return frequent_; }
  const Caster& caster() const { return caster_; }

 private:
  using Settings = std::map<std::string, std::string>;  // by folded name

  Status Store(Frame& frame, const User& user, std::string_view name,
               const std::optional<std::string>& value);
  uint32_t Number(std::string_view name) const;

  Session& session_;
  Settings stored_;
  Settings temporary_;
  Frequent frequent_;
  Caster caster_;
};

void RegisterOptions(Registry& registry);

}  // namespace dbserver
