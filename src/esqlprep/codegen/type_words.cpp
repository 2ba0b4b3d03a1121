/*
 * Recognizes the type words of a C declaration and combines them into one host type. FindTypeWord
 * looks a word up in a constant table, Add records what it contributes, and type() judges the
 * combination once the words are in. Because words are tallied first and interpreted last, their
 * order does not matter: "long unsigned int" and "unsigned long" give the same type. A result of 0
 * means that the words name no host type.
 */
#include "esqlprep/codegen/type_words.h"

namespace admintool::esqlprep {
namespace {

using namespace host;
using Word = a_decl_token;

constexpr bool kPlainC = true;

// Words that name a complete type carry it in the third column. The integer and sign words have 0
// there, because their meaning depends on the words around them, and storage words have 0 because
// they do not affect the type.
constexpr Word DECL_Tokens[] = {
    {"char", Word::kType, kString | kShortWidth, kPlainC},
    {"float", Word::kType, kFloat, kPlainC},
    {"double", Word::kType, kFloat | kLongWidth, kPlainC},
    {"int", Word::kInt, 0, kPlainC},
    {"short", Word::kShort, 0, kPlainC},
    {"long", Word::kLong, 0, kPlainC},
    {"signed", Word::kSigned, 0, kPlainC},
    {"unsigned", Word::kUnsigned, 0, kPlainC},
    {"static", Word::kStorage, 0, kPlainC},
    {"extern", Word::kStorage, 0, kPlainC},
    {"register", Word::kStorage, 0, kPlainC},
    {"auto", Word::kStorage, 0, kPlainC},
    {"const", Word::kStorage, 0, kPlainC},
    {"volatile", Word::kStorage, 0, kPlainC},

    {"DECL_VARCHAR", Word::kSizedType, kVarchar},
    {"DECL_NVARCHAR", Word::kSizedType, kNvarchar, false, FEAT_TYPE_SPECIFIER_DECL_NVARCHAR},
    {"DECL_BINARY", Word::kSizedType, kBinary},
    {"DECL_LONGVARCHAR", Word::kSizedType, kVarchar | kLongWidth},
    {"DECL_LONGNVARCHAR", Word::kSizedType, kNvarchar | kLongWidth, false,
     FEAT_TYPE_SPECIFIER_DECL_LONGNVARCHAR_INT},
    {"DECL_LONGBINARY", Word::kSizedType, kBinary | kLongWidth},
    {"DECL_DECIMAL", Word::kSizedType, kDecimal},
    {"DECL_FIXCHAR", Word::kSizedType, kFixchar | kShortWidth},
    {"DECL_NFIXCHAR", Word::kSizedType, kNfixchar},
    {"DECL_VARIABLE", Word::kSizedType, kVariable},

    {"WCHAR", Word::kType, kString | kLongWidth},
    {"TCHAR", Word::kType, kString},
    {"DECL_NCHAR", Word::kType, kNstring, false, FEAT_TYPE_SPECIFIER_DECL_NCHAR},
    {"DECL_DATETIME", Word::kType, kDatetime},
    {"DATETIME", Word::kType, kDatetime},
    {"SQLDATETIME", Word::kType, kDatetime},
    {"DECL_BIT", Word::kType, kBit},
    {"DECL_BIGINT", Word::kType, kInteger | kBigWidth},
    {"DECL_UNSIGNED_BIGINT", Word::kType, kInteger | kBigWidth | kUnsigned},
    {"a_sql_statement_number", Word::kType, kShortInteger},
    {"a_sql_len", Word::kType, kShortInteger},
    {"int16", Word::kType, kShortInteger},
    {"int32", Word::kType, kInteger | kIntWidth},
    {"int64", Word::kType, kInteger | kBigWidth},
    {"uint16", Word::kType, kShortInteger | kUnsigned},
    {"uint32", Word::kType, kInteger | kIntWidth | kUnsigned},
    {"uint64", Word::kType, kInteger | kBigWidth | kUnsigned},
    {"WORD", Word::kType, kShortInteger | kUnsigned},
    {"USHORT", Word::kType, kShortInteger | kUnsigned},
    {"DWORD", Word::kType, kInteger | kIntWidth | kUnsigned},
    {"UINT", Word::kType, kInteger | kUnsigned},
    {"ULONG", Word::kType, kInteger | kLongWidth | kUnsigned},
};

}  // namespace

// The match is exact, so letter case counts. The result points into the constant table and stays
// valid for the whole run; null means that the word is not listed.
const a_decl_token* FindTypeWord(std::string_view word) {
  for (const a_decl_token& row : DECL_Tokens) {
    if (row.str == word) return &row;
  }
  return nullptr;
}

void TypeWords::Add(const a_decl_token& word) {
  // A later named type overwrites an earlier one, and the count lets type() turn down a pair such
  // as "float double".
  if (word.role == Word::kType || word.role == Word::kSizedType) {
    named_ = word.type;
    ++named_count_;
  }
  // Counted and not just flagged, since "long long" differs from "long".
  shorts_ += word.role == Word::kShort;
  longs_ += word.role == Word::kLong;
  has_int_ |= word.role == Word::kInt;
  is_unsigned_ |= word.role == Word::kUnsigned;
  // Set by signed and unsigned alike, so that type() can refuse either on a type that takes no
  // sign.
  has_sign_ |= word.role == Word::kSigned || is_unsigned_;
}

a_host_type TypeWords::type() const {
  const a_host_type sign = is_unsigned_ ? kUnsigned : 0;
  const bool integer_words = has_int_ || shorts_ > 0 || longs_ > 0;
  // Without a named type the integer words decide, and a sign alone is enough: "unsigned" becomes
  // kInteger | kUnsigned. Storage words alone give 0.
  if (named_count_ == 0) return integer_words || has_sign_ ? IntegerType() | sign : 0;
  // A named type tolerates no second one and no int, short or long beside it, which also rules out
  // "long double".
  if (named_count_ > 1 || integer_words) return 0;

  const bool takes_sign =
      Base(named_) == kString || Base(named_) == kNstring || Base(named_) == kInteger;
  // Text and integer types accept a sign, so "unsigned int32" gives the same value as uint32,
  // while "signed double" gives 0.
  return takes_sign || !has_sign_ ? named_ | sign : 0;
}

a_host_type TypeWords::IntegerType() const {
  if (shorts_ > 0) return shorts_ == 1 && longs_ == 0 ? kShortInteger : 0;
  constexpr a_host_type kWidthByLongs[] = {0, kLongWidth, kBigWidth};
  // The count is checked before it indexes the array. "int" gets no width flag, "long" gets
  // kLongWidth and "long long" kBigWidth; a third long gives 0.
  return longs_ <= 2 ? kInteger | kWidthByLongs[longs_] : 0;
}

}  // namespace admintool::esqlprep
