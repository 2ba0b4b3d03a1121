// The entries that tell an output function who is to get the statements that follow, and those
// that start and stop a subscription.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/scanner/operation.h"
#include "log/sql_writer/entry_writer.h"

namespace admintool::sql_writer {

// How a row stands to the subscribers that an entry names.
enum class Audience { kHolders, kFormerHolders, kNewHolders, kPassthrough };

class Publications {
 public:
  // `include_publications` is "number[:value,value...];...", or empty for all.
  Publications(EntryWriter& out, const a_scan_log& sinfo, const a_log_operation& operation);

  bool filtered() const { return !publication_list_.empty(); }

  // Names the subscribers of a publication, or with a `part` those who subscribe by one of its
  // values. False when the filter leaves them out.
  bool log_part(a_pub_id pub_id, const a_log_value& part, Audience audience);

  // Names one user as a recipient; `type` is OP_USER or OP_PASSTHROUGH_USER.
  void User(a_op_type type, a_user_id user);

  void Subscription(a_pub_id pub_id, bool insert, bool del, const a_log_value& subscribe_by);

 private:
  struct a_publication_node {
    a_pub_id pub_id;
    std::vector<std::string> subscribe_by;
  };
  struct PublishedTable {
    const a_log_table* table;
    const a_log_article* article;
  };

  bool IsWanted(a_pub_id pub_id, std::string_view part) const;
  std::vector<PublishedTable> TablesOf(a_pub_id pub_id) const;
  void DeleteRows(a_pub_id pub_id, std::string_view value);
  void SelectRows(a_pub_id pub_id, std::string_view value);
  void PutSelect(const PublishedTable& published);
  void PutWhereText(const a_log_article& article, std::string_view value);

  EntryWriter& out_;
  a_log_bytes& text_;
  const a_log_operation& operation_;
  bool debug_courion_;
  std::vector<a_publication_node> publication_list_;
};

}  // namespace admintool::sql_writer
