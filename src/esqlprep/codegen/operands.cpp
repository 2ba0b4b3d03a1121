#include "esqlprep/codegen/operands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "base/text/ascii.h"

namespace admintool::esqlprep {
namespace {

using namespace host;

constexpr std::string_view kNoType = "ERROR";

void AgreeOnSuffix(Generator& g, CallSuffix* suffix, std::string_view own) {
  if (!suffix) return;
  if (!*suffix) *suffix = own;
  if (*suffix != own) g.diagnostics.error(ERROR_FN_WCHAR_PARAM_MISMATCH);
}

std::string_view VariableAsText(Generator& g, const a_hostvar_symbol& variable,
                                CallSuffix* suffix) {
  const a_host_type width = Width(variable.hosttype);
  std::string_view own_suffix;
  if (Require(g, variable, Base(variable.hosttype) == kString, ERROR_NEED_STRING)) {
    if (suffix && g.settings.KLDySQL) {
      own_suffix = width == kLongWidth ? "_w2" : width == 0 ? "_t2" : "";
    } else {
      Require(g, variable, width == kShortWidth, ERROR_HOSTVAR_TYPE);
    }
  }
  AgreeOnSuffix(g, suffix, own_suffix);
  return variable.name;
}

// For compilers that limit the length of a string literal.
void DeclareCharacterList(Generator& g, std::string_view name, std::string_view text) {
  constexpr size_t kElementsPerLine = 20;
  g.output.emitdecls(code::kArrayBegin, name);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % kElementsPerLine == 0) g.output.emitdecls(code::kNewline);
    const std::string_view byte = text.substr(i, 1);
    g.output.emitdecls(code::kArrayElement, byte == "'"    ? "\\'"
                                            : byte == "\"" ? "\""
                                                           : EscapeForC(byte));
  }
  g.output.emitdecls(code::kArrayEnd);
}

std::string_view DeclareText(Generator& g, std::string_view text) {
  constexpr int kQuotesAndTerminator = 3;
  const std::string_view name = unique_hostvarname(g);
  const std::string escaped = EscapeForC(text);
  if (std::ssize(escaped) + kQuotesAndTerminator >= g.settings.MaxStringLen) {
    DeclareCharacterList(g, name, text);
  } else {
    g.output.emitdecls(code::kStringBegin, name);
    g.output.emitdecls(code::kText, escaped);
    g.output.emitdecls(code::kStringEnd);
  }
  return name;
}

std::string_view CharacterTypeName(Generator& g, const a_hostvar_symbol& variable) {
  const bool terminated = Base(variable.hosttype) == kString;
  const a_host_type width = Width(variable.hosttype);
  const bool embedded = g.settings.KLDySQL;
  const bool wide_target = embedded && g.settings.OperatingSystem == TargetSystem::kWindows;
  if (width == kShortWidth || (width == 0 && embedded && !wide_target)) {
    return terminated ? "DT_STRING" : "DT_FIXCHAR";
  }
  if (!Require(g, variable, wide_target, ERROR_WCHAR_NOT_SUPPORTED)) return kNoType;
  if (width == kLongWidth) return terminated ? "DT_W2STRING" : "DT_W2FIXCHAR";
  return terminated ? "DT_T2STRING" : "DT_T2FIXCHAR";
}

std::string_view IntegerTypeName(a_host_type type) {
  const bool is_unsigned = (type & kUnsigned) != 0;
  if (Width(type) == kShortWidth) return is_unsigned ? "DT_UNSSMALLINT" : "DT_SMALLINT";
  if (Width(type) == kBigWidth) return is_unsigned ? "DT_UNSBIGINT" : "DT_BIGINT";
  return is_unsigned ? "DT_UNSINT" : "DT_INT";
}

std::string_view TypeName(Generator& g, const a_hostvar_symbol& variable) {
  const bool is_long = Width(variable.hosttype) == kLongWidth;
  switch (Base(variable.hosttype)) {
    case kString:
    case kFixchar:
      return CharacterTypeName(g, variable);
    case kInteger:
      return IntegerTypeName(variable.hosttype);
    case kVarchar:
      return is_long ? "DT_LONGVARCHAR" : "DT_VARCHAR";
    case kNvarchar:
      return is_long ? "DT_LONGNVARCHAR" : "DT_NVARCHAR";
    case kBinary:
      return is_long ? "DT_LONGBINARY" : "DT_BINARY";
    case kFloat:
      return is_long ? "DT_DOUBLE" : "DT_FLOAT";
    case kDecimal:
      return "DT_DECIMAL";
    case kDatetime:
      return "DT_TIMESTAMP_STRUCT";
    case kVariable:
      return "DT_VARIABLE";
    case kBit:
      return "DT_BIT";
    case kNstring:
      return "DT_NSTRING";
    case kNfixchar:
      return "DT_NFIXCHAR";
    default:
      Require(g, variable, false, INTERROR_HOSTTYPE);
      return kNoType;
  }
}

}  // namespace

a_hostvar_use pp_hostvar(Generator& g, std::string_view name, std::string_view indicator) {
  const auto* const variable = g.symbols.tab_lookup<a_hostvar_symbol>(name);
  if (!variable) {
    g.diagnostics.error(ERROR_UNKNOWN_HOSTVAR, name);
    return {&kStandIn};
  }
  if (indicator.empty()) return {variable};

  const auto* const flag = g.symbols.tab_lookup<a_hostvar_symbol>(indicator);
  if (!flag) g.diagnostics.error(ERROR_UNKNOWN_INDVAR, indicator);
  if (!flag || !Require(g, *flag, flag->hosttype == kShortInteger, ERROR_INDTYPE))
    return {variable};
  return {variable, flag};
}

bool Require(Generator& g, const a_hostvar_symbol& variable, bool suitable, an_error_string code) {
  if (!suitable && &variable != &kStandIn) g.diagnostics.error(code, variable.name);
  return suitable;
}

bool RequireInteger(Generator& g, const a_hostvar_symbol& variable) {
  return Require(g, variable, Base(variable.hosttype) == kInteger, ERROR_NEED_INTEGER);
}

a_string_spec pp_string_spec(Generator& g, a_hostvar_use use) {
  const a_host_type base = Base(use.sym->hosttype);
  const bool is_text = base == kString || base == kVarchar || base == kFixchar;
  if (!Require(g, *use.sym, is_text, ERROR_NEED_STRING)) use.sym = &kStandIn;
  return a_string_spec::Variable(use);
}

a_string_spec pp_integer_spec(Generator& g, a_hostvar_use use) {
  RequireInteger(g, *use.sym);
  return a_string_spec::Variable(use);
}

a_string_spec pp_integer(Generator& g, int32_t number) {
  return a_string_spec::Integer(g.arena.Decimal(number));
}

std::string_view stringref(Generator& g, const a_string_spec& operand, CallSuffix* suffix) {
  if (operand.is_variable()) return VariableAsText(g, *operand.use.sym, suffix);
  if (operand.absent()) {
    if (suffix && !*suffix) *suffix = "";
    return "SQLNULL";
  }
  AgreeOnSuffix(g, suffix, "");
  return DeclareText(g, TextToSend(g, operand.text));
}

std::string_view TextToSend(Generator& g, std::string_view literal) {
  if (g.settings.ConvertMBS == MultibyteEscapes::kNowhere) return literal;
  return g.arena.Copy(g.charset.PPTranExpand(literal, false));
}

std::string_view integerref(Generator& g, const a_string_spec& operand) {
  if (operand.absent()) return "0";
  if (!operand.is_variable()) return operand.text;
  const a_hostvar_symbol& variable = *operand.use.sym;
  return IsAddress(variable.hosttype) ? g.arena.Join({"(*", variable.name, ")"}) : variable.name;
}

std::string_view ptrstr(a_host_type type) { return IsAddress(type) ? "" : "&"; }

std::string_view map_hosttype(Generator& g, const a_hostvar_symbol& variable, bool nullable) {
  const std::string_view name = TypeName(g, variable);
  return nullable ? g.arena.Join({"(", name, "|DT_NULLS_ALLOWED)"}) : name;
}

std::string GeneratedNameStem(std::string_view program) {
  constexpr size_t kStemLength = 8;
  std::string stem(program.substr(0, kStemLength));
  std::replace_if(
      stem.begin(), stem.end(), [](char c) { return !IsAsciiAlpha(c) && !IsAsciiDigit(c); }, '_');
  return "__SQLV_" + stem + "_";
}

std::string_view unique_hostvarname(Generator& g) {
  std::array<char, std::numeric_limits<int>::digits10 + 2> digits;
  const char* const end = std::to_chars(digits.begin(), digits.end(), g.HVCount++).ptr;
  return g.arena.Join({g.name_stem, {digits.begin(), end}});
}

}  // namespace admintool::esqlprep
