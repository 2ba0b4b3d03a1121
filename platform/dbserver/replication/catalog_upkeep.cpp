// Keeps the catalog of replication in step with the users and tables that it names.
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/replication/publications.h"
#include "dbserver/replication/replication.h"
#include "dbserver/rows/table.h"

namespace dbserver::replication {
namespace {

Status Refusal(const TableDef& table, const ArticleDef& article) {
  return Fail(Code::kInvalidStatement, "Table '", table.name, "' must keep the columns that ",
              "publication '", article.publication_name, "' needs.");
}

class CatalogUpkeep final : public Listener {
 public:
  explicit CatalogUpkeep(Session& session) : session_(session) {}

  // A user who goes is no longer a remote user, a subscriber or the publisher.
  Status BeforeDropUser(const User& user) override {
    return session_.Run(
        "delete SYS.SYSSUBSCRIPTION where user_id = :u; delete SYS.SYSREMOTEOPTION where "
        "user_id = :u; delete SYS.SYSREMOTEUSER where user_id = :u;"
        "delete SYS.SYSOPTION where user_id = 2 and \"option\" = 'db_publisher' and setting = :u",
        {Value::Integer(user.id)});
  }

  // A table that goes leaves its publications. One that changes must keep what they need: the
  // columns of their subsets, and those that their WHERE and SUBSCRIBE BY name.
  Status BeforeTableChange(const TableDef& before, const TableDef* after) override {
    if (after == nullptr) {
      return session_.Run(
          "delete SYS.SYSARTICLECOL where table_id = :t; delete SYS.SYSARTICLE where table_id = :t",
          {Value::Integer(before.id)});
    }
    for (const ArticleDef& article : TRY(ArticlesOf(session_, before.id))) {
      for (const uint32_t id : article.column_ids) {
        if (std::ranges::none_of(after->columns, [&](const ColumnDef& c) { return c.id == id; })) {
          return Refusal(before, article);
        }
      }
      Row row(after->columns.size());
      for (size_t i = 0; i < row.size(); ++i) row[i] = Value::Null(after->columns[i].type.domain);
      Frame frame = RowFrame(session_, *after, row);
      std::optional<std::string> subscribe_by;
      if (article.subscribe_by) subscribe_by = SubscribeByFormula(*article.subscribe_by);
      for (const std::optional<std::string>& text : {article.where, subscribe_by}) {
        if (!text) continue;
        const Result<Formula> formula = Formula::Parse(session_, *text);
        if (!formula.ok() || !formula->Check(frame).ok()) return Refusal(before, article);
      }
    }
    return {};
  }

 private:
  Session& session_;
};

}  // namespace

void RegisterCatalogUpkeep(Registry& registry) {
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    return std::make_unique<CatalogUpkeep>(session);
  });
}

}  // namespace dbserver::replication
