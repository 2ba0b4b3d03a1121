/*
 * Turns one row operation of the log into statements, each preceded by the entries that name its
 * recipients. Articles of a table may hold different columns, so inserts and updates run in
 * passes: the first covers all columns, and each later one is led by an article that has not been
 * served yet and takes along those that can share its statement. The partition code in each
 * article carries the state between passes and is used up on the way, so it must be set anew for
 * every operation. With reciprocals asked for, the opposite operation is written instead.
 */
#include "log/sql_writer/row_operations.h"

#include <algorithm>
#include <utility>

namespace admintool::sql_writer {
namespace {

// Asks a remote database to remove a row of its own making that it does not subscribe to.
constexpr StatementTarget kRemoval = {OP_REMOVE, 1};

// Serve resets the code to kPartitionNone, so this covers both articles that the row never
// concerned and those already dealt with.
bool IsUnserved(const a_log_article& article) { return article.type != kPartitionNone; }

// Whether the article has the same ones of these columns as the leader; all, without a leader.
bool HasSameColumns(const a_log_article& article, const a_log_article* leader,
                    const a_val_list& values) {
  const StatementTarget target = {.article = leader};
  return std::all_of(values.begin(), values.end(), [&](const a_column_value& value) {
    return article.HasColumn(value.cd->column_nbr) == target.Covers(value);
  });
}

bool CoversAny(const a_log_article* article, const a_val_list& values) {
  const StatementTarget target = {.article = article};
  return std::any_of(values.begin(), values.end(),
                     [&](const a_column_value& value) { return target.Covers(value); });
}

StatementTarget PassTarget(const a_log_article* leader, uint32_t id) {
  return {leader != nullptr ? OP_REMOTE : OP_NORMAL, id, leader};
}

}  // namespace

RowOperations::RowOperations(EntryWriter& out, Publications& publications, const a_scan_log& sinfo,
                             a_log_operation& operation, uint32_t verify_threshold)
    : out_(out),
      publications_(publications),
      operation_(operation),
      statements_(out, sinfo, operation, verify_threshold, publications.filtered()),
      generate_reciprocals_(sinfo.generate_reciprocals) {}

void RowOperations::Insert() {
  TableOperation([&] {
    std::vector<a_log_article>& articles = operation_.td->article_list;
    ForEachPass([&](const a_log_article* leader) {
      Moves moves;
      // An article served by an earlier pass may match again, but its code is spent and it names
      // nobody twice.
      for (a_log_article& article : articles) {
        if (HasSameColumns(article, leader, operation_.new_val_list)) Serve(article, moves);
      }
      if (generate_reciprocals_) return statements_.log_delete(PassTarget(leader, 0));
      statements_.log_insert(PassTarget(leader, 0));
    });
    // Written once, after all passes, and only for a published table in a store that has a user to
    // filter by.
    if (!articles.empty() && out_.store().getFilterUser() != kNoFilterUser) {
      statements_.log_delete(kRemoval);
    }
  });
}

void RowOperations::Delete() {
  TableOperation([&] {
    Moves moves;
    for (a_log_article& article : operation_.td->article_list) {
      // One pass is enough here, as the same delete serves every article whatever its columns.
      if (article.type == kPartitionInside) Serve(article, moves);
    }
    if (generate_reciprocals_) return statements_.log_insert({});
    statements_.log_delete({});
  });
}

void RowOperations::Update(bool move, a_filter_type filter) {
  TableOperation([&] {
    if (move) {
      out_.CommentLine("UPDATE PUBLICATION", [&] {
        out_.text().Put(' ');
        out_.PutTable(*operation_.td);
      });
    }
    // A conflict report replaces the whole update: no recipients are named and the articles keep
    // their codes.
    if (!operation_.verify_val_list.empty()) {
      return statements_.log_update({OP_REPORT_CONFLICT, filter});
    }
    // Must come before the passes, because Serve uses up the codes and partition values that this
    // exchanges.
    if (generate_reciprocals_) InvertUpdate();
    for (a_log_article& article : operation_.td->article_list) {
      // Whether one of the changed columns belongs to the article. In a move none counts as
      // changed, so subscribers only gain or lose rows.
      article.dirty = !move && CoversAny(&article, operation_.new_val_list);
    }
    ForEachPass([&](const a_log_article* leader) { UpdatePass(leader, move, filter); });
    if (publications_.filtered()) out_.Entry(OP_RESET_PUB_INFO, filter);
  });
}

// Only the log of a published table has the old rows that its inverse operations need.
void RowOperations::TableOperation(FunctionRef<void()> write) {
  if (generate_reciprocals_ && !operation_.td->co_replicate) return out_.store().addPlaceHolders(1);
  out_.store().tableOperation();
  out_.Group(write);
}

// Every pass serves at least its leader.
void RowOperations::ForEachPass(FunctionRef<void(const a_log_article* leader)> pass) {
  // The pass without a leader runs even when the table has no articles, and so yields the ordinary
  // statement.
  pass(nullptr);
  for (const a_log_article& article : operation_.td->article_list) {
    // Tested when the article's turn comes, not beforehand, so those served under an earlier
    // leader start no pass of their own.
    if (IsUnserved(article)) pass(&article);
  }
}

// Names the subscribers of an article that has not been served yet.
void RowOperations::Serve(a_log_article& article, Moves& moves) {
  // Marks the article as served even if the publication filter then leaves its subscribers out.
  const PartitionCode type = std::exchange(article.type, kPartitionNone);
  const a_pub_id pub_id = article.pub_id;
  if (type == kPartitionInside) {
    publications_.log_part(pub_id, article.part_result, Audience::kHolders);
  }
  // A row that changes partitions takes both this branch and the next: new holders are named by
  // the new value, former holders by the old one.
  if (type == kPartitionEnters || type == kPartitionChanges) {
    moves.gained |= publications_.log_part(pub_id, article.part_result, Audience::kNewHolders);
  }
  if (type == kPartitionLeaves || type == kPartitionChanges) {
    moves.lost |= publications_.log_part(pub_id, article.old_part_result, Audience::kFormerHolders);
  }
}

// A pass serves either articles with a changed column or articles without one. The latter may gain
// and lose the row, but have nothing to update.
void RowOperations::UpdatePass(const a_log_article* leader, bool move, a_filter_type filter) {
  // Say article A has id and name, B has id and city, and only city changes. The pass led by A has
  // no changed column and ends in a reset; the one led by B writes an update.
  const bool changed = leader != nullptr ? leader->dirty : !move;
  Moves moves;
  for (a_log_article& article : operation_.td->article_list) {
    if (article.dirty == changed && CanShareUpdate(article, leader)) Serve(article, moves);
  }
  // Written only if someone was named, so a filter that drops all new or former holders also drops
  // the statement for them.
  if (moves.gained) statements_.log_insert({OP_NEW, filter, leader});
  if (moves.lost) statements_.log_delete({OP_OLD, filter, leader});
  if (changed) return statements_.log_update(PassTarget(leader, filter));
  out_.Entry(OP_RESET, filter);
}

bool RowOperations::CanShareUpdate(const a_log_article& article,
                                   const a_log_article* leader) const {
  // Those who lose the row get only a delete, so their columns need not match.
  if (article.type == kPartitionLeaves) return true;
  // If only modified columns are verified, articles that keep the row need to agree just on the
  // changed columns; otherwise they must agree on all the old ones.
  const bool names_only_changes =
      article.type == kPartitionInside && statements_.verify() == VERIFY_MODIFIED;
  return HasSameColumns(article, leader,
                        names_only_changes ? operation_.new_val_list : operation_.orig_val_list);
}

// Makes the update run backwards: a city changed from Rome to Oslo becomes one from Oslo to Rome,
// and an article that the row entered becomes one that it leaves. A change of partition keeps its
// code, since exchanging its two values already reverses it.
void RowOperations::InvertUpdate() {
  for (a_column_value& value : operation_.new_val_list) {
    a_column_value* old_value = operation_.orig_val_list.Find(value.cd->column_nbr);
    if (old_value != nullptr) std::swap(value, *old_value);
  }
  for (a_log_article& article : operation_.td->article_list) {
    if (article.type == kPartitionInside) continue;
    std::swap(article.part_result, article.old_part_result);
    if (article.type == kPartitionEnters) {
      article.type = kPartitionLeaves;
    } else if (article.type == kPartitionLeaves) {
      article.type = kPartitionEnters;
    }
  }
}

}  // namespace admintool::sql_writer
