// Publications and their articles as the catalog holds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/sql/syntax.h"
#include "dbserver/types/status.h"

namespace dbserver {
class Session;
}

namespace dbserver::replication {

struct Publication {
  uint32_t id = 0;
  UserId creator = 0;
  std::string name;
};

// A publication that `user` names, the user's own if no owner is given.
Result<Publication> GetPublication(Session& session, const QualifiedName& name, UserId user);

struct ArticleDef {
  uint32_t publication = 0;
  std::string publication_name;
  std::optional<std::string> where;
  std::optional<std::string> subscribe_by;
  std::vector<uint32_t> column_ids;  // none: all
};

// The formula that gives an article's subscribe-by value. A subquery gives all its values,
// separated by commas, and NULL if it has none.
std::string SubscribeByFormula(std::string_view text);

// The articles of a table, in the order of their publications.
Result<std::vector<ArticleDef>> ArticlesOf(Session& session, ObjectId table);

}  // namespace dbserver::replication
