#include <algorithm>
#include <array>
#include <bit>

#include "base/os/environment.h"
#include "base/paths/split.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/features/features.h"
#include "dbserver/sql/parser.h"
#include "dbserver/store/placeholders.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

constexpr uint32_t kMinPageSize = 2048;
constexpr uint32_t kMaxPageSize = 32768;

// The DBA's password of a database that is created without one.
constexpr char kDefaultPasswordSetting[] = "VQ_DEFAULT_DBA_PASSWORD";
constexpr char kDefaultPassword[] = "zqk";

// The file names are still as the statement gives them.
struct NewDatabase {
  StoreOptions files;
  CatalogOptions catalog;
  uint64_t initial_pages = 0;
};

char ParseRule(Parser& parser, bool allow_french) {
  if (parser.Accept("respect")) return 'R';
  if (allow_french && parser.Accept("french")) return 'F';
  parser.Expect("ignore");
  return 'I';
}

void ParseSize(Parser& parser, NewDatabase& database) {
  constexpr auto kUnits = std::to_array<std::string_view>({"bytes", "kb", "mb", "gb", "tb"});
  constexpr unsigned kBitsPerUnit = 10;
  const uint64_t count = parser.Unsigned(UINT32_MAX);
  if (parser.Accept("pages")) {
    database.initial_pages = count;
    return;
  }
  const auto unit = std::ranges::find_if(kUnits, [&](auto word) { return parser.Accept(word); });
  const unsigned shift = unit == kUnits.end() ? 0 : kBitsPerUnit * (unit - kUnits.begin());
  if (count > (UINT64_MAX >> shift)) parser.RejectHere();
  database.files.initial_size = count << shift;
}

bool ParseFileClause(Parser& parser, NewDatabase& database) {
  StoreOptions& files = database.files;
  if (parser.Accept("log") || parser.Accept("transaction log")) {
    files.has_log = parser.Switch();
    if (files.has_log && parser.SeesString()) files.log_name = parser.String();
  } else if (parser.Accept("mirror")) {
    files.mirror_name = parser.String();
  } else if (parser.Accept("page size")) {
    files.page_size = parser.Unsigned(UINT32_MAX);
  } else if (parser.Accept("encrypted")) {
    files.encrypted_tables_only = parser.Accept("table");
    files.encrypted = !parser.Accept("off");
    parser.Accept("on");
  } else if (parser.Accept("key")) {
    files.key = parser.String();
  } else if (parser.Accept("algorithm")) {
    files.algorithm = parser.String();
  } else if (parser.Accept("checksum")) {
    files.checksums = parser.Switch();
  } else if (parser.Accept("database size")) {
    ParseSize(parser, database);
  } else if (parser.Accept("vq path")) {
    files.column_store_path = parser.String();
  } else if (parser.Accept("message path")) {
    files.message_path = parser.String();
  } else if (parser.Accept("temporary path")) {
    files.temporary_path = parser.String();
  } else {
    return false;
  }
  return true;
}

bool ParseCatalogClause(Parser& parser, CatalogOptions& catalog) {
  if (parser.Accept("case")) {
    catalog.case_rule = ParseRule(parser, false);
  } else if (parser.Accept("accent")) {
    catalog.accent_rule = ParseRule(parser, true);
  } else if (parser.Accept("collation")) {
    catalog.collation = parser.String();
  } else if (parser.Accept("nchar collation")) {
    catalog.nchar_collation = parser.String();
  } else if (parser.Accept("encoding")) {
    catalog.encoding = parser.String();
  } else if (parser.Accept("blank padding")) {
    catalog.blank_padding = parser.Switch();
  } else if (parser.Accept("dba user")) {
    catalog.dba_user = parser.String();
  } else if (parser.Accept("dba password")) {
    catalog.dba_password = parser.String();
  } else {
    return false;
  }
  return true;
}

// These choose among things of which this server has one kind, or size a column store.
bool SkipIneffectiveClause(Parser& parser) {
  constexpr auto kSizes =
      std::to_array<std::string_view>({"vq size", "vq page size", "block size", "vq reserve",
                                       "temporary size", "temporary reserve"});
  if (std::ranges::any_of(kSizes, [&](auto words) { return parser.Accept(words); })) {
    parser.Unsigned();
  } else if (parser.Accept("tessel") || parser.Accept("system proc as definer")) {
    parser.Switch();
  } else if (parser.Accept("store type")) {
    parser.Next();
  } else {
    return parser.Accept("hbx compatible");
  }
  return true;
}

Status Authorize(Connection& connection, Frame& frame) {
  const Permission permission = connection.server().switches().create_database;
  if (permission == Permission::kAll) return {};
  if (permission == Permission::kDba ||
      (permission == Permission::kUtilityDatabase && connection.database().is_utility())) {
    return frame.session.catalog().RequireDba(frame.user, "create a database");
  }
  return Fail(Code::kPermissionDenied, "Permission denied: you may not create a database.");
}

// A database of the older generation always has a message file.
void NameColumnStore(NewDatabase& database, bool older_generation) {
  StoreOptions& files = database.files;
  if (older_generation && files.message_path.empty()) {
    files.message_path = Concat(admintool::ut_splitpath2(files.path).fname, ".vqmsg");
  }
  database.catalog.main_store = files.column_store_path;
  database.catalog.temporary_store = files.temporary_path;
  database.catalog.message_file = files.message_path;
}

Status Create(Frame& frame, NewDatabase database) {
  Connection& connection = *TRY(Connection::Of(frame.session));
  TRY(Authorize(connection, frame));
  StoreOptions& files = database.files;
  if (files.page_size < kMinPageSize || files.page_size > kMaxPageSize ||
      !std::has_single_bit(files.page_size)) {
    return Fail(Code::kOutOfRange, "A database cannot have pages of ", files.page_size, " bytes.");
  }
  NameColumnStore(database, connection.server().switches().older_generation);
  for (std::string* name : {&files.path, &files.log_name, &files.mirror_name,
                            &files.column_store_path, &files.message_path, &files.temporary_path}) {
    if (name->find('\0') != std::string::npos)
      return Fail(Code::kSyntax, "A file name holds a NUL.");
    *name = name == &files.path ? connection.FilePath(*name) : connection.FileName(*name);
  }
  files.initial_size += database.initial_pages * files.page_size;
  files.older_generation = connection.server().switches().older_generation;

  CatalogOptions& catalog = database.catalog;
  catalog.older_generation = files.older_generation;
  if (catalog.dba_password.empty()) {
    const char* setting = admintool::ut_getenv2(kDefaultPasswordSetting);
    catalog.dba_password = setting != nullptr ? setting : kDefaultPassword;
  }
  // The names were written in this database's character set, and the new one may have another.
  const admintool::CharsetInfo* charset = TRY(TextRules::Make(catalog))->charset();
  for (std::string* text : {&catalog.dba_user, &catalog.dba_password, &catalog.main_store,
                            &catalog.temporary_store, &catalog.message_file}) {
    *text = Recode(*text, charset, frame.session.text().charset());
  }
  files.key = connection.ToClient(files.key);  // as a connection string will give it
  Placeholders placeholders;
  TRY(placeholders.Create(files));
  TRY(Database::Create(connection.server().registry(), files, catalog));
  placeholders.Keep();
  return {};
}

StatementPtr ParseCreateDatabase(Parser& parser) {
  NewDatabase database;
  database.files.path = parser.String();
  while (ParseFileClause(parser, database) || ParseCatalogClause(parser, database.catalog) ||
         SkipIneffectiveClause(parser)) {
  }
  return MakeStatement([database](Frame& frame) { return Create(frame, database); });
}

}  // namespace

void RegisterCreateDatabase(Registry& registry) {
  registry.AddStatement("create database", ParseCreateDatabase);
}

}  // namespace dbserver
