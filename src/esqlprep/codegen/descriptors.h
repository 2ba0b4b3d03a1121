// ALLOCATE, DEALLOCATE, GET and SET DESCRIPTOR. `sqlda` is the program's own pointer variable.
#pragma once

#include <span>
#include <string_view>

#include "esqlprep/codegen/generator.h"

namespace admintool::esqlprep {

// In the order in which SET applies them.
enum DescriptorKeyword {
  DK_TYPE,
  DK_RETURNED_LENGTH,
  DK_PRECISION,
  DK_SCALE,
  DK_LENGTH,
  DK_NULLABLE,
  DK_INDICATOR,
  DK_DATA,
  DK_NAME,
};

struct a_descitem_spec {
  DescriptorKeyword keyword;
  a_string_spec contents;  // a variable, or in SET an integer
};
using DescriptorItems = Arena::List<a_descitem_spec>;

// These add an item by its word, or report why they cannot.
void pp_add_getitem_node(Generator& g, DescriptorItems& items, std::string_view word,
                         a_hostvar_use target);
void pp_add_setitem_node(Generator& g, DescriptorItems& items, std::string_view word,
                         const a_string_spec& value);

void pp_alloc_sqlda(Generator& g, std::string_view sqlda, const a_string_spec& size);
void pp_dealloc_sqlda(Generator& g, std::string_view sqlda);
void pp_set_sqlda_count(Generator& g, std::string_view sqlda, const a_string_spec& count);
void pp_get_sqlda_count(Generator& g, std::string_view sqlda, a_hostvar_use target);
void pp_set_sqlda_values(Generator& g, std::string_view sqlda, const a_string_spec& index,
                         std::span<const a_descitem_spec> items);
void pp_get_sqlda_values(Generator& g, std::string_view sqlda, const a_string_spec& index,
                         std::span<const a_descitem_spec> items);

}  // namespace admintool::esqlprep
