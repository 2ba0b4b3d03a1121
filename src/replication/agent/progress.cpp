#include "replication/agent/progress.h"

#include <mutex>

#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"

namespace admintool {
namespace {

constexpr size_t kTitleSize = 255;

}  // namespace

AgentProgress::AgentProgress(const a_remote_sql& record, const std::atomic<bool>& shutdown_pressed)
    : shutdown_pressed_(shutdown_pressed),
      default_window_title_(record.default_window_title != nullptr ? record.default_window_title
                                                                   : ""),
      progress_msg_rtn_(record.progress_msg_rtn),
      progress_index_rtn_(record.progress_index_rtn),
      set_window_title_rtn_(record.set_window_title_rtn) {}

void AgentProgress::SetDatabaseName(std::string name) {
  const std::lock_guard lock(mutex_);
  db_or_pub_name_ = std::move(name);
}

a_bool AgentProgress::Update(a_gui_status status, uint64_t begin_or_where, uint64_t end,
                             const char* text) {
  if (status == UPDATE_GUI_CHECK_SHUTDOWN) return shutdown_pressed_ ? 0 : 1;
  if (shutdown_pressed_) return 1;
  const std::lock_guard lock(mutex_);
  switch (status) {
    case UPDATE_GUI_SET_INDICATOR:
      if (progress_index_rtn_ == nullptr) break;
      shown_ = 0;
      begin_ = begin_or_where;
      scale_ = begin_or_where < end ? 100.0 / static_cast<double>(end - begin_or_where) : 100.0;
      progress_index_rtn_(0, 100);
      break;
    case UPDATE_GUI_UPD_INDICATOR: {
      if (progress_index_rtn_ == nullptr || begin_or_where < begin_) break;
      const auto percent =
          static_cast<uint32_t>(scale_ * static_cast<double>(begin_or_where - begin_));
      if (percent > shown_) {
        progress_index_rtn_(percent, 0);
        shown_ = percent;
      }
      break;
    }
    case UPDATE_GUI_SET_MESSAGE:
      if (text != nullptr) Message(progress_msg_rtn_, "%1", text);
      break;
    case UPDATE_GUI_SET_TITLE: {
      if (set_window_title_rtn_ == nullptr || default_window_title_.empty()) break;
      std::string title = db_or_pub_name_ + " ";
      if (text != nullptr && *text != '\0') title += std::string(text) + " ";
      title += "- " + default_window_title_;
      title.resize(std::min(title.size(), kTitleSize));
      return static_cast<a_bool>(static_cast<int32_t>(set_window_title_rtn_(title.c_str())));
    }
    default:
      break;
  }
  return 1;
}

void AgentProgress::Title(uint32_t message) {
  Update(UPDATE_GUI_SET_TITLE, 0, 0, OSLangString.GetString(message).c_str());
}

void AgentProgress::Text(uint32_t message) {
  Update(UPDATE_GUI_SET_MESSAGE, 0, 0, OSLangString.GetString(message).c_str());
}

}  // namespace admintool
