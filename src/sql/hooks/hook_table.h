// Every hook that the tools know, with the entries of its dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace admintool {

// The bits of an entry's type.
namespace dict_entry {
inline constexpr int kInput = 1;      // the tool sets it before the call
inline constexpr int kOutput = 2;     // the hook may change it
inline constexpr int kGroup = 4;      // stands for all entries whose names begin with its own
inline constexpr int kNoDefault = 8;  // left out until it is set
}  // namespace dict_entry

struct a_dict_entry_defn {
  const char* _name = nullptr;  // null behind the last entry
  int _type = 0;
  const char* _default_val = nullptr;
};

struct a_proc_hook_defn {
  static constexpr size_t kEntrySlots = 12;

  const char* _tool;
  const char* _proc_name;
  std::array<a_dict_entry_defn, kEntrySlots> _dict_entry_defs;
};

extern const std::span<const a_proc_hook_defn> tool_hooks;

}  // namespace admintool
