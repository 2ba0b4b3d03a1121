// CREATE, ALTER and DROP PUBLICATION.
#include "dbserver/replication/publications.h"

#include "dbserver/catalog/catalog.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/formula.h"
#include "dbserver/replication/replication.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"

namespace dbserver::replication {
namespace {

// How the changes of a synchronization publication are uploaded. Message replication uses only
// the first.
enum class SyncType : uint8_t { kLogScan = 0, kScriptedUpload = 1, kDownloadOnly = 2 };

// The procedures that give a scripted upload its rows: insert, delete, update.
struct UploadScript {
  QualifiedName procedure;
  // 0 for insert, 1 for delete, 2 for update, as ParseUploadScripts sets it; AddArticle writes the
  // number unchanged to SYS.SYSSYNCSCRIPT.
  uint32_t type = 0;
};

// An article as the statement spells it, with no name looked up yet. The statement keeps a copy,
// and AddArticle resolves the names against the catalog each time it runs.
struct ArticleSyntax {
  QualifiedName table;
  std::vector<std::string> columns;
  // Kept as source text, because the catalog stores text and every later use parses it again with
  // Formula::Parse.
  std::optional<std::string> where;
  std::optional<std::string> subscribe_by;
  std::vector<UploadScript> scripts;
};

// USING ( PROCEDURE [owner.]name FOR UPLOAD INSERT | DELETE | UPDATE, ... )
std::vector<UploadScript> ParseUploadScripts(Parser& parser) {
  std::vector<UploadScript> scripts;
  parser.Expect("(");
  do {
    // The reference holds for this pass of the loop, since the vector grows again only at the
    // start of the next one.
    UploadScript& script = scripts.emplace_back();
    parser.Expect("procedure");
    script.procedure = parser.Qualified();
    parser.Expect("for upload");
    if (parser.Accept("insert")) {
      script.type = 0;
    } else if (parser.Accept("delete")) {
      script.type = 1;
    } else {
      // The last of the three choices is expected rather than accepted, so any other word here is
      // a syntax error.
      parser.Expect("update");
      script.type = 2;
    }
  } while (parser.ok() && parser.Accept(","));
  parser.Expect(")");
  return scripts;
}

// The source text of an expression, which the parser checks.
std::string ExpressionText(Parser& parser) {
  // The parsed expression itself is dropped. Parsing serves to find where the expression ends and
  // to report errors in it; the result is the text between the mark and that end.
  const size_t mark = parser.Mark();
  parser.Expression();
  return parser.TextSince(mark);
}

// The clauses are optional but their order is fixed: columns, WHERE, SUBSCRIBE BY, USING. A WHERE
// that follows SUBSCRIBE BY is not taken here and is left for the caller, which expects a comma, a
// parenthesis or the end.
ArticleSyntax ParseArticle(Parser& parser) {
  ArticleSyntax article;
  parser.Expect("table");
  article.table = parser.Qualified();
  if (parser.Sees("(")) article.columns = parser.NamesInParentheses();
  if (parser.Accept("where")) article.where = ExpressionText(parser);
  if (parser.Accept("subscribe by")) article.subscribe_by = ExpressionText(parser);
  if (parser.Accept("using")) article.scripts = ParseUploadScripts(parser);
  return article;
}

// Both expressions must make sense for a row of the table.
Status CheckExpressions(Session& session, const TableDef& table, const ArticleSyntax& article) {
  // No real row is needed for the check. A row of NULLs, each of its column's domain, gives the
  // frame the table's names and types.
  Row row(table.columns.size());
  for (size_t i = 0; i < row.size(); ++i) row[i] = Value::Null(table.columns[i].type.domain);
  Frame frame = RowFrame(session, table, row);
  if (article.where) TRY(TRY(Formula::Parse(session, *article.where)).Check(frame));
  if (article.subscribe_by) {
    // Checked in the rewritten form, because that is the one evaluated for changed rows; a
    // subquery that is fine by itself must also be fine inside the wrapper.
    TRY(TRY(Formula::Parse(session, SubscribeByFormula(*article.subscribe_by))).Check(frame));
  }
  return {};
}

// Whether a synchronization client reads the publication: it identifies rows by their primary key.
Result<bool> IsSynchronized(Session& session, uint32_t publication) {
  // One row is enough to say yes. A publication of type 0 counts as synchronized only once
  // SYS.SYSSYNC has a row for it with a site name; types 1 and 2 count from the moment they are
  // created.
  return !TRY(session.Query(
                  "select first 1 from SYS.SYSPUBLICATION p where publication_id = :p and "
                  "(sync_type <> 0 or exists (select 1 from SYS.SYSSYNC s where "
                  "s.publication_id = :p and s.site_name is not null))",
                  {Value::Integer(publication)}))
              .empty();
}

// The publication's own row must already be in SYS.SYSPUBLICATION: both the primary key check and
// the check for scripted upload read its sync_type from there. The same steps serve CREATE and
// ALTER PUBLICATION.
Status AddArticle(SchemaChange& change, const Publication& publication,
                  const ArticleSyntax& article) {
  Session& session = change.session;
  const TableDefPtr table = TRY(session.catalog().GetTable(article.table, change.user));
  if (table->kind != TableKind::kBase || table->in_catalog()) {
    return Fail(Code::kInvalidStatement, "Only tables of users can be published.");
  }
  TRY(CheckExpressions(session, *table, article));
  // The key is looked at first, so the query runs only for a table without one. Such a table may
  // still be published for message replication.
  if (table->primary_key() == nullptr && TRY(IsSynchronized(session, publication.id))) {
    return Fail(Code::kInvalidStatement, "Table '", table->name,
                "' has no primary key, so it cannot be synchronized.");
  }
  const Value publication_id = Value::Integer(publication.id);
  const Value table_id = Value::Integer(table->id);
  // A clause that was left out is stored as NULL, which ArticlesOf turns back into an absent
  // optional. It is thus distinct from any text.
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Value::Text(*text) : Value::Null(Domain::kLongVarchar);
  };
  TRY(session.Run(
      "insert into SYS.SYSARTICLE values (?, ?, ?, ?, 'N')",
      {publication_id, table_id, text_or_null(article.where), text_or_null(article.subscribe_by)}));
  // GetColumns gives positions in the table, but the catalog stores column ids; the Publisher maps
  // the ids back to positions when it describes the table.
  for (const size_t position : TRY(table->GetColumns(article.columns))) {
    TRY(session.Run("insert into SYS.SYSARTICLECOL values (?, ?, ?)",
                    {publication_id, table_id, Value::Integer(table->columns[position].id)}));
  }
  if (!article.scripts.empty()) {
    const std::vector<Row> kind = TRY(session.Query(
        "select sync_type, object_id from SYS.SYSPUBLICATION where publication_id = ?",
        {publication_id}));
    // The row at index 0 is there because the publication was inserted or found before this call.
    // Its second column, the object id, is needed again for the inserts below.
    if (kind[0][0].integer() != static_cast<int64_t>(SyncType::kScriptedUpload)) {
      return Fail(Code::kInvalidStatement, "Only a publication WITH SCRIPTED UPLOAD names ",
                  "upload procedures.");
    }
    for (const UploadScript& script : article.scripts) {
      // A procedure without an owner is sought among those of the user who runs the statement,
      // with no fallback to other owners.
      const UserId owner = script.procedure.owner.empty()
                               ? change.user
                               : TRY(session.catalog().GetUser(script.procedure.owner)).id;
      const std::vector<Row> procedure = TRY(session.Query(
          "select object_id from SYS.SYSPROCEDURE where creator = ? and folded_name = ?",
          {Value::Integer(owner), NameKeyOf(script.procedure.name)}));
      if (procedure.empty()) {
        return Fail(Code::kProcedureNotFound, "There is no procedure '", script.procedure.ToText(),
                    "'.");
      }
      // SYS.SYSSYNCSCRIPT refers to the publication, the table and the procedure by object id, not
      // by publication_id and table_id. The select from SYS.SYSTAB is there to turn the table's id
      // into its object id.
      TRY(
          session.Run("insert into SYS.SYSSYNCSCRIPT select ?, object_id, ?, ? "
                      "from SYS.SYSTAB where table_id = ?",
                      {kind[0][1], Value::Integer(script.type), procedure[0][0], table_id}));
    }
  }
  return {};
}

Status DropArticle(SchemaChange& change, const Publication& publication,
                   const QualifiedName& name) {
  Session& session = change.session;
  const TableDefPtr table = TRY(session.catalog().GetTable(name, change.user));
  const Row key{Value::Integer(publication.id), Value::Integer(table->id)};
  // Deletes that match no row would succeed silently, so a table that is not in the publication
  // has to be detected beforehand.
  if (TRY(session.Query(
              "select first 1 from SYS.SYSARTICLE where publication_id = ? and table_id = ?", key))
          .empty()) {
    return Fail(Code::kItemNotFound, "Publication '", publication.name, "' has no table '",
                table->name, "'.");
  }
  // Rows that depend on the article go first and the article itself last. The upload scripts are
  // found through the object ids of the publication and the table, whose own rows stay.
  return session.Run(
      "delete SYS.SYSSYNCSCRIPT where pub_object_id = "
      "(select object_id from SYS.SYSPUBLICATION where publication_id = :p) and table_object_id = "
      "(select object_id from SYS.SYSTAB where table_id = :t);"
      "delete SYS.SYSARTICLECOL where publication_id = :p and table_id = :t;"
      "delete SYS.SYSARTICLE where publication_id = :p and table_id = :t",
      {Value::Integer(publication.id), Value::Integer(table->id)});
}

// CREATE PUBLICATION [WITH SCRIPTED UPLOAD | FOR DOWNLOAD ONLY] p (article, ...)
StatementPtr ParseCreatePublication(Parser& parser) {
  SyncType sync_type = SyncType::kLogScan;
  if (parser.Accept("with scripted upload")) {
    sync_type = SyncType::kScriptedUpload;
  } else if (parser.Accept("for download only")) {
    sync_type = SyncType::kDownloadOnly;
  }
  QualifiedName name = parser.Qualified();
  parser.Expect("(");
  std::vector<ArticleSyntax> articles;
  do {
    articles.push_back(ParseArticle(parser));
  } while (parser.ok() && parser.Accept(","));
  parser.Expect(")");
  // Captured by value, because the statement runs after parsing has ended and may run more than
  // once.
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "create publications"));
    const User owner = TRY(session.catalog().OwnerOfNew({name.owner, name.name}, change.user));
    // The owner is given explicitly, so GetPublication finds nothing but that owner's publication.
    // One of the same name under another owner is no obstacle.
    if (GetPublication(session, {owner.name, name.name}, change.user).ok()) {
      return Fail(Code::kNotUnique, "There is already a publication '", name.name, "'.");
    }
    const Publication publication{TRY(session.catalog().NextId("publication", 1)), owner.id,
                                  name.name};
    // This has to precede the articles, as AddArticle queries this row for the sync type and
    // object id.
    TRY(session.Run(
        "insert into SYS.SYSPUBLICATION values (?, ?, ?, ?, null, ?, ?)",
        {Value::Integer(publication.id), Value::Integer(owner.id), Value::Text(name.name),
         NameKeyOf(name.name), Value::Integer(static_cast<int64_t>(sync_type)),
         Value::Integer(TRY(session.catalog().NextObjectId()))}));
    for (const ArticleSyntax& article : articles) TRY(AddArticle(change, publication, article));
    return {};
  });
}

// ALTER PUBLICATION p ADD TABLE ... | MODIFY TABLE ... | DELETE | DROP TABLE t
StatementPtr ParseAlterPublication(Parser& parser) {
  QualifiedName name = parser.Qualified();
  enum class Action : uint8_t { kAdd, kModify, kDrop } action = Action::kDrop;
  if (parser.Accept("add")) {
    action = Action::kAdd;
  } else if (parser.Accept("modify")) {
    action = Action::kModify;
  } else if (!parser.Accept("delete")) {
    // DELETE and DROP mean the same; the action is already kDrop at this point.
    parser.Expect("drop");
  }
  ArticleSyntax article;
  if (action == Action::kDrop) {
    parser.Expect("table");
    article.table = parser.Qualified();
  } else {
    article = ParseArticle(parser);
  }
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "alter publications"));
    const Publication publication = TRY(GetPublication(session, name, change.user));
    // MODIFY is a drop followed by an add, so the new article replaces the old one whole. If t had
    // a SUBSCRIBE BY and the statement gives only a WHERE, the SUBSCRIBE BY is gone afterwards. In
    // the opposite order the drop would remove the rows just added.
    if (action != Action::kAdd) TRY(DropArticle(change, publication, article.table));
    if (action != Action::kDrop) TRY(AddArticle(change, publication, article));
    return {};
  });
}

StatementPtr ParseDropPublication(Parser& parser) {
  // The name is read while the capture is initialized, that is, during parsing; the body runs
  // later and uses the stored name.
  return MakeSchemaStatement([name = parser.Qualified()](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "drop publications"));
    const Publication publication = TRY(GetPublication(session, name, change.user));
    // SYS.SYSPUBLICATION comes last: the other rows hang on it, and the delete of the upload
    // scripts still needs its row to find the object id. Subscriptions and synchronization entries
    // go along with the publication.
    return session.Run(
        "delete SYS.SYSSYNC where publication_id = :p;"
        "delete SYS.SYSSYNCSCRIPT where pub_object_id = "
        "(select object_id from SYS.SYSPUBLICATION where publication_id = :p);"
        "delete SYS.SYSSUBSCRIPTION where publication_id = :p;"
        "delete SYS.SYSARTICLECOL where publication_id = :p;"
        "delete SYS.SYSARTICLE where publication_id = :p;"
        "delete SYS.SYSPUBLICATION where publication_id = :p",
        {Value::Integer(publication.id)});
  });
}

}  // namespace

// Returns the text unchanged unless it is a subquery in one enclosing pair of parentheses.
// AddArticle checks with this form and the Placer evaluates it, so a change here affects articles
// already stored.
std::string SubscribeByFormula(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '(' || text[last] != ')') {
    return std::string(text);
  }
  // Only if the parentheses around it are one pair.
  int depth = 0;
  // The open quote character, or 0 outside quotes. Parentheses inside quotes do not count. A
  // doubled quote closes and at once reopens the string, which leaves the count right.
  char quote = 0;
  // The closing parenthesis at `last` is left out, so depth 0 within the loop means that the first
  // pair ended early. For "(a) + (b)" the depth goes to 1 at index 0 and back to 0 at index 2, and
  // the text is returned as it is.
  for (size_t i = first; i < last; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      if (depth == 0) return std::string(text);
    }
  }
  // Skips further opening parentheses too, so "((select x from t))" is recognized. The search
  // cannot come up empty, since the closing parenthesis at `last` is not among the skipped
  // characters.
  const size_t word = text.find_first_not_of(" \t\r\n(", first);
  if (!SameName(text.substr(word, 6), "select")) return std::string(text);
  // No value at all is NULL, as a scalar subquery would give.
  return Concat("(select if count(q.v) = 0 then null else list(string(q.v), ',') endif from ",
                text.substr(first, last + 1 - first), " as q(v))");
}

Result<Publication> GetPublication(Session& session, const QualifiedName& name, UserId user) {
  const UserId owner = name.owner.empty() ? user : TRY(session.catalog().GetUser(name.owner)).id;
  // The owner's publication sorts first, so looking at row 0 is enough to tell whether there is
  // one.
  std::vector<Row> rows =
      TRY(session.Query("select publication_id, creator, publication_name from SYS.SYSPUBLICATION "
                        "where folded_name = ? order by if creator = ? then 0 else 1 endif",
                        {NameKeyOf(name.name), Value::Integer(owner)}));
  // Without an owner, another's publication does if it is the only one of that name.
  if (!rows.empty() && rows[0][1].integer() != owner && (!name.owner.empty() || rows.size() > 1)) {
    // Say A asks for p without an owner. If only B has a p, it is taken; if B and C each have one,
    // the name is ambiguous and counts as not found. With an owner given, another's p is never
    // taken.
    rows.clear();
  }
  if (rows.empty())
    return Fail(Code::kItemNotFound, "There is no publication '", name.ToText(), "'.");
  return Publication{static_cast<uint32_t>(rows[0][0].integer()),
                     static_cast<UserId>(rows[0][1].integer()), rows[0][2].bytes()};
}

// Built from two queries: the first makes one entry for each article, the second adds the column
// ids to the entry of the same publication. An article without column rows keeps an empty list,
// which stands for all columns.
Result<std::vector<ArticleDef>> ArticlesOf(Session& session, ObjectId table) {
  std::vector<ArticleDef> articles;
  const Row id{Value::Integer(table)};
  for (const Row& row :
       TRY(session.Query("select a.publication_id, where_expr, subscribe_by_expr, publication_name "
                         "from SYS.SYSARTICLE a, SYS.SYSPUBLICATION p "
                         "where p.publication_id = a.publication_id and table_id = ? "
                         "order by a.publication_id",
                         id))) {
    ArticleDef& article = articles.emplace_back();
    article.publication = static_cast<uint32_t>(row[0].integer());
    if (!row[1].is_null()) article.where = row[1].bytes();
    if (!row[2].is_null()) article.subscribe_by = row[2].bytes();
    article.publication_name = row[3].bytes();
  }
  for (const Row& row : TRY(session.Query(
           "select publication_id, column_id from SYS.SYSARTICLECOL where table_id = ? "
           "order by publication_id, column_id",
           id))) {
    for (ArticleDef& article : articles) {
      // The publication id suffices as key, because both queries are limited to the one table.
      if (article.publication == row[0].integer()) {
        article.column_ids.push_back(static_cast<uint32_t>(row[1].integer()));
      }
    }
  }
  return articles;
}

// The parse functions start reading after the words registered here, so those words do not appear
// in them.
void RegisterPublications(Registry& registry) {
  registry.AddStatement("create publication", ParseCreatePublication);
  registry.AddStatement("alter publication", ParseAlterPublication);
  registry.AddStatement("drop publication", ParseDropPublication);
}

}  // namespace dbserver::replication
