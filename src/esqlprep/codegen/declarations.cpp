#include "esqlprep/codegen/declarations.h"

#include <sqldef.h>

#include <optional>

#include "esqlprep/codegen/operands.h"

namespace admintool::esqlprep {
namespace {

using namespace host;

constexpr int32_t kDefaultVariableNameLength = 30;

// Settles the type and the length of one declarator, and writes it if a macro gives its type.
class DeclaratorReader {
 public:
  DeclaratorReader(Generator& g, const DeclarationHead& head, const Declarator& declarator)
      : g_(g),
        head_(head),
        declarator_(declarator),
        sizes_(declarator.subscripted ? declarator.dimensions : head.sizes),
        // Brackets may stand in for a macro's parentheses, but not add to them.
        is_array_of_values_(declarator.subscripted && head.sizes.count > 0),
        type_(head.words.type() | (declarator.pointer ? kAddress : 0)) {}

  // Nothing if the declarator is refused, which has then been reported.
  std::optional<a_hostvar_symbol> pp_init_hostvar() {
    const bool fixed = Base(type_) == kFixchar || Base(type_) == kNfixchar;
    const bool accepted = declarator_.pointer && declarator_.subscripted && !fixed
                              ? Refuse(ERROR_POINTER_ARRAY)
                              : ReadByBaseType();
    if (!accepted) return std::nullopt;
    return a_hostvar_symbol{declarator_.name, type_, length_};
  }

 private:
  bool ReadByBaseType() {
    switch (Base(type_)) {
      case kString:
      case kNstring:
        return ReadString();
      case kVarchar:
      case kNvarchar:
      case kBinary:
        return ReadVarying();
      case kFixchar:
      case kNfixchar:
        return ReadFixed();
      case kInteger:
      case kFloat:
        return ReadNumber();
      case kDecimal:
        return ReadDecimal();
      case kVariable:
        return ReadVariableName();
      case kDatetime:
        length_ = sizeof(SQLDATETIME);
        return true;
      case kBit:
        length_ = sizeof(DECL_BIT);
        return true;
      default:
        return Refuse(ERROR_UNKNOWN_HOSTTYPE);
    }
  }

  bool ReadString() {
    if (sizes_.count > 1) return Refuse(ERROR_DOUBLE_ARRAYS);
    if (!declarator_.subscripted && !declarator_.pointer) {
      type_ = (type_ - Base(type_)) | (Base(type_) == kString ? kFixchar : kNfixchar);
      length_ = 1;
      return true;
    }
    type_ |= kAddress | (sizes_.count > 0 ? kDimensioned : 0);
    length_ = Size(sizes_.first);
    if (length_ == 0) length_ = g_.settings.MaxCharHostVar;
    return true;
  }

  bool ReadVarying() {
    if (sizes_.count > 1 || is_array_of_values_) return Refuse(ERROR_VARCHAR_ARRAYS);
    if (sizes_.count == 0) return Refuse(ERROR_VARCHAR_LENGTH);
    if (declarator_.pointer) return Refuse(ERROR_VARCHAR_POINTER);
    if (!declarator_.initializer.empty()) return Refuse(ERROR_VARCHAR_INIT);
    if (IsLongValue(type_)) return ReadLongValue();

    const int32_t size = Size(sizes_.first);
    length_ = size + SQL_SHORT_HEADER_SIZE;
    return Write(ByKind(code::kDeclVarchar, code::kDeclNvarchar, code::kDeclBinary), size,
                 declarator_.name);
  }

  bool ReadLongValue() {
    const int32_t size = sizes_.first < 0 ? Size(sizes_.first) : sizes_.first;
    if (head_.storage.find("extern") != std::string::npos) {
      return Write(code::kDeclLongExtern, ByKind<const char*>("VARCHAR", "NVARCHAR", "BINARY"),
                   size, declarator_.name);
    }
    return Write(ByKind(code::kDeclLongVarchar, code::kDeclLongNvarchar, code::kDeclLongBinary),
                 size, declarator_.name, size);
  }

  bool ReadFixed() {
    if (sizes_.count > 1 || is_array_of_values_) return Refuse(ERROR_FIXCHAR_ARRAYS);
    if (sizes_.count == 0) return Refuse(ERROR_FIXCHAR_LENGTH);
    length_ = Size(sizes_.first);
    if (declarator_.pointer) {
      return Write(code::kDeclFixcharPointer, declarator_.name, declarator_.initializer);
    }
    return Write(Base(type_) == kFixchar ? code::kDeclFixchar : code::kDeclNfixchar, length_,
                 FullDeclarator());
  }

  bool ReadNumber() {
    if (declarator_.subscripted) return Refuse(ERROR_INVALID_ARRAY_TYPE);
    a_host_type width = Width(type_);
    if (Base(type_) == kFloat) {
      length_ = width == kLongWidth ? sizeof(double) : sizeof(float);
      return true;
    }
    const bool wide_longs = g_.settings.OperatingSystem == TargetSystem::kUnix64;
    if (width == kLongWidth && wide_longs) width = kBigWidth;
    if (width == kLongWidth || width == 0) width = kIntWidth;
    type_ = (type_ - Width(type_)) | width;
    length_ = width == kShortWidth ? sizeof(int16_t)
              : width == kIntWidth ? sizeof(int32_t)
                                   : sizeof(int64_t);
    return true;
  }

  bool ReadDecimal() {
    if (sizes_.count > 2 || is_array_of_values_) return Refuse(ERROR_DECIMAL_ARRAYS);
    if (sizes_.count == 0) return Refuse(ERROR_DECIMAL_PREC);
    const int32_t precision = Size(sizes_.first);
    const int32_t scale = Size(sizes_.second);
    length_ = SQL_DECIMAL_LENGTH(precision, scale);
    return Write(code::kDeclDecimal, precision, scale, FullDeclarator());
  }

  bool ReadVariableName() {
    if (sizes_.count > 1 || is_array_of_values_) return Refuse(ERROR_FIXCHAR_ARRAYS);
    if (sizes_.count == 0) type_ |= kAddress;
    length_ = sizes_.count == 0 ? kDefaultVariableNameLength : Size(sizes_.first);
    if (IsAddress(type_)) {
      return Write(code::kDeclVariablePointer, declarator_.name, declarator_.initializer);
    }
    return Write(code::kDeclVariable, declarator_.name, length_, declarator_.initializer);
  }

  template <typename T>
  T ByKind(T varchar, T nvarchar, T binary) const {
    return Base(type_) == kVarchar ? varchar : Base(type_) == kNvarchar ? nvarchar : binary;
  }

  std::string_view FullDeclarator() const {
    return g_.arena.Join({declarator_.pointer ? "*" : "", declarator_.name,
                          declarator_.initializer.empty() ? "" : " ", declarator_.initializer});
  }

  // A size out of range is reported, and counts as 0.
  int32_t Size(int32_t size) const {
    if (size >= 0 && size <= kMaxDimension) return size;
    g_.diagnostics.error(size < 0 ? ERROR_INVALID_DIMENSION : ERROR_SUBSCRIPT, size);
    return 0;
  }

  bool Refuse(an_error_string code) const {
    g_.diagnostics.error(code, declarator_.name);
    return false;
  }

  template <typename... Args>
  bool Write(const a_string& form, const Args&... args) const {
    g_.output.emitcodeln(code::kText, head_.storage);
    g_.output.emitcode(form, args...);
    g_.output.emitcode(code::kNewline);
    return true;
  }

  Generator& g_;
  const DeclarationHead& head_;
  const Declarator& declarator_;
  const Sizes& sizes_;
  const bool is_array_of_values_;
  a_host_type type_;
  int32_t length_ = 0;
};

}  // namespace

const a_hostvar_symbol& DeclareVariable(Generator& g, a_hostvar_symbol variable) {
  if (auto* const earlier = g.symbols.tab_lookup<a_hostvar_symbol>(variable.name)) {
    if (earlier->hosttype != variable.hosttype || earlier->hostlen != variable.hostlen) {
      g.diagnostics.warning(WARNING_HOSTVAR_TWO_DEFS, variable.name);
    }
    variable.name = earlier->name;
    return *earlier = variable;
  }

  variable.name = g.symbols.Keep(variable.name);
  if (const auto* const added = g.symbols.tab_add(variable.name, variable)) return *added;
  g.diagnostics.error(ERROR_ALREADY_DEFINED, variable.name);
  return kStandIn;
}

void DeclarationHead::Add(const a_decl_token& word) {
  words.Add(word);
  if (word.role == a_decl_token::kStorage) (storage += word.str) += ' ';
  if (word.role == a_decl_token::kSizedType) uses_macro = true;
}

void pp_decl(Generator& g, const DeclarationHead& head, const Declarator& declarator) {
  const auto variable = DeclaratorReader(g, head, declarator).pp_init_hostvar();
  if (!variable) return;
  DeclareVariable(g, *variable);
  if (variable->name == "SQLCODE") g.IsDeclarationOfSQLCODE = true;
  if (variable->name == "SQLSTATE") g.IsDeclarationOfSQLSTATE = true;
}

void pp_declare_define(Generator& g, std::string_view name, int32_t value) {
  if (!g.symbols.tab_add(g.symbols.Keep(name), a_define_symbol{value})) {
    g.diagnostics.error(ERROR_REDEFINED_MACRO, name);
  }
}

int32_t pp_get_define(Generator& g, std::string_view name) {
  if (const auto* const macro = g.symbols.tab_lookup<a_define_symbol>(name)) return macro->value;
  g.diagnostics.error(ERROR_INVALID_DIMENSION, name);
  return 0;
}

const a_hostvar_symbol& decl_statvar(Generator& g, std::string_view name, Lifetime lifetime) {
  const a_hostvar_symbol variable{name.empty() ? unique_hostvarname(g) : name, kShortInteger,
                                  sizeof(a_sql_statement_number)};
  if (lifetime == Lifetime::kBlock) {
    g.output.emitcode(code::kStatementNumber, "", variable.name);
  } else {
    g.output.emitdecls(code::kStatementNumber, "static", variable.name);
  }
  return name.empty() ? g.symbols.Keep(variable) : DeclareVariable(g, variable);
}

}  // namespace admintool::esqlprep
