// The text of the statements that make an object again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/sql/tokenizer.h"

namespace dbserver {

// Everything is qualified by its owner, so that it does not matter who runs it.
class Ddl {
 public:
  explicit Ddl(const LeadBytes& lead_bytes) : lead_bytes_(lead_bytes) {}

  // Neither holds a line end.
  std::string Name(std::string_view name) const;
  std::string Literal(std::string_view text) const;
  std::string Name(const TableDef& table) const {
    return Name(table.owner) + '.' + Name(table.name);
  }

  // With the primary key and the unique constraints. `dbspace` may be empty.
  std::string CreateTable(const TableDef& table, std::string_view dbspace) const;
  // What that leaves out, because it may need other tables.
  std::vector<std::string> CompleteTable(const TableDef& table) const;
  std::string CreateIndex(const TableDef& table, const IndexDef& index) const;
  std::string AddForeignKey(const TableDef& table, const ForeignKeyDef& key,
                            const TableDef& parent) const;

  // For the stored text of a view or a procedure, and of a trigger.
  std::string WithOwner(const std::string& text, std::string_view owner) const;
  std::string TriggerWithOwner(const std::string& text, std::string_view owner) const;

  // "(a, b DESC)"
  std::string KeyColumns(const TableDef& table, const IndexDef& index) const;

  // The statement as a script holds it, with its "go" line. One that a reader of scripts could cut
  // in the wrong place goes into a string.
  std::string Batch(const std::string& statement) const;

 private:
  std::string Column(const ColumnDef& column) const;
  std::string Check(const CheckDef& check) const;
  std::vector<Token> Tokens(const std::string& text) const;
  bool HasWord(const std::string& text, std::string_view word) const;
  std::string Qualify(const std::string& text, const Token* name, std::string_view owner) const;

  LeadBytes lead_bytes_;
};

}  // namespace dbserver
