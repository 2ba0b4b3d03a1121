#include "esqlprep/codegen/descriptors.h"

#include <algorithm>
#include <optional>

#include "base/text/ascii.h"
#include "esqlprep/codegen/operands.h"
#include "esqlprep/codegen/statement.h"

namespace admintool::esqlprep {
namespace {

using namespace host;

constexpr std::string_view descriptorwords[] = {
    "TYPE",     "RETURNED_LENGTH", "PRECISION", "SCALE", "LENGTH",
    "NULLABLE", "INDICATOR",       "DATA",      "NAME",
};

std::optional<DescriptorKeyword> FindKeyword(std::string_view word) {
  for (int keyword = DK_TYPE; keyword <= DK_NAME; ++keyword) {
    if (EqualsIgnoreCase(descriptorwords[keyword], word)) return DescriptorKeyword(keyword);
  }
  return std::nullopt;
}

// Writes the calls for the items of one entry. Only the first call forgets an earlier error, so
// that the statement ends with the first error of its own.
class EntryCalls {
 public:
  EntryCalls(Generator& g, std::string_view sqlda, const a_string_spec& index)
      : g_(g), sqlda_(sqlda), index_(integerref(g, index)) {}

  void SetField(const a_descitem_spec& item) {
    const std::string_view clear = NextClearWord();
    g_.output.emitcodeln(code::kSetDescriptorField, sqlda_, index_, FieldName(item),
                         IntegerOf(item), clear, clear);
  }

  void GetField(const a_descitem_spec& item) {
    const std::string_view clear = NextClearWord();
    g_.output.emitcodeln(code::kGetDescriptorField, IntegerOf(item), sqlda_, index_,
                         FieldName(item), clear, clear);
  }

  void GetName(const a_hostvar_symbol& variable) {
    const a_host_type type = Base(variable.hosttype) | Width(variable.hosttype);
    if (Require(g_, variable, type == kVarchar || type == (kString | kShortWidth),
                ERROR_HOSTVAR_TYPE)) {
      MoveValue(code::kGetDescriptorName, variable);
    }
  }

  void MoveValue(const a_string& call, const a_hostvar_symbol& variable) {
    Require(g_, variable, !IsLongValue(variable.hosttype), ERROR_HOSTVAR_TYPE);
    const std::string_view length = Base(variable.hosttype) == kDatetime
                                        ? "sizeof(SQLDATETIME)"
                                        : g_.arena.Decimal(variable.hostlen);
    const std::string_view clear = NextClearWord();
    g_.output.emitcodeln(call, sqlda_, index_, map_hosttype(g_, variable, false),
                         g_.arena.Join({ptrstr(variable.hosttype), variable.name}), length, clear,
                         clear);
  }

  void RefuseNull() { g_.output.emitcodeln(code::kCheckDescriptorNull, sqlda_, index_); }

 private:
  std::string_view NextClearWord() { return std::exchange(clear_word_, "SQLDA_NOCLEAR"); }

  std::string_view FieldName(const a_descitem_spec& item) {
    return g_.arena.Join({"SQLDA_", descriptorwords[item.keyword]});
  }

  std::string_view IntegerOf(const a_descitem_spec& item) {
    if (item.contents.is_variable()) RequireInteger(g_, *item.contents.use.sym);
    return integerref(g_, item.contents);
  }

  Generator& g_;
  std::string_view sqlda_;
  std::string_view index_;
  std::string_view clear_word_ = "SQLDA_CLEAR";
};

bool HasItem(std::span<const a_descitem_spec> items, DescriptorKeyword keyword) {
  return std::any_of(items.begin(), items.end(),
                     [&](const a_descitem_spec& item) { return item.keyword == keyword; });
}

}  // namespace

void pp_add_getitem_node(Generator& g, DescriptorItems& items, std::string_view word,
                         a_hostvar_use target) {
  const auto keyword = FindKeyword(word);
  if (!keyword) return g.diagnostics.error(ERROR_PP_SYNTAX);
  items.push_back({*keyword, a_string_spec::Variable(target)});
}

void pp_add_setitem_node(Generator& g, DescriptorItems& items, std::string_view word,
                         const a_string_spec& value) {
  const auto keyword = FindKeyword(word);
  if (!keyword || keyword == DK_RETURNED_LENGTH || keyword == DK_NULLABLE || keyword == DK_NAME) {
    return g.diagnostics.error(ERROR_INVALID_SET_FIELD, word);
  }
  if (HasItem(items, *keyword)) return g.diagnostics.error(ERROR_SET_FIELD_TWICE, word);
  const auto later = std::find_if(items.begin(), items.end(), [&](const a_descitem_spec& item) {
    return item.keyword > keyword;
  });
  items.insert(later, {*keyword, value});
}

void pp_alloc_sqlda(Generator& g, std::string_view sqlda, const a_string_spec& size) {
  if (size.text == "0" || size.text.starts_with('-')) {
    return g.diagnostics.error(ERROR_BAD_SQLDA_INDEX);
  }
  WriteCall(g, code::kAllocDescriptor, sqlda, size.absent() ? "1" : integerref(g, size));
}

void pp_dealloc_sqlda(Generator& g, std::string_view sqlda) {
  WriteCall(g, code::kDeallocDescriptor, sqlda, sqlda);
}

void pp_set_sqlda_count(Generator& g, std::string_view sqlda, const a_string_spec& count) {
  WriteCall(g, code::kSetDescriptorCount, sqlda, integerref(g, count));
}

void pp_get_sqlda_count(Generator& g, std::string_view sqlda, a_hostvar_use target) {
  WriteCall(g, code::kGetDescriptorCount, integerref(g, pp_integer_spec(g, target)), sqlda);
}

void pp_set_sqlda_values(Generator& g, std::string_view sqlda, const a_string_spec& index,
                         std::span<const a_descitem_spec> items) {
  OpenBlock(g);
  EntryCalls calls(g, sqlda, index);
  for (const a_descitem_spec& item : items) {
    if (item.keyword != DK_DATA) {
      calls.SetField(item);
    } else if (item.contents.is_variable()) {
      calls.MoveValue(code::kSetDescriptorData, *item.contents.use.sym);
    } else {
      g.diagnostics.error(ERROR_NEED_HOSTVAR);
    }
  }
  CloseBlock(g);
}

void pp_get_sqlda_values(Generator& g, std::string_view sqlda, const a_string_spec& index,
                         std::span<const a_descitem_spec> items) {
  OpenBlock(g);
  EntryCalls calls(g, sqlda, index);
  for (const a_descitem_spec& item : items) {
    if (item.keyword == DK_DATA) {
      calls.MoveValue(code::kGetDescriptorData, *item.contents.use.sym);
    } else if (item.keyword == DK_NAME) {
      calls.GetName(*item.contents.use.sym);
    } else {
      calls.GetField(item);
    }
  }
  if (HasItem(items, DK_DATA) && !HasItem(items, DK_INDICATOR)) calls.RefuseNull();
  CloseBlock(g);
}

}  // namespace admintool::esqlprep
