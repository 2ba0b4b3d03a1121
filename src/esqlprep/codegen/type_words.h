// The words that a declaration in a declaration section can begin with.
#pragma once

#include <cstdint>
#include <string_view>

#include "esqlprep/codegen/host_type.h"
#include "esqlprep/flagger/features.h"

namespace admintool::esqlprep {

struct a_decl_token {
  enum Role : uint8_t {
    kType,       // stands for `type`
    kSizedType,  // the same, as a macro that takes sizes
    kInt,
    kShort,
    kLong,
    kSigned,
    kUnsigned,
    kStorage,  // a storage class or a qualifier
  };

  std::string_view str;
  Role role;
  a_host_type type = 0;
  bool ansi_compliant = false;  // the word is plain C
  sql_flagger_features feature = FEAT_GENERIC;
};

// Null if the word, whose case matters, is none of them.
const a_decl_token* FindTypeWord(std::string_view word);

// Works out the type that the words of one declaration give, in whatever order they stand.
class TypeWords {
 public:
  void Add(const a_decl_token& word);

  // 0 if they make no type that a host variable can have.
  a_host_type type() const;

 private:
  a_host_type IntegerType() const;

  a_host_type named_ = 0;
  int named_count_ = 0;
  int shorts_ = 0;
  int longs_ = 0;
  bool has_int_ = false;
  bool has_sign_ = false;
  bool is_unsigned_ = false;
};

}  // namespace admintool::esqlprep
