/*
 * Implements the statements that create, grow, rename and drop dbspaces, and the check of their
 * files. Parsing only collects names and sizes; the work happens when the resulting statement
 * runs, inside a schema change. A dbspace is a row in SYS.SYSDBSPACE and a file on disk, and since
 * undoing the catalog change does not undo the file, the order of the steps keeps the two
 * together. DbspacePath leads from a number to its file, and OpenOwnFile makes sure that the file
 * belongs to this database before it is used.
 */
#include "dbserver/upkeep/dbspaces.h"

#include <algorithm>
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/sql/parser.h"
#include "dbserver/store/database_file.h"

namespace dbserver {
namespace {

using admintool::a_file_id;
using admintool::kLogFile;
using admintool::kMainFile;

constexpr ObjectId kFileView = 100;
constexpr ObjectId kOlderFileView = 101;

Store& StoreOf(Session& session) { return session.transaction().store(); }

// A zero byte would end the path early for the operating system, so such a name is refused. Other
// names are resolved against the path of the database.
Result<std::string> PathOf(Session& session, const std::string& file_name) {
  if (file_name.empty() || file_name.find('\0') != std::string::npos) {
    return Fail(Code::kSyntax, "That is no name for a dbspace's file.");
  }
  return PathBeside(StoreOf(session).path(), TRY(Connection::Of(session))->FileName(file_name));
}

Result<std::optional<a_file_id>> FindDbspace(Session& session, const std::string& name) {
  const std::vector<Row> rows = TRY(
      session.Query("select dbspace_id from SYS.SYSDBSPACE where lcase(dbspace_name) = lcase(?)",
                    {Value::Text(name)}));
  return rows.empty() ? std::nullopt : std::optional<a_file_id>(rows[0][0].integer());
}

// The right is checked first, so a user without it gets the same error whether or not the dbspace
// exists.
Result<a_file_id> GetDbspace(SchemaChange& change, const std::string& name, bool may_be_main) {
  TRY(change.session.catalog().RequireDba(change.user, "change a dbspace"));
  const std::optional<a_file_id> number = TRY(FindDbspace(change.session, name));
  if (!number) return Fail(Code::kDbspaceNotFound, "There is no dbspace '", name, "'.");
  if (*number != kMainFile || may_be_main) return *number;
  return Fail(Code::kPermissionDenied, "The main file cannot be renamed or dropped.");
}

// Takes the lowest number without a catalog row, so the number of a dropped dbspace is used again.
// The main file and the log lie outside the range.
Result<a_file_id> FreeNumber(Session& session) {
  for (a_file_id number = kMainFile + 1; number < kLogFile; ++number) {
    if (!TRY(DbspacePath(session, number))) return number;
  }
  return Fail(Code::kOutOfRange, "The database has as many dbspaces as it can.");
}

// Gives the path once the file is there.
Status Create(SchemaChange& change, const std::string& name, const std::string& file_name,
              std::string& created) {
  Session& session = change.session;
  TRY(session.catalog().RequireDba(change.user, "create a dbspace"));
  if (TRY(FindDbspace(session, name))) {
    return Fail(Code::kNotUnique, "There already is a dbspace '", name, "'.");
  }
  const a_file_id number = TRY(FreeNumber(session));
  // The row comes before the file, so a failed insert leaves no file behind. It keeps the name as
  // given, and PathOf resolves it anew at each use.
  TRY(session.Run("insert into SYS.SYSDBSPACE values (?, ?, ?, 1)",
                  {Value::Integer(number), Value::Text(name), Value::Text(file_name)}));

  const Store& store = StoreOf(session);
  const DiskFile file =
      TRY(DiskFile::Open(TRY(PathOf(session, file_name)), DiskFile::Mode::kCreate));
  // Set only after the file was opened. If opening fails, ParseCreate finds an empty path and
  // removes nothing.
  created = file.path();
  // The definition page carries the identity of the database, which OpenOwnFile compares later.
  TRY(file.Write(0, TRY(store.header().ForDbspace(number).Encode(store.file().codec()))));
  // First the contents, then the directory entry: both must reach the disk for the file to survive
  // a crash.
  TRY(file.Sync());
  return SyncDirectoryOf(created);
}

StatementPtr ParseCreate(Parser& parser) {
  const std::string name = parser.AnyName();
  parser.Expect("as");
  const std::string file_name = parser.String();
  parser.Accept("catalog store");
  return MakeStatement([name, file_name](Frame& frame) {
    std::string created;
    Status status = ChangeSchema(
        frame, [&](SchemaChange& change) { return Create(change, name, file_name, created); });
    // A failed change takes back the row but not the file, so the file is removed here. The result
    // of that is ignored in favour of the first error.
    if (!status.ok() && !created.empty()) (void)RemoveFile(created);
    return status;
  });
}

// Opens a dbspace's file if it is that, and not whatever else a RENAME may have named.
Result<DiskFile> OpenOwnFile(Session& session, a_file_id number, DiskFile::Mode mode) {
  const Store& store = StoreOf(session);
  DiskFile file = TRY(DiskFile::Open(TRY(DbspacePath(session, number)).value_or(""), mode));
  PageBuffer page(store.page_size());
  TRY(store.file().codec().ReadStored(file, {0, number}, page));
  // Page 0 is the definition page. Its database id tells a file of this database from one of
  // another that the catalog may name after a RENAME.
  if (Header(std::move(page)).database_id() == store.header().database_id()) return file;
  return Fail(Code::kIoError, "The file '", file.path(), "' belongs to another database.");
}

Status AddPages(Session& session, a_file_id number, uint64_t count) {
  Store& store = StoreOf(session);
  if (count > INT32_MAX) return Fail(Code::kOutOfRange, "A dbspace cannot grow by that much.");
  if (number == kMainFile) return store.AddPages(count);
  const DiskFile file = TRY(OpenOwnFile(session, number, DiskFile::Mode::kWrite));
  const uint64_t size = TRY(file.Size());
  // Rounds down to whole pages. A file of 5 pages that is to grow by 3 gets blank pages from 5 up
  // to 8.
  const uint32_t pages = size / store.page_size();
  const Status status = WriteBlankPages(file, store.file().codec(), number, pages, pages + count);
  // Cuts off what was written before the failure, so the file has its old size again.
  if (!status.ok()) (void)file.Truncate(size);
  return status.ok() ? file.Sync() : status;
}

StatementPtr ParseAdd(Parser& parser, const std::string& name) {
  constexpr auto kUnits = std::to_array<std::string_view>({"pages", "kb", "mb", "gb"});
  constexpr unsigned kBitsPerUnit = 10;
  const uint64_t count = parser.Unsigned(UINT32_MAX);
  const auto* unit = std::ranges::find_if(kUnits, [&](auto word) { return parser.Accept(word); });
  // No unit means pages, with a shift of 0 as for the word itself. The others give 10, 20 and 30,
  // so even the largest count shifted by 30 fits into 64 bits.
  const unsigned shift = unit == kUnits.end() ? 0 : kBitsPerUnit * (unit - kUnits.begin());
  return MakeSchemaStatement([name, count, shift](SchemaChange& change) -> Status {
    const a_file_id number = TRY(GetDbspace(change, name, /*may_be_main=*/true));
    const uint32_t page_size = StoreOf(change.session).page_size();
    // Rounds up to whole pages. With pages of 4096 bytes, 10 kb are 10240 bytes and give 3 pages.
    return AddPages(change.session, number,
                    shift == 0 ? count : ((count << shift) + page_size - 1) / page_size);
  });
}

// RENAME changes what the catalog says. Moving the file is left to whoever asks for it.
StatementPtr ParseAlter(Parser& parser) {
  const std::string name = parser.AnyName();
  if (parser.Accept("add")) return ParseAdd(parser, name);
  parser.Expect("rename");
  return MakeSchemaStatement([name, file_name = parser.String()](SchemaChange& change) -> Status {
    const a_file_id number = TRY(GetDbspace(change, name, /*may_be_main=*/false));
    // Called for its checks alone, so that no unusable name gets into the catalog. Whether the
    // file exists is not looked at.
    TRY(PathOf(change.session, file_name));
    return change.session.Run("update SYS.SYSDBSPACE set file_name = ? where dbspace_id = ?",
                              {Value::Text(file_name), Value::Integer(number)});
  });
}

// Gives the path of the file that is to go with it, if that is there.
Status Drop(SchemaChange& change, const std::string& name, std::string& path) {
  Session& session = change.session;
  const a_file_id number = TRY(GetDbspace(change, name, /*may_be_main=*/false));
  const Row key{Value::Integer(number)};
  if (!TRY(session.Query("select table_id from SYS.SYSTAB where dbspace_id = ?", key)).empty()) {
    return Fail(Code::kStillInUse, "The dbspace '", name, "' still has tables.");
  }
  const Result<DiskFile> file = OpenOwnFile(session, number, DiskFile::Mode::kRead);
  // If the file is missing, unreadable or another database's, the path stays empty. The row is
  // then still deleted and the file left alone.
  if (file.ok()) path = file->path();
  return session.Run("delete from SYS.SYSDBSPACE where dbspace_id = ?", key);
}

StatementPtr ParseDrop(Parser& parser) {
  return MakeStatement([name = parser.AnyName()](Frame& frame) -> Status {
    std::string path;
    // The file goes only after the catalog change has succeeded, since a removed file could not be
    // brought back. If the removal fails, its error is returned although the row is gone.
    TRY(ChangeSchema(frame, [&](SchemaChange& change) { return Drop(change, name, path); }));
    return path.empty() ? Status() : RemoveFile(path);
  });
}

}  // namespace

void RegisterDbspaces(Registry& registry) {
  registry.AddStatement("create dbspace", ParseCreate);
  registry.AddStatement("alter dbspace", ParseAlter);
  registry.AddStatement("drop dbspace", ParseDrop);

  // Both generations get a SYS.SYSFILE that differs in store_type alone: the older one shows a
  // text in place of the number. A row without a file name shows the file of the database itself.
  const auto view = [](std::string_view store_type) {
    return Concat("create view SYS.SYSFILE as select dbspace_id as file_id, ",
                  "coalesce(file_name, db_property('File')) as file_name, dbspace_name, ",
                  store_type, " as store_type from SYS.SYSDBSPACE");
  };
  registry.AddSystemTable(kFileView, view("store_type"), Access::kPublic, Generation::kCurrent);
  registry.AddSystemTable(kOlderFileView, view("if store_type = 2 then 'VQ' else 'QD' endif"),
                          Access::kPublic, Generation::kOlder);
}

Result<std::optional<std::string>> DbspacePath(Session& session, int32_t number) {
  // The main file and the log are no dbspaces in this sense and give nothing, not an error.
  if (number <= kMainFile || number >= kLogFile) return std::nullopt;
  const std::vector<Row> rows = TRY(session.Query(
      "select file_name from SYS.SYSDBSPACE where dbspace_id = ?", {Value::Integer(number)}));
  if (rows.empty()) return std::nullopt;
  return TRY(PathOf(session, rows[0][0].bytes()));
}

Status VerifyDbspaces(Session& session) {
  const PageCodec& codec = StoreOf(session).file().codec();
  PageBuffer page(codec.page_size());
  for (a_file_id number = kMainFile + 1; number < kLogFile; ++number) {
    if (!TRY(DbspacePath(session, number))) continue;
    const DiskFile file = TRY(OpenOwnFile(session, number, DiskFile::Mode::kRead));
    const uint64_t size = TRY(file.Size());
    // An incomplete page at the end is read too: with pages of 4096 bytes, a file of 10000 bytes
    // has pages 0, 1 and 2 read. The first failure ends the whole check.
    for (uint32_t page_no = 0; page_no * page.size() < size; ++page_no) {
      TRY(session.transaction().CheckInterrupt());
      TRY(codec.ReadStored(file, {page_no, number}, page));
    }
  }
  return {};
}

}  // namespace dbserver
