// What the log says of a connection's work for replication: the articles of published tables and
// where each changed row stands in them, the remote user whose messages a transaction applies,
// conflicts, and statements passed through to remote users.
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/query/formula.h"
#include "dbserver/replication/publications.h"
#include "dbserver/replication/replication.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver::replication {
namespace {

// One article with its expressions, ready for the rows of one session.
class Placer {
 public:
  static Result<std::shared_ptr<Placer>> Make(Session& session, const ArticleDef& article) {
    auto placer = std::make_shared<Placer>(session);
    if (article.where) placer->where_.emplace(TRY(Formula::Parse(session, *article.where)));
    if (article.subscribe_by) {
      placer->subscribe_by_.emplace(
          TRY(Formula::Parse(session, SubscribeByFormula(*article.subscribe_by))));
    }
    return placer;
  }

  explicit Placer(Session& session) : session_(session) {}

  Result<Placement> Place(const RowChange& change) {
    const std::optional<std::string> before =
        change.before != nullptr ? TRY(Side(change.table, *change.before)) : std::nullopt;
    const std::optional<std::string> after =
        change.after != nullptr ? TRY(Side(change.table, *change.after)) : std::nullopt;
    if (before && after) {
      if (*before == *after) return Placement{admintool::kPartitionInside, *after, {}};
      return Placement{admintool::kPartitionChanges, *after, *before};
    }
    if (after) {
      const bool inserted = change.before == nullptr;
      return Placement{
          inserted ? admintool::kPartitionInside : admintool::kPartitionEnters, *after, {}};
    }
    if (before) {
      if (change.after == nullptr) return Placement{admintool::kPartitionInside, *before, {}};
      return Placement{admintool::kPartitionLeaves, {}, *before};
    }
    return Placement{};
  }

 private:
  // The subscribe-by value of a row in the article ("" without one); none for a row outside. A
  // row whose value is NULL is for no subscriber, as the rows that a subscriber is sent at its
  // start are those that equal its value.
  Result<std::optional<std::string>> Side(const TableDef& table, const Row& image) {
    if (!where_ && !subscribe_by_) return std::string();  // every row, for every subscriber
    Row row = image;
    Frame frame = RowFrame(session_, table, row);
    if (where_ && !TRY(where_->Test(frame)).value_or(false)) return std::nullopt;
    if (!subscribe_by_) return std::string();
    return subscribe_by_->EvaluateText(frame);
  }

  Session& session_;
  std::optional<Formula> where_;
  std::optional<Formula> subscribe_by_;
};

// PASSTHROUGH [ONLY] FOR user, ... | FOR SUBSCRIPTION TO p [('value')] | STOP. Each commits first.
class Passthrough final : public Statement {
 public:
  explicit Passthrough(Parser& parser) {
    if (parser.Accept("stop")) return;
    mode_ = parser.Accept("only") ? ConnectionState::Passthrough::kOnly
                                  : ConnectionState::Passthrough::kAlso;
    parser.Expect("for");
    if (parser.Accept("subscription to")) {
      publication_ = parser.Qualified();
      if (parser.Accept("(")) {
        subscribe_by_ = parser.String();
        parser.Expect(")");
      }
    } else {
      users_ = parser.Names();
    }
  }

  Status Execute(Frame& frame) const override {
    Session& session = frame.session;
    TRY(session.catalog().RequireDba(frame.user, "pass statements through"));
    // What was done before, or here during the passthrough, is logged where it belongs.
    TRY(session.Commit());
    LogRecorder* recorder = LogRecorder::Of(session);
    const auto log = [&](RedoOp operation, LogRecorder::Body body) {
      return recorder != nullptr ? recorder->AddNow(operation, body) : Status{};
    };
    if (mode_ == ConnectionState::Passthrough::kOff) {
      TRY(log(RedoOp::kMarker,
              [](FieldWriter& out) { out.Number<uint32_t>(admintool::kNoSysNum); }));
    } else if (publication_) {
      const uint32_t id = TRY(GetPublication(session, *publication_, frame.user)).id;
      TRY(log(RedoOp::kPassSub, [&](FieldWriter& out) {
        out.Number<uint32_t>(id);
        out.String(subscribe_by_);
      }));
    }
    for (const std::string& name : users_) {
      const UserId id = TRY(GetRemoteUser(session, name)).id;
      TRY(log(RedoOp::kMarker, [&](FieldWriter& out) { out.Number<uint32_t>(id); }));
    }
    StateOf(session).passthrough = mode_;
    return {};
  }

 private:
  ConnectionState::Passthrough mode_ = ConnectionState::Passthrough::kOff;
  std::vector<std::string> users_;
  std::optional<QualifiedName> publication_;
  std::string subscribe_by_;
};

class Publisher final : public Listener, public LogExtension {
 public:
  Publisher(Session& session, LogRecorder& recorder) : session_(session), recorder_(recorder) {
    recorder.Extend(*this);
  }

  Status DescribeTable(const TableDef& table, Publishing& publishing) override {
    for (const ArticleDef& stored : TRY(ArticlesOf(session_, table.id))) {
      Article& article = publishing.articles.emplace_back();
      article.publication = stored.publication;
      article.where = stored.where;
      article.subscribe_by = stored.subscribe_by;
      for (size_t i = 0; i < table.columns.size(); ++i) {
        if (std::ranges::count(stored.column_ids, table.columns[i].id) > 0) {
          article.columns.push_back(i);
        }
      }
      std::shared_ptr<Placer> placer = TRY(Placer::Make(session_, stored));
      article.place = [placer](const RowChange& change) { return placer->Place(change); };
    }
    return {};
  }

  // Without it, what the connection applies would go back to where it came from. A scan keeps a
  // connection's filter until it hears of another, so the end of one is logged too.
  void OpenTransaction() override {
    const std::optional<UserId> user = StateOf(session_).remote_user;
    if (!user && !filtering_) return;
    filtering_ = user.has_value();
    recorder_.Add(RedoOp::kFilterUser, [&](FieldWriter& out) {
      out.Number<uint32_t>(user.value_or(admintool::kNoSysNum));
    });
  }

  // A conflict in what a remote user sends is logged, and the winning row goes back to that user
  // too. What the consolidated database sends is the truth, and plainly updated.
  Status Conflict(const RowChange& change, std::span<const size_t> verified,
                  const Row& expected) override {
    const ConnectionState& state = StateOf(session_);
    if (!state.remote_user || state.remote_is_consolidated) return {};
    conflict_ = {change.table.id, depth_};
    return recorder_.AddConflict(change, verified, expected);
  }

  bool IsUnfiltered(const RowChange& change) override {
    if (!conflict_ || conflict_->table != change.table.id || conflict_->depth != depth_) {
      return false;
    }
    conflict_.reset();
    return true;
  }

  void EnterTrigger(TriggerCause) override { ++depth_; }
  void LeaveTrigger(TriggerCause) override { --depth_; }

  Result<bool> Intercept(Frame& /*frame*/, const Statement& statement) override {
    const ConnectionState::Passthrough mode = StateOf(session_).passthrough;
    if (mode == ConnectionState::Passthrough::kOff ||
        dynamic_cast<const Passthrough*>(&statement) != nullptr) {
      return false;
    }
    // The statement's own effects here, if it runs here, are logged as they happen.
    TRY(recorder_.AddNow(RedoOp::kText, [&](FieldWriter& out) {
      WriteName(out, session_.user().name);
      out.String(statement.text);
      out.String({});
      for (const bool flag : {/*local=*/false, /*remote=*/true, /*hidden=*/false}) {
        out.Number<uint8_t>(flag);
      }
    }));
    return mode == ConnectionState::Passthrough::kOnly;
  }

  void AfterTransaction(bool /*committed*/) override { conflict_.reset(); }

 private:
  struct PendingConflict {
    ObjectId table;
    unsigned depth;
  };

  Session& session_;
  LogRecorder& recorder_;
  unsigned depth_ = 0;
  std::optional<PendingConflict> conflict_;
  bool filtering_ = false;  // a transaction has logged a filter
};

}  // namespace

void RegisterPublishing(Registry& registry) {
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    LogRecorder* recorder = LogRecorder::Of(session);
    if (recorder == nullptr) return nullptr;
    return std::make_unique<Publisher>(session, *recorder);
  });
  registry.AddStatement("passthrough",
                        [](Parser& parser) { return std::make_shared<Passthrough>(parser); });
}

}  // namespace dbserver::replication
