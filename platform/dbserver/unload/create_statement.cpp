/*
 * Writes the CREATE DATABASE statement for a database with the same character rules as the
 * session's own. Names, paths, page size and encryption details come from session variables, while
 * collations, encoding and blank padding come from the session's TextRules, and the checksum
 * setting from a database property. The case and accent clauses cannot be read off directly, so
 * candidates are built and compared until one behaves the same.
 */
#include <algorithm>
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/unload/ddl.h"
#include "dbserver/unload/migration.h"
#include "dbserver/unload/work_area.h"
#include "dbserver/values/text_rules.h"
#include "locale/collation/collation.h"

namespace dbserver {
namespace {

// An unregistered property and one without a value both give an empty string; only a failing
// property function gives an error.
Result<std::string> DatabaseProperty(Session& session, std::string_view name) {
  const Property* property =
      session.engine().registry().FindProperty(PropertyScope::kDatabase, name);
  return property != nullptr ? TRY((*property)(session, "")).value_or("") : "";
}

// Both collations must agree in both respects, since one CASE or ACCENT clause applies to the two
// of them.
bool SameSensitivity(const TextRules& a, const TextRules& b) {
  return std::ranges::all_of(std::array{Family::kText, Family::kNationalText}, [&](Family family) {
    const admintool::UTCollation &x = a.collation(family), &y = b.collation(family);
    return x.get_case_sensitivity() == y.get_case_sensitivity() &&
           x.get_accent_sensitivity() == y.get_accent_sensitivity();
  });
}

// These clauses override the tailorings of both collations. So the first pair that gives the same
// rules is taken, beginning with none.
Result<std::string> SensitivityClauses(const TextRules& text) {
  using Clause = std::pair<char, std::string_view>;
  constexpr Clause kCase[] = {{0, ""}, {'R', " CASE RESPECT"}, {'I', " CASE IGNORE"}};
  constexpr Clause kAccent[] = {
      {0, ""}, {'R', " ACCENT RESPECT"}, {'I', " ACCENT IGNORE"}, {'F', " ACCENT FRENCH"}};
  // The candidates start from the same specifications and encoding as the database, so that only
  // the two clauses can make a difference.
  CatalogOptions options{.collation = text.specification(Family::kText),
                         .nchar_collation = text.specification(Family::kNationalText),
                         .encoding = text.charset()->orv_label()};
  // Accents vary fastest: after no clause at all come the three accent clauses alone, then CASE
  // RESPECT alone, and so on through at most 12 pairs.
  for (const Clause& case_clause : kCase) {
    for (const Clause& accent_clause : kAccent) {
      options.case_rule = case_clause.first;
      options.accent_rule = accent_clause.first;
      if (!SameSensitivity(*TRY(TextRules::Make(options)), text)) continue;
      return Concat(case_clause.second, accent_clause.second);
    }
  }
  return Fail(Code::kInternal, "The database's rules for case and accents cannot be written down.");
}

}  // namespace

// Every collation of this server is built in, so it needs no definition.
Result<std::string> CreateDatabaseStatement(Session& session) {
  const TextRules& text = session.text();
  const Ddl ddl(text.lead_bytes());
  // A clause brings its own leading space and vanishes when its variable is empty, so the calls
  // below can be joined without further tests.
  const auto clause = [&](std::string_view words, std::string_view variable) {
    const std::string value = VariableText(session, variable);
    return value.empty() ? "" : Concat(' ', words, ' ', ddl.Literal(value));
  };

  std::string sql = "CREATE" + clause("DATABASE", "@db_name");
  const std::string log = clause("LOG ON", "@log_name");
  // A mirror is written only behind a log; without a log name, @mlog_name is ignored.
  sql += log.empty() ? " LOG OFF" : log + clause("MIRROR", "@mlog_name");
  sql += Concat(" PAGE SIZE ", VariableText(session, "@page_size"), " CHECKSUM ",
                TRY(DatabaseProperty(session, "Checksum")), " COLLATION ",
                ddl.Literal(text.specification(Family::kText)), " ENCODING ",
                ddl.Literal(text.charset()->orv_label()), " NCHAR COLLATION ",
                ddl.Literal(text.specification(Family::kNationalText)), " BLANK PADDING ",
                text.blank_padding() ? "ON" : "OFF", TRY(SensitivityClauses(text)));

  const std::string key = clause("KEY", "@encryption_key");
  // Simple encryption has no key, so the property has to reveal it. In that case `key` is empty
  // and adds nothing behind ENCRYPTED ON.
  if (!key.empty() || TRY(DatabaseProperty(session, "Encryption")) == "Simple") {
    sql += IsSet(session, "@encrypted_tables") ? " ENCRYPTED TABLE ON" : " ENCRYPTED ON";
    sql += key + clause("ALGORITHM", "@encryption_alg");
  }
  return sql + clause("VQ PATH", "@vq_system_main_path") +
         clause("MESSAGE PATH", "@vq_new_msg_file");
}

}  // namespace dbserver
