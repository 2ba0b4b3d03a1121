// Link settings kept in the database as remote options of their message type. All settings that
// one factory builds share one connection, "get_remote_option", which is opened with the first of
// them, used under one lock, and closed with the last. After a failed access a settings object
// answers from its overlay only.
#pragma once

#include <memory>
#include <string>

#include "replication/message/settings.h"
#include "replication/sql/connection.h"

namespace admintool {

class RemoteOptionSettingsFactory : public LinkSettingsFactory {
 public:
  // `info` must outlive every settings object built.
  explicit RemoteOptionSettingsFactory(a_sql_info& info);
  ~RemoteOptionSettingsFactory() override;

  struct Store;

 protected:
  std::unique_ptr<LinkSettings> NewSettings(std::string_view link_name) override;

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace admintool
