// What the names of a file stand for, and the operands that refer to them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "esqlprep/arena.h"
#include "esqlprep/codegen/host_type.h"

namespace admintool::esqlprep {

struct a_hostvar_symbol {
  std::string_view name;
  a_host_type hosttype = 0;
  int32_t hostlen = 0;  // in bytes; of a decimal, its precision and 256 times its scale
};

// Takes the place of a variable that was reported as unknown or unfit, and draws no more reports.
inline constexpr a_hostvar_symbol kStandIn;

struct a_hostvar_use {
  const a_hostvar_symbol* sym = nullptr;
  const a_hostvar_symbol* indicator = nullptr;
};

// An operand of a statement.
struct a_string_spec {
  enum class Kind : uint8_t { kAbsent, kText, kHostVariable, kInteger };

  static a_string_spec Text(std::string_view text) { return {Kind::kText, text}; }
  static a_string_spec Integer(std::string_view digits) { return {Kind::kInteger, digits}; }
  static a_string_spec Variable(a_hostvar_use use) { return {Kind::kHostVariable, {}, use}; }

  bool absent() const { return kind == Kind::kAbsent; }
  bool is_variable() const { return kind == Kind::kHostVariable; }

  Kind kind = Kind::kAbsent;
  std::string_view text;
  a_hostvar_use use;
};

// A USING or INTO clause, which names either a descriptor or host variables.
struct a_using_info {
  enum class Source : uint8_t { kAbsent, kInto, kUsing };

  bool absent() const { return source == Source::kAbsent; }
  bool names_descriptor() const { return !absent() && hvlist.empty(); }

  Source source = Source::kAbsent;
  std::string_view sqlda;
  std::span<const a_hostvar_use> hvlist;
};

// A table, an option or a program, with or without its owner.
struct OwnedName {
  a_string_spec userid;
  a_string_spec name;
};

// The program that a prepared statement belongs to.
using a_ppprogram = OwnedName;

struct a_statement_symbol {};

// All that the OPEN of a cursor with a literal name has to pass.
struct a_cursor_symbol {
  std::string_view var_name;  // the array that holds the cursor's name
  a_ppprogram program;
  uint32_t flags = 0;
  // Either the array with the query, which each OPEN prepares, or a prepared statement's number.
  const a_hostvar_symbol* stmt = nullptr;
  const a_hostvar_symbol* statvar = nullptr;
  std::vector<a_hostvar_use> uses;
};

struct a_define_symbol {
  int32_t value;
};

// One name space without scopes, in which case matters. An entry keeps its address for good.
class SymbolTable {
 public:
  bool Contains(std::string_view name) const { return entries_.contains(name); }

  // Null also if the name stands for another kind of thing.
  template <typename Symbol>
  Symbol* tab_lookup(std::string_view name) {
    const auto entry = entries_.find(name);
    return entry == entries_.end() ? nullptr : std::get_if<Symbol>(&entry->second);
  }

  // Null if the name is taken. It must be a text that Keep returned.
  template <typename Symbol>
  Symbol* tab_add(std::string_view name, Symbol symbol) {
    const auto [entry, added] = entries_.try_emplace(name, std::move(symbol));
    return added ? &std::get<Symbol>(entry->second) : nullptr;
  }

  // A copy that lives as long as the table.
  std::string_view Keep(std::string_view text) { return kept_.Copy(text); }
  // The same for a variable that no statement will look up.
  const a_hostvar_symbol& Keep(a_hostvar_symbol variable) {
    variable.name = Keep(variable.name);
    return *kept_.Make(variable);
  }

 private:
  using Entry =
      std::variant<a_hostvar_symbol, a_statement_symbol, a_cursor_symbol, a_define_symbol>;

  Arena kept_;
  std::pmr::unordered_map<std::string_view, Entry> entries_{kept_.resource()};
};

}  // namespace admintool::esqlprep
