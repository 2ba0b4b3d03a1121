#include "replication/agent/database_settings.h"

#include <mutex>

#include "base/thread/mutex.h"
#include "replication/sql/remote_commands.h"

namespace admintool {

struct RemoteOptionSettingsFactory::Store {
  explicit Store(a_sql_info& sql_info) : info(sql_info) {}

  // The connection, opened when first needed; null when it cannot be.
  a_sql_connect* Connection() {
    if (!conn && !tried) {
      tried = true;
      conn = SQL_Connect(info, CONN_REMOTE_OPTION, "get_remote_option", nullptr);
    }
    return conn.get();
  }

  a_sql_info& info;
  Mutex mutex;  // around every use of the connection
  SqlConnectPtr conn;
  bool tried = false;
};

namespace {

class RemoteOptionSettings : public LinkSettingsWithMemoryOverlay {
 public:
  RemoteOptionSettings(std::shared_ptr<RemoteOptionSettingsFactory::Store> store,
                       std::string_view link_name)
      : store_(std::move(store)), link_name_(link_name) {}

 protected:
  std::string ReadStored(std::string_view name) override {
    std::string value;
    if (error_) return value;
    const std::lock_guard lock(store_->mutex);
    a_sql_connect* conn = store_->Connection();
    error_ = conn == nullptr || SQL_GetRemoteOption(*conn, link_name_, name, value) != SQL_SUCCESS;
    return error_ ? std::string() : value;
  }

  void WriteStored(std::string_view name, std::string_view value) override {
    if (error_) return;
    const std::lock_guard lock(store_->mutex);
    a_sql_connect* conn = store_->Connection();
    error_ = conn == nullptr || SQL_SetRemoteOption(*conn, link_name_, name, value) != SQL_SUCCESS;
  }

 private:
  std::shared_ptr<RemoteOptionSettingsFactory::Store> store_;
  std::string link_name_;
  bool error_ = false;
};

}  // namespace

RemoteOptionSettingsFactory::RemoteOptionSettingsFactory(a_sql_info& info)
    : store_(std::make_shared<Store>(info)) {}

RemoteOptionSettingsFactory::~RemoteOptionSettingsFactory() = default;

std::unique_ptr<LinkSettings> RemoteOptionSettingsFactory::NewSettings(std::string_view link_name) {
  return std::make_unique<RemoteOptionSettings>(store_, link_name);
}

}  // namespace admintool
