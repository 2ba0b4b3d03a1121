#include "sync/download/value_array.h"

namespace admintool::sync {

void VariantDataArray::reinit(uint32_t window_length, uint32_t total_windows) {
  const size_t wanted = size_t{window_length} * total_windows;
  if (wanted > _data.size()) {
    _data.assign(wanted, a_value_hold{});
    _curr_window = 0;
  }
  _total_length = static_cast<uint32_t>(wanted);
  _window_length = window_length;
  _total_windows = total_windows;
}

}  // namespace admintool::sync
