// Which columns of a table a synchronization client uploads, as the table's definitions in the log
// say. A client packs exactly these columns of each row it scans, so they are the columns that it
// reads from the catalog for the table: those of the table's article in the first publication,
// by id, to which some user subscribes.
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/replication/publications.h"
#include "dbserver/synchronization/synchronization.h"

namespace dbserver::synchronization {
namespace {

class ColumnPublisher final : public Listener, public LogExtension {
 public:
  ColumnPublisher(Session& session, LogRecorder& recorder) : session_(session) {
    recorder.Extend(*this);
  }

  Status DescribeTable(const TableDef& table, Publishing& publishing) override {
    const std::vector<Row> subscribed =
        TRY(session_.Query("select distinct publication_id from SYS.SYSSYNC where type = 'D' "
                           "and publication_id is not null and site_name is not null"));
    const auto is_subscribed = [&](const replication::ArticleDef& article) {
      return std::ranges::any_of(
          subscribed, [&](const Row& row) { return row[0].integer() == article.publication; });
    };
    // The articles come in the order of their publications.
    const std::vector<replication::ArticleDef> articles =
        TRY(replication::ArticlesOf(session_, table.id));
    const auto first = std::ranges::find_if(articles, is_subscribed);
    if (first == articles.end()) return {};
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (first->column_ids.empty() || std::ranges::count(first->column_ids, table.columns[i].id)) {
        publishing.synchronized_columns.push_back(i);
      }
    }
    return {};
  }

 private:
  Session& session_;
};

}  // namespace

void RegisterSynchronizedColumns(Registry& registry) {
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    LogRecorder* recorder = LogRecorder::Of(session);
    if (recorder == nullptr) return nullptr;
    return std::make_unique<ColumnPublisher>(session, *recorder);
  });
}

}  // namespace dbserver::synchronization
