// Declaring host variables: those of declaration sections, and those that the preprocessor adds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "esqlprep/codegen/generator.h"
#include "esqlprep/codegen/type_words.h"

namespace admintool::esqlprep {

// The numbers in a DECL_ macro's parentheses, or in a declarator's brackets.
struct Sizes {
  Sizes With(int32_t size) const {
    return {count + 1, count == 0 ? size : first, count == 1 ? size : second};
  }

  int count = 0;
  int32_t first = 0;
  int32_t second = 0;
};

// What the declarators of one declaration share.
struct DeclarationHead {
  void Add(const a_decl_token& word);

  TypeWords words;
  std::string storage;  // the storage class and the qualifiers, each followed by a space
  Sizes sizes;
  // A macro that takes sizes is written anew for each declarator; other declarations are copied.
  bool uses_macro = false;
};

struct Declarator {
  std::string_view name;
  bool pointer = false;
  bool subscripted = false;
  Sizes dimensions;
  std::string_view initializer;  // from its "=" on
};

// Checks a declarator, and declares its variable.
void pp_decl(Generator& g, const DeclarationHead& head, const Declarator& declarator);

// A macro of a declaration section. The value of what is no such macro is an error, and 0.
void pp_declare_define(Generator& g, std::string_view name, int32_t value);
int32_t pp_get_define(Generator& g, std::string_view name);

// Enters a variable in the symbol table, in place of an earlier one of its name.
const a_hostvar_symbol& DeclareVariable(Generator& g, a_hostvar_symbol variable);

// Declares a variable for a statement's number. An empty name is made up.
enum class Lifetime { kBlock, kStatic };
const a_hostvar_symbol& decl_statvar(Generator& g, std::string_view name, Lifetime lifetime);

}  // namespace admintool::esqlprep
