/*
 * Hands out the Table objects through which a session changes rows, and manages its temporary
 * tables. Catalog tables are opened by id once and then kept, while temporary ones live in a list
 * ordered by rising serial. Name look-ups, scopes and shadowing all rest on that order. Changes
 * noted for temporary rows form an undo log, which is played back on a rollback and dropped on a
 * commit.
 */
#include "dbserver/rows/table_set.h"

#include <algorithm>
#include <utility>

#include "dbserver/engine/session.h"
#include "dbserver/rows/memory_store.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/tokenizer.h"

namespace dbserver {

Result<std::shared_ptr<Table>> TableSet::Open(const TableDefPtr& definition) {
  if (definition->kind == TableKind::kBase) return Open(definition->id);
  // Compares the definition's pointer, not its name, so a temporary table is found even while a
  // newer one of the same name hides it.
  const auto found = std::ranges::find(temporaries_, definition, &Temporary::definition);
  if (found != temporaries_.end()) return found->table;
  return Fail(Code::kNotUpdatable, "The rows of '", definition->name, "' cannot be changed.");
}

Result<std::shared_ptr<Table>> TableSet::Open(ObjectId id) {
  if (const auto found = open_.find(id); found != open_.end()) return found->second;
  const TableDefPtr definition = TRY(session_.catalog().GetTable(id));
  // The right side is evaluated first, so a failing Make leaves no empty entry in open_.
  return open_[id] = TRY(Table::Make(session_, definition, MakeSqliteStore(session_, definition)));
}

Status TableSet::CreateTemporary(TableDef definition, TemporaryRows rows) {
  const Temporary* namesake = FindTemporary(definition.name);
  // Only a namesake from the current scope is in the way. If the scope starts at serial 5, one
  // with serial 3 is merely hidden, while one with serial 5 makes this fail.
  if (namesake != nullptr && namesake->serial >= scope_start_) {
    return Fail(Code::kNotUnique, "There is already a temporary table '", definition.name, "'.");
  }
  const auto shared = std::make_shared<const TableDef>(std::move(definition));
  const auto store = std::make_shared<MemoryStore>(
      *shared, session_.text(), rows == TemporaryRows::kNotTransactional ? nullptr : this);
  std::shared_ptr<Table> table = TRY(Table::Make(session_, shared, store));
  temporaries_.push_back({shared, store, std::move(table), rows, next_serial_++});
  session_.NamesChanged();
  return {};
}

const TableSet::Temporary* TableSet::FindTemporary(std::string_view name) const {
  // Searches from the newest back, so that an inner table hides an outer one of the same name.
  const auto found =
      std::find_if(temporaries_.rbegin(), temporaries_.rend(),
                   [&](const Temporary& table) { return SameName(table.definition->name, name); });
  return found == temporaries_.rend() ? nullptr : &*found;
}

void TableSet::DropTemporary(std::string_view name) {
  const Temporary* found = FindTemporary(name);
  if (found == nullptr) return;
  temporaries_.erase(temporaries_.begin() + (found - temporaries_.data()));
  session_.NamesChanged();
}

TableSet::Scope::Scope(TableSet& tables)
    : tables_(tables), outer_start_(std::exchange(tables.scope_start_, tables.next_serial_)) {}

// Drops what was created since the scope began. Scopes must end in the reverse order of their
// start, as each puts back the start that it replaced.
TableSet::Scope::~Scope() {
  const uint64_t start = std::exchange(tables_.scope_start_, outer_start_);
  const auto is_inner = [start](const Temporary& table) { return table.serial >= start; };
  if (std::erase_if(tables_.temporaries_, is_inner) > 0) tables_.session_.NamesChanged();
}

void TableSet::NoteChange(std::weak_ptr<MemoryStore> store, RowId id,
                          std::shared_ptr<const Row> before) {
  changes_.push_back({std::move(store), id, std::move(before)});
}

void TableSet::UndoChanges(size_t kept) {
  // Goes from the newest change back, so a row changed from 1 to 2 to 3 gets 2 and then 1. The
  // store may be gone with its table by now, and its changes are then just dropped.
  for (; changes_.size() > kept; changes_.pop_back()) {
    Change& change = changes_.back();
    if (const auto store = change.store.lock()) store->Put(change.id, std::move(change.before));
  }
}

void TableSet::EndTransaction(bool committed) {
  if (!committed) return UndoChanges(0);
  changes_.clear();
  for (const Temporary& table : temporaries_) {
    if (table.rows == TemporaryRows::kDeleteOnCommit) table.store->Clear();
  }
}

}  // namespace dbserver
