#include "sql/client/values.h"

#include <algorithm>

namespace admintool::sql {

void Input::CopyTo(Variable variable) const {
  if (type_ != DT_NOTYPE) return variable.Assign(type_, bytes_);
  if (variable.type() == DT_NOTYPE) variable.Assign(DT_VARCHAR, {});
  variable.AssignNull();
}

void Output::Store(std::vector<uint8_t>& to, Variable from) {
  const ByteView bytes = AsBytes(from.bytes());
  to.assign(bytes.begin(), bytes.end());
}

Descriptor Bind(Inputs inputs) {
  if (inputs.size() == 0) return {};
  Descriptor variables(inputs.size());
  size_t index = 0;
  for (const Input& input : inputs) input.CopyTo(variables[index++]);
  return variables;
}

SQLDA* RowBuffer::Prepare(Outputs outputs, size_t string_room) {
  if (variables_.size() != outputs.size()) variables_ = Descriptor(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Variable variable = variables_[i];
    if (variable.type() != outputs[i].type()) variable.Allocate(outputs[i].type(), string_room);
    variable.AssignNull();  // which it stays if the row has fewer columns
  }
  return variables_.get();
}

bool RowBuffer::GrowForCutValues() {
  bool grown = false;
  for (size_t i = 0; i < variables_.size(); ++i) {
    const Variable variable = variables_[i];
    if (!variable.is_cut() || variable.whole_length() <= variable.room()) continue;
    variable.Allocate(variable.type(), std::max(variable.whole_length(), 2 * variable.room()));
    grown = true;
  }
  return grown;
}

void RowBuffer::Deliver(Outputs outputs) const {
  for (size_t i = 0; i < outputs.size(); ++i) outputs[i].TakeFrom(variables_[i]);
}

}  // namespace admintool::sql
