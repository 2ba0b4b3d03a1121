// What LOAD TABLE and UNLOAD have in common.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbserver/catalog/definitions.h"
#include "dbserver/query/formula.h"
#include "dbserver/server/connections/charsets.h"

namespace admintool {
class DBQDCIError;
}

namespace dbserver {

class Parser;

// The clauses that say which file is meant and how it is written.
class FileClauses {
 public:
  void ParseName(Parser& parser);
  // False if the parser sees none of them.
  bool Accept(Parser& parser);

  char escape() const { return escape_; }
  bool ordered() const { return ordered_; }
  bool compressed() const { return compressed_; }

  // The name for a Channel. Only a DBA may reach the server's files.
  Result<std::string> Name(Frame& frame) const;
  // In the bytes with which a client would encrypt a file of its own.
  Result<std::optional<std::string>> Key(Frame& frame) const;

 private:
  void ParseEscapeCharacter(Parser& parser);

  std::optional<Formula> name_;
  std::optional<Formula> key_;
  char escape_ = '\\';
  bool ordered_ = true;
  bool compressed_ = false;
};

bool HasNationalColumn(const TableDef& table);

// Converts a text, and fails where that would lose a character.
Result<std::string_view> RecodeExactly(Recoder& recoder, std::string_view text,
                                       std::string_view column_name);

Status CipherFailure(const admintool::DBQDCIError& error);

}  // namespace dbserver
