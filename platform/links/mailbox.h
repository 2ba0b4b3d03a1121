// What tells one link from another. The exported functions (entry_points.cpp) do the rest: handles,
// passes, and the names of new messages.
#pragma once

#include <admintool/message_link.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace links {

// A place where named messages wait for this database, and a way into the places of others.
class Mailbox {
 public:
  virtual ~Mailbox() = default;

  virtual MSGRET List(std::vector<std::string>& names) = 0;
  virtual MSGRET Read(const std::string& name, std::string& bytes) = 0;
  virtual MSGRET Delete(const std::string& name) = 0;
  // The message must never be seen in part.
  virtual MSGRET Deliver(const std::string& address, const std::string& name,
                         std::string_view bytes) = 0;
};

// Whole; empty when it is not set, or too long (a megabyte) to be any setting.
std::string ReadSetting(const a_profile_rw_access& settings, const char* name);

// Each link library defines these two. The names end with a null pointer; `http` may be null.
extern const char* const kSettingNames[];
std::unique_ptr<Mailbox> OpenMailbox(const std::string& address,
                                     const a_profile_rw_access& settings, a_http_msg_info* http);

}  // namespace links
