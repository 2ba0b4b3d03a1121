/*
 * Writes the entries that name the recipients of the statements after them, and the entries and
 * queries that start or stop a subscription. The application's publication list is parsed once
 * into nodes, and while it is not empty it decides which publications and values get through. Row
 * operations ask for recipients one article at a time and learn from the result whether one was
 * named. A subscription change instead goes through the operation's table queue and builds a
 * DELETE or SELECT for each table that the publication contains.
 */
#include "log/sql_writer/publications.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text/ascii.h"
#include "base/text/number.h"
#include "base/text/split.h"
#include "base/text/trim.h"

namespace admintool::sql_writer {
namespace {

struct AudienceEntries {
  a_op_type whole;
  a_op_type by_value;
  std::string_view label;
};
// Indexed by the numeric value of Audience, so the rows must stay in the order of its enumerators.
constexpr std::array<AudienceEntries, 4> kAudiences = {{
    {OP_SUBSCRIBE, OP_SUBSCRIBE_BY, "-SUBSCRIBE"},
    {OP_OLD_SUBSCRIBE, OP_OLD_SUBSCRIBE_BY, "-OLD_SUBSCRIBE"},
    {OP_NEW_SUBSCRIBE, OP_NEW_SUBSCRIBE_BY, "-NEW_SUBSCRIBE"},
    {OP_PASSTHROUGH_SUBSCRIBE, OP_PASSTHROUGH_SUBSCRIBE_BY, ""},
}};

}  // namespace

Publications::Publications(EntryWriter& out, const a_scan_log& sinfo,
                           const a_log_operation& operation)
    : out_(out), text_(out.text()), operation_(operation), debug_courion_(sinfo.debug_courion) {
  // "12:east,west;7" gives publication 12 with two values and publication 7 with none. A node
  // without values lets through every value of its publication.
  for (const std::string_view entry : SplitItems(sinfo.include_publications, ';')) {
    a_publication_node& node = publication_list_.emplace_back();
    node.pub_id = strtou32(std::string(TrimLeft(entry)).c_str(), nullptr, 10);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    for (const std::string_view value : SplitItems(entry.substr(colon + 1), ',')) {
      node.subscribe_by.emplace_back(value);
    }
  }
}

bool Publications::log_part(a_pub_id pub_id, const a_log_value& part, Audience audience) {
  const bool of_row = audience != Audience::kPassthrough;
  // Under a filter, a part that is present but empty names nobody among a row's subscribers. A
  // null part means the whole publication and goes on to the filter, as does any passthrough.
  if (filtered() && of_row && !part.is_null && part.data.empty()) return false;
  if (filtered() && !IsWanted(pub_id, part.data)) return false;

  const AudienceEntries& entries = kAudiences[static_cast<size_t>(audience)];
  if (debug_courion_ && of_row) {
    // The output function adds the value and ends the line.
    out_.Comment("PUBLICATION", kNoSysNum, [&] {
      out_.PutNumber(pub_id);
      text_.Put(entries.label);
      if (!part.is_null) text_.Put("_BY-");
    });
  }
  out_.Entry(part.is_null ? entries.whole : entries.by_value, pub_id, part.data);
  return true;
}

void Publications::User(a_op_type type, a_user_id user) {
  // Without a user there is no comment, but the entry below is still made.
  if (debug_courion_ && user != kNoSysNum) {
    out_.CommentLine("DISTRIBUTE", [&] {
      out_.PutNumber(user);
      text_.Put(type == OP_USER ? "-USER" : "-PASSTHROUGH");
    });
  }
  out_.Entry(type, user);
}

void Publications::Subscription(a_pub_id pub_id, bool insert, bool del,
                                const a_log_value& subscribe_by) {
  const std::string_view value = subscribe_by.data;
  if (debug_courion_) {
    out_.CommentLine("SUBSCRIPTION", [&] {
      if (pub_id == kNoSysNum) {
        text_.Put("-NA");
      } else {
        out_.PutNumber(pub_id);
      }
      text_.Put(value.empty() ? "-ACTION" : "-ACTION-");
      text_.PutCommentText(value);
    });
  }
  // When nothing is inserted or deleted, the entry carries neither publication nor value, and no
  // queries follow.
  if (insert || del) {
    out_.Entry(OP_SUBSCRIPTION, pub_id, value);
  } else {
    out_.Entry(OP_SUBSCRIPTION, kNoSysNum);
  }
  // The old rows are removed before the new ones are selected, so when both are asked for, the
  // deletion cannot hit rows just delivered.
  if (del) DeleteRows(pub_id, value);
  if (insert) SelectRows(pub_id, value);
  out_.Entry(OP_USER, kNoSysNum);
}

// Both sides may hold several values, and one in common is enough, whatever its case: the part
// "east,north" passes a node that wants "North".
bool Publications::IsWanted(a_pub_id pub_id, std::string_view part) const {
  const std::vector<std::string_view> values = SplitItems(part, ',');
  return std::ranges::any_of(publication_list_, [&](const a_publication_node& node) {
    const std::vector<std::string>& wanted = node.subscribe_by;
    return node.pub_id == pub_id &&
           (wanted.empty() || std::find_first_of(values.begin(), values.end(), wanted.begin(),
                                                 wanted.end(), EqualsIgnoreCase) != values.end());
  });
}

// The results point into the operation's table queue and the tables' article lists, so they hold
// only while those stay unchanged. They are gathered afresh for each use.
std::vector<Publications::PublishedTable> Publications::TablesOf(a_pub_id pub_id) const {
  std::vector<PublishedTable> tables;
  for (const a_log_table* table : operation_.table_queue()) {
    const auto article = std::ranges::find(table->article_list, pub_id, &a_log_article::pub_id);
    if (article != table->article_list.end()) tables.push_back({table, &*article});
  }
  return tables;
}

// The longer a subscribe-by expression, the likelier that it looks into other tables, whose rows
// must then still be there.
void Publications::DeleteRows(a_pub_id pub_id, std::string_view value) {
  std::vector<PublishedTable> tables = TablesOf(pub_id);
  // Longest expression first; tables with expressions of equal length keep their order in the
  // queue.
  std::ranges::stable_sort(tables, [](const PublishedTable& a, const PublishedTable& b) {
    return a.article->sub_by.data.size() > b.article->sub_by.data.size();
  });
  for (const PublishedTable& published : tables) {
    out_.Entry(OP_DELETE, 0, [&] {
      text_.Put("DELETE FROM ");
      out_.PutTable(*published.table);
      PutWhereText(*published.article, value);
    });
  }
}

void Publications::SelectRows(a_pub_id pub_id, std::string_view value) {
  const std::vector<PublishedTable> tables = TablesOf(pub_id);
  // All the locks go into one entry ahead of the queries, so that every table is locked before the
  // first is read.
  out_.Entry(OP_LOCK_TABLE, kNoSysNum, [&] {
    for (const PublishedTable& published : tables) {
      text_.Put("LOCK TABLE ");
      out_.PutTable(*published.table);
      text_.Put(" IN SHARE MODE; ");
    }
  });
  for (const PublishedTable& published : tables) {
    // Each table yields a pair: the bare column list and table for the insert, then the same query
    // with its conditions for the fetch. Both come from PutSelect, which keeps their columns in
    // step.
    out_.Entry(OP_SELECT_INSERT, 0, [&] { PutSelect(published); });
    out_.Entry(OP_SELECT_FETCH, 0, [&] {
      PutSelect(published);
      PutWhereText(*published.article, value);
    });
  }
  out_.Entry(OP_START_SUB, pub_id, value);
}

void Publications::PutSelect(const PublishedTable& published) {
  text_.Put("SELECT ");
  std::string_view separator;
  for (const a_log_column& column : published.table->column_list) {
    if (column.magic_timestamp || !published.article->HasColumn(column.column_nbr)) continue;
    // The first column gets the empty separator and later ones the comma, even when columns before
    // them were skipped.
    text_.Put(std::exchange(separator, ", "));
    out_.PutName(column.column_name);
  }
  text_.Put(" FROM ");
  out_.PutTable(*published.table);
}

void Publications::PutWhereText(const a_log_article& article, std::string_view value) {
  const std::string_view clause = article.where.data;
  const std::string_view expression = article.sub_by.data;
  // The value is compared only if the article has a subscribe-by expression as well; otherwise
  // just the article's own clause remains, if any.
  const bool compares = !value.empty() && !expression.empty();
  if (clause.empty() && !compares) return;

  text_.Put(" WHERE ");
  if (!compares) return text_.Put(clause);
  // With the clause "active = 1", the expression "region" and the value "east", the text becomes
  // WHERE ( active = 1 ) AND ( 'east' = region ). The parentheses keep an OR within either part
  // from changing the meaning of the whole.
  if (!clause.empty()) {
    text_.Put("( ");
    text_.Put(clause);
    text_.Put(" ) AND ( ");
  }
  out_.PutLiteral(value);
  // An expression in parentheses is taken for a subquery, which may give several rows and so needs
  // IN.
  text_.Put(expression.starts_with('(') ? " IN " : " = ");
  text_.Put(expression);
  if (!clause.empty()) text_.Put(" )");
}

}  // namespace admintool::sql_writer
