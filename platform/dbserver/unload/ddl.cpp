/*
 * Builds SQL text from catalog definitions, and adapts the stored text of views, procedures and
 * triggers. A table is made in stages: CreateTable() writes what stands alone, CompleteTable()
 * what contains a query, and CreateIndex() and AddForeignKey() the rest. Stored texts are
 * tokenized to find the place for the owner, and are otherwise left as they are. Batch() finally
 * wraps a statement for a script. The only state is the lead-byte table, which quoting and
 * tokenizing share.
 */
#include "dbserver/unload/ddl.h"

#include <algorithm>

#include "base/text/trim.h"

namespace dbserver {
namespace {

// Runs on text that is already quoted, so the escapes end up inside the quotes: 'x', a line feed
// and 'y' in one literal become 'x\x0Ay'. A line of the script can therefore never begin in the
// middle of a name or literal.
std::string OnOneLine(std::string_view quoted) {
  std::string text;
  for (const char c : quoted) {
    text += c == '\n' ? "\\x0A" : c == '\r' ? "\\x0D" : c == '\0' ? "\\x00" : std::string(1, c);
  }
  return text;
}

void Append(std::string& list, std::string_view separator, const std::string& item) {
  if (!list.empty()) list += separator;
  list += item;
}

// Any action other than the three named ones is written as RESTRICT.
std::string_view ActionText(ReferentialAction action) {
  switch (action) {
    case ReferentialAction::kCascade:
      return "CASCADE";
    case ReferentialAction::kSetNull:
      return "SET NULL";
    case ReferentialAction::kSetDefault:
      return "SET DEFAULT";
    default:
      return "RESTRICT";
  }
}

// The kind is tested too, so a string whose content is "select" does not count as the word.
bool IsWord(const Token& token, std::string_view word) {
  return token.kind == Token::Kind::kWord && token.value == word;
}

// A "go", or what looks like one of the unload's marker lines.
bool HasTellingLine(std::string_view text) {
  // On the last line `end` is npos, and npos + 1 wraps to 0: nothing is removed and the loop ends.
  // Lines are trimmed first, so an indented "go" counts as well.
  for (size_t end = 0; end != std::string_view::npos; text.remove_prefix(end + 1)) {
    end = text.find('\n');
    const std::string_view line = admintool::Trim(text.substr(0, end));
    if (SameName(line, "go") || line.starts_with("-- @")) return true;
  }
  return false;
}

}  // namespace

std::string Ddl::Name(std::string_view name) const {
  return OnOneLine(QuoteName(name, lead_bytes_));
}

std::string Ddl::Literal(std::string_view text) const {
  return OnOneLine(QuoteString(text, lead_bytes_));
}

// The texts have been parsed before. The last token is the end.
std::vector<Token> Ddl::Tokens(const std::string& text) const {
  Result<std::vector<Token>> tokens = Tokenize(text, lead_bytes_);
  // A text that cannot be tokenized gives one default token. The list is thus never empty, and the
  // callers' length tests leave such a text unchanged.
  return tokens.ok() ? tokens.Take() : std::vector<Token>(1);
}

bool Ddl::HasWord(const std::string& text, std::string_view word) const {
  return std::ranges::any_of(Tokens(text), [&](const Token& token) { return IsWord(token, word); });
}

std::string Ddl::Column(const ColumnDef& column) const {
  std::string text =
      Concat(Name(column.name), ' ', column.type.ToSql(), column.nullable ? " NULL" : " NOT NULL");
  // A default with a query is held back here and written by CompleteTable(). Both must use the
  // same test, or a default would be lost or written twice.
  if (!column.default_text.empty() && !HasWord(column.default_text, "select")) {
    text += " DEFAULT " + column.default_text;
  }
  return text;
}

std::string Ddl::Check(const CheckDef& check) const {
  return Concat(check.name.empty() ? "" : "CONSTRAINT " + Name(check.name) + ' ', "CHECK (",
                check.condition, ')');
}

std::string Ddl::KeyColumns(const TableDef& table, const IndexDef& index) const {
  std::string list;
  for (const IndexDef::Part& part : index.parts) {
    // Index parts hold column ids, which need not equal positions, so each id is looked up in the
    // table that owns the index.
    Append(list, ", ",
           Name(table.columns[table.PositionOf(part.column_id)].name) +
               (part.descending ? " DESC" : ""));
  }
  return '(' + list + ')';
}

std::string Ddl::CreateTable(const TableDef& table, std::string_view dbspace) const {
  constexpr std::string_view kNextLine = ",\n  ";
  std::string elements;
  for (const ColumnDef& column : table.columns) Append(elements, kNextLine, Column(column));
  for (const IndexDef& index : table.indexes) {
    const bool primary = index.category == IndexCategory::kPrimaryKey;
    // Other indexes are skipped here and need CreateIndex(), as a constraint brings its index with
    // it.
    if (!primary && index.category != IndexCategory::kUnique) continue;
    Append(elements, kNextLine,
           Concat("CONSTRAINT ", Name(index.name), primary ? " PRIMARY KEY " : " UNIQUE ",
                  KeyColumns(table, index)));
  }
  for (const CheckDef& check : table.checks) {
    if (!HasWord(check.condition, "select")) Append(elements, kNextLine, Check(check));
  }
  return Concat("CREATE TABLE ", Name(table), " (\n  ", elements, "\n)",
                dbspace.empty() ? "" : " IN " + Name(dbspace));
}

std::vector<std::string> Ddl::CompleteTable(const TableDef& table) const {
  const std::string alter = "ALTER TABLE " + Name(table);
  std::vector<std::string> statements;
  // An empty default has no words, so it needs no test of its own here.
  for (const ColumnDef& column : table.columns) {
    if (!HasWord(column.default_text, "select")) continue;
    statements.push_back(
        Concat(alter, " ALTER ", Name(column.name), " DEFAULT ", column.default_text));
  }
  for (const CheckDef& check : table.checks) {
    if (HasWord(check.condition, "select")) statements.push_back(alter + " ADD " + Check(check));
  }
  if (table.replicate) statements.push_back(alter + " REPLICATE ON");
  return statements;
}

std::string Ddl::CreateIndex(const TableDef& table, const IndexDef& index) const {
  return Concat(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ", Name(index.name), " ON ",
                Name(table), ' ', KeyColumns(table, index));
}

// The two column lists pair up by position: the first column of the foreign index refers to the
// first of primary_column_ids. Those ids belong to `parent`, not to `table`. The foreign index
// must exist, for the result of FindIndex() is dereferenced.
std::string Ddl::AddForeignKey(const TableDef& table, const ForeignKeyDef& key,
                               const TableDef& parent) const {
  std::string parent_columns;
  for (const uint32_t id : key.primary_column_ids) {
    Append(parent_columns, ", ", Name(parent.columns[parent.PositionOf(id)].name));
  }
  return Concat("ALTER TABLE ", Name(table), " ADD CONSTRAINT ", Name(key.name), " FOREIGN KEY ",
                KeyColumns(table, *table.FindIndex(key.foreign_index_id)), "\n  REFERENCES ",
                Name(parent), " (", parent_columns, ") ON UPDATE ", ActionText(key.on_update),
                " ON DELETE ", ActionText(key.on_delete),
                key.check_on_commit ? " CHECK ON COMMIT" : "");
}

// `name` is one of the text's tokens, and not the last.
std::string Ddl::Qualify(const std::string& text, const Token* name, std::string_view owner) const {
  if (name[1].source == ".") return text;
  // The token's source points into `text` itself, so the difference is a byte offset, and it must
  // be taken from `text` and not from the copy. In "create view v as select 1" it is 12, and the
  // owner goes in right before "v".
  return std::string(text).insert(name->source.data() - text.data(), Name(owner) + '.');
}

std::string Ddl::WithOwner(const std::string& text, std::string_view owner) const {
  constexpr size_t kName = 2;  // behind CREATE and the kind
  const std::vector<Token> tokens = Tokens(text);
  // One token must follow the name, because Qualify() looks at it to see whether a "." is there
  // already.
  return tokens.size() > kName + 1 ? Qualify(text, &tokens[kName], owner) : text;
}

std::string Ddl::TriggerWithOwner(const std::string& text, std::string_view owner) const {
  const std::vector<Token> tokens = Tokens(text);
  const auto on =
      std::ranges::find_if(tokens, [](const Token& token) { return IsWord(token, "on"); });
  // The owner belongs to the table behind the first "on", not to the trigger. If there is no "on",
  // the distance is 0 and the text stays as it is.
  return tokens.end() - on > 2 ? Qualify(text, &on[1], owner) : text;
}

std::string Ddl::Batch(const std::string& statement) const {
  // To such a reader "%" begins a comment, comments nest, and brackets do not quote.
  const bool misleading = HasTellingLine(statement) ||
                          statement.find("/*") != statement.rfind("/*") ||
                          std::ranges::any_of(Tokens(statement), [](const Token& token) {
                            return token.source == "%" || token.source.starts_with('[');
                          });
  // Literal() escapes line ends, so a body with a line "go" becomes one line in which no reader
  // finds a separator.
  return (misleading ? "EXECUTE IMMEDIATE " + Literal(statement) : statement) + "\ngo\n";
}

}  // namespace dbserver
