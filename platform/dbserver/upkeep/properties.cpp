/*
 * Publishes what a database's files, log and encryption look like as named properties.
 * `RegisterFileProperties` turns each row of a constant table, and the separate lookup of file
 * paths, into a registered callback. When a property is asked for, `AddProperty`'s wrapper first
 * settles whether there is a database with files, then lets the row's function read the store of
 * the session's current transaction. An empty optional stands for NULL throughout.
 */
#include <array>
#include <charconv>
#include <cstdio>

#include "crypto/algorithm_tables.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/store/database_file.h"
#include "dbserver/store/log/log_file.h"
#include "dbserver/upkeep/dbspaces.h"
#include "dbserver/upkeep/upkeep.h"

namespace dbserver {
namespace {

using namespace admintool;
using Text = std::optional<std::string>;

Text NoneIfEmpty(const std::string& path) { return path.empty() ? Text() : path; }
Text OnOrOff(bool on) { return on ? "On" : "Off"; }

// The two special ids are answered before the algorithm table is searched. Any other id goes by
// the first alias of its entry.
Text Cipher(const Store& store) {
  const uint8_t id = store.header().fields().encryption_info.encryption_algorithm;
  if (id == kNoCipher) return "None";
  return id == kOlderCipher ? "Simple" : FindAlgorithm(EncAlgorithms, id)->aliases.front();
}

// A scope that is neither none nor every page is told as "Table".
Text CipherScope(const Store& store) {
  const uint8_t scope = store.header().fields().encryption_info.encryption_scope;
  if (scope == cipher_scope::kNone) return "None";
  return scope == cipher_scope::kEveryPage ? "Database" : "Table";
}

// One hexadecimal number, in which capability n is bit n.
Text Capabilities(const Store& store) {
  std::string digits;
  for (const uint32_t word : store.header().fields().GetCapabilities()._cap) {
    // Room for eight digits and the terminating zero, which `sizeof` of the literal counts.
    std::array<char, sizeof "FFFFFFFF"> text{};
    (void)std::snprintf(text.data(), text.size(), "%08X", word);
    // Later words hold higher capabilities, so each goes in front. The words 1 and 2 give
    // "0000000200000001", in which the digit 2 is bit 33.
    digits.insert(0, text.data());
  }
  return digits;
}

// The member pointer lets one function serve the three log positions. A store without a log gives
// NULL.
Text Position(const Store& store, a_redo_pos LogPosition::*field) {
  const std::shared_ptr<const LogFile> log = store.log();
  return log ? Concat(log->position().*field) : Text();
}

// A bookmark that was not set holds `kNoRedoPos`, which is told as NULL and not as a number.
Text BookmarkOf(const Store& store, Bookmark which) {
  const a_redo_pos position = store.header().bookmark(which);
  return position == kNoRedoPos ? Text() : Concat(position);
}

struct PropertyRow {
  std::string_view name;
  // A plain function pointer, so the lambdas in the table must capture nothing.
  Text (*value)(const Store&);
};

constexpr auto kProperties = std::to_array<PropertyRow>({
    {"LogName", [](const Store& s) { return NoneIfEmpty(s.file().log_paths().log); }},
    {"LogMirrorName", [](const Store& s) { return NoneIfEmpty(s.file().log_paths().mirror); }},
    {"CurrentRedoPos", [](const Store& s) { return Position(s, &LogPosition::end); }},
    {"LogStartingOffset", [](const Store& s) { return Position(s, &LogPosition::begin); }},
    {"LastCheckpointPos",
     [](const Store& s) { return Position(s, &LogPosition::last_checkpoint); }},
    {"LTMTrunc", [](const Store& s) { return BookmarkOf(s, Bookmark::kTransfer); }},
    {"RemoteTrunc", [](const Store& s) { return BookmarkOf(s, Bookmark::kReplication); }},
    {"SyncTrunc", [](const Store& s) { return BookmarkOf(s, Bookmark::kSynchronization); }},
    {"Encryption", Cipher},
    {"EncryptionScope", CipherScope},
    {"Capabilities", Capabilities},
    {"Checksum",
     [](const Store& s) {
       return OnOrOff(s.header().fields().GetCapabilities().Has(capability::kChecksums));
     }},
    {"VQStore",
     [](const Store& s) {
       return OnOrOff((s.header().fields().options & file_option::kAnalyticStore) != 0);
     }},
    {"FileSize", [](const Store& s) -> Text { return Concat(s.file().page_count()); }},
});

// `detail` is the number of a file, where 13 is the log and 14 its mirror.
PropertyValue FilePath(Session& session, std::string_view detail) {
  const Store& store = session.transaction().store();
  // An empty `detail` leaves this default, and so asks for the main file.
  int32_t number = kMainFile;
  const char* end = detail.data() + detail.size();
  // The whole text must be a number: "3x" stops the scan at the "x" and gives NULL.
  if (!detail.empty() && std::from_chars(detail.data(), end, number).ptr != end) return Text();
  if (number == kMainFile) return store.path();
  if (number == kLogFile) return NoneIfEmpty(store.file().log_paths().log);
  if (number == kLogFile + 1) return NoneIfEmpty(store.file().log_paths().mirror);
  return DbspacePath(session, number);
}

// Each is NULL for a database without files.
void AddProperty(Registry& registry, std::string_view name, const Property& of_files) {
  // `of_files` is copied, since the callback outlives this call and the caller's argument may be a
  // temporary.
  const auto property = [of_files](Session& session, std::string_view detail) -> PropertyValue {
    const Result<Connection*> connection = Connection::Of(session);
    // This comes before `of_files` is called, so the property functions need not ask whether there
    // are files.
    if (!connection.ok() || (*connection)->database().is_utility()) return Text();
    const Text text = TRY(of_files(session, detail));
    // Every text that is not NULL passes through here, also those that are no file name, such as
    // "On".
    return text ? (*connection)->FileNameAsText(*text) : text;
  };
  registry.AddProperty(PropertyScope::kDatabase, name, property);
}

}  // namespace

void RegisterFileProperties(Registry& registry) {
  // Backups ask this to learn how the version is written.
  registry.AddProperty(PropertyScope::kServer, "IsVQ",
                       [](Session&, std::string_view) { return PropertyValue(Text("No")); });
  AddProperty(registry, "File", FilePath);
  for (const PropertyRow& row : kProperties) {
    // Capturing `row` by reference is sound only because `kProperties` has static storage and
    // outlives the registry's callbacks.
    AddProperty(registry, row.name, [&row](Session& session, std::string_view) {
      return PropertyValue(row.value(session.transaction().store()));
    });
  }
}

}  // namespace dbserver
