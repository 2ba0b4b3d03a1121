// The value slots of downloaded rows. A slot points straight into one host variable of a prepared
// statement's descriptor, so a decoded value is written where the statement reads it. The array
// holds one window of slots per row of a batch: the slot of column i in the current window is
// slot(i).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sync/rows/packed_row.h"

namespace admintool::sync {

struct a_value_hold {
  a_defined_domain type = DOMAIN_ANY;        // the column's
  a_defined_domain mappedType = DOMAIN_ANY;  // the host variable's
  int16_t len = 0;                           // the variable's room; a decimal's precision
  int16_t scale = 0;                         // a decimal's
  void* val = nullptr;                       // the variable's data; a long column's variable name
  int16_t* nulls = nullptr;                  // the indicator: -1 NULL, 0 not
  uint8_t is_nullable : 1 = 0;               // the packed form has a null bit
  uint8_t is_mapped : 1 = 0;                 // bound to a variable; else decoded and dropped
  uint8_t skip_blob : 1 = 0;                 // the long value is NULL: no pieces follow the row
};

class VariantDataArray {
 public:
  VariantDataArray(uint32_t window_length, uint32_t total_windows) {
    reinit(window_length, total_windows);
  }

  // Keeps the slots and the current window when they are enough; else starts afresh, zeroed, at
  // window 0.
  void reinit(uint32_t window_length, uint32_t total_windows);
  void fini() { _data = {}; }

  a_value_hold& slot(uint32_t column) { return _data[column + _window_length * _curr_window]; }
  std::span<a_value_hold> window() {
    return std::span(_data).subspan(size_t{_window_length} * _curr_window, _window_length);
  }
  uint32_t window_length() const { return _window_length; }
  uint32_t total_windows() const { return _total_windows; }
  uint32_t current_window() const { return _curr_window; }
  void set_window(uint32_t window) { _curr_window = window; }

 private:
  uint32_t _total_length = 0;
  uint32_t _window_length = 0;
  uint32_t _total_windows = 0;
  uint32_t _curr_window = 0;
  std::vector<a_value_hold> _data;  // _actual_length is its size
};

}  // namespace admintool::sync
