/*
 * Builds the tables in which the server looks up statements, functions, procedures, properties,
 * options and system tables. The constructor lets each feature add its entries, and the finders
 * then search them. Signatures and table definitions arrive as SQL text, and their parser gets
 * this registry while it is still being filled. A duplicate or malformed entry is a mistake in the
 * server itself, so it trips an assertion or aborts instead of giving a Status. Order matters for
 * system tables: one with a foreign key must come after its parent.
 */
#include "dbserver/engine/registry.h"

#include <algorithm>

#include "base/failure/assertion.h"
#include "dbserver/catalog/system_tables.h"
#include "dbserver/engine/options.h"
#include "dbserver/functions/functions.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/statements/table_elements.h"

namespace dbserver {
namespace {

void Require(const Status& status) {
  if (status.ok()) return;
  admintool::UT_AssertStrFn("%s", __FILE_NAME__, __LINE__, status.error().message.c_str());
  std::abort();
}

void RequireEnd(Parser& parser) {
  // Text left over behind a definition is an error like any other.
  if (!parser.AtEnd()) parser.RejectHere();
  Require(parser.status());
}

UserId SystemOwner(std::string_view name) {
  UT_ASSERT(name == "SYS" || name == "dbo");
  return name == "SYS" ? kSysUser : kDboUser;
}

template <typename Map, typename Key>
const typename Map::mapped_type* Find(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

Registry::Registry() {
  RegisterCatalog(*this);
  RegisterOptions(*this);

  RegisterDateFunctions(*this);
  RegisterNumberFunctions(*this);
  RegisterStringFunctions(*this);
  RegisterSystemFunctions(*this);

  RegisterAlterTable(*this);
  RegisterCalls(*this);
  RegisterControlFlow(*this);
  RegisterGrants(*this);
  RegisterInsert(*this);
  RegisterStoredObjects(*this);
  RegisterTables(*this);
  RegisterTransactions(*this);
  RegisterUpdateAndDelete(*this);
  RegisterUsers(*this);
  RegisterVariables(*this);
}

void Registry::AddStatement(std::string words, StatementParser parse) {
  // Entries are filed under their first word; a single word is its own key. Longer ones go first,
  // so "set temporary option" with 20 characters precedes "set option" with 10, whichever is added
  // first. Otherwise words that also begin a longer statement could be accepted in its place.
  std::vector<Entry>& entries = statements_[words.substr(0, words.find(' '))];
  UT_ASSERT(std::ranges::find(entries, words, &Entry::first) == entries.end());
  const auto shorter = std::ranges::find_if(
      entries, [&](const Entry& entry) { return entry.first.size() < words.size(); });
  entries.emplace(shorter, std::move(words), std::move(parse));
}

void Registry::AddFunction(std::string name, Function function) {
  // The name is stored as given, without the folding that procedures, properties and options get.
  UT_ASSERT(functions_.emplace(std::move(name), std::move(function)).second);
}

void Registry::AddProcedure(std::string_view signature, Access access, NativeProcedure body) {
  Parser parser(signature, *this);
  auto procedure = std::make_shared<Procedure>(ParseSignature(parser));
  RequireEnd(parser);
  // The ID stays 0, which exempts the procedure from the EXECUTE check in CheckMayCall, so
  // `access` alone decides who may call it.
  procedure->dba_only = access == Access::kDbaOnly;
  procedure->native = std::move(body);
  UT_ASSERT(procedures_.emplace(FoldName(procedure->name.name), procedure).second);
}

void Registry::AddProperty(PropertyScope scope, std::string_view name, Property property) {
  UT_ASSERT(properties_.emplace(std::pair(scope, FoldName(name)), std::move(property)).second);
}

void Registry::AddOption(OptionDef option) {
  // Folded before the option, which owns the name, is moved away.
  std::string key = FoldName(option.name);
  UT_ASSERT(options_.emplace(std::move(key), std::move(option)).second);
}

void Registry::AddSystemTable(ObjectId id, std::string_view statement, Access access,
                              Generation generation) {
  UT_ASSERT(id > 0 && id < kFirstCreatedObject && !system_tables_.contains(id));
  Parser parser(statement, *this);
  TableDef table{.id = id};
  QualifiedName name;
  TableElements elements;
  if (parser.Accept("create view")) {
    name = ParseView(parser).name;
    table.kind = TableKind::kView;
    table.view_text = statement;
  } else {
    parser.Expect("create table");
    name = parser.Qualified();
    elements = ParseTableElements(parser);
  }
  RequireEnd(parser);
  table.owner_id = SystemOwner(name.owner);
  table.owner = name.owner;
  table.name = name.name;
  // Looks for the parent among the system tables added so far, in the generation of the new table.
  const auto find_parent = [&](const QualifiedName& parent) -> Result<TableDefPtr> {
    const SystemTable* found =
        FindSystemTable(SystemOwner(parent.owner), parent.name, generation == Generation::kOlder);
    UT_ASSERT(found != nullptr);
    return found->definition;
  };
  if (table.kind == TableKind::kBase) Require(AddElements(table, elements, find_parent));

  // Several IDs may share a name, under another owner or in another generation; FindSystemTable
  // tells them apart.
  system_table_ids_.emplace(FoldName(table.name), id);
  system_tables_[id] = {std::make_shared<const TableDef>(table), access, generation};
  if (!table.in_catalog()) NoteReferences(table);
}

// Definitions are shared and const, so the parent is copied, extended and put back; whoever holds
// the old pointer keeps the old list. With two keys to one parent, the second copy starts from the
// first, and both keys are kept.
void Registry::NoteReferences(const TableDef& table) {
  for (const ForeignKeyDef& key : table.foreign_keys) {
    TableDefPtr& definition = system_tables_.at(key.primary_table_id).definition;
    auto parent = std::make_shared<TableDef>(*definition);
    parent->referenced_by.push_back(key);
    definition = std::move(parent);
  }
}

// The first entry that matches wins, which relies on the order kept by AddStatement. Null means
// that no registered statement starts here.
const StatementParser* Registry::AcceptStatement(Parser& parser) const {
  const std::vector<Entry>* entries = Find(statements_, parser.Peek().value);
  if (entries == nullptr) return nullptr;
  for (const auto& [words, parse] : *entries) {
    if (parser.Accept(words)) return &parse;
  }
  return nullptr;
}

const Function* Registry::FindFunction(std::string_view name) const {
  return Find(functions_, name);
}

std::shared_ptr<const Procedure> Registry::FindProcedure(std::string_view name) const {
  const auto* found = Find(procedures_, FoldName(name));
  return found != nullptr ? *found : nullptr;
}

const Property* Registry::FindProperty(PropertyScope scope, std::string_view name) const {
  return Find(properties_, std::pair(scope, FoldName(name)));
}

const OptionDef* Registry::FindOption(std::string_view name) const {
  return Find(options_, FoldName(name));
}

// The result points into the registry's own map, where NoteReferences may still replace the
// definition when a later table refers to this one.
const SystemTable* Registry::FindSystemTable(UserId owner, std::string_view name,
                                             bool older) const {
  for (auto [at, end] = system_table_ids_.equal_range(FoldName(name)); at != end; ++at) {
    const SystemTable& table = system_tables_.at(at->second);
    if (table.definition->owner_id == owner && table.InGeneration(older)) return &table;
  }
  return nullptr;
}

}  // namespace dbserver
