// Option values that several tools accept in the same form.
#pragma once

#include <admintool/names.h>

#include <string>
#include <vector>

#include "base/types.h"

namespace admintool {

// Splits at commas and drops the blanks around each name. An empty text gives one empty name, but
// a final comma adds none. Null for a null text, and without memory, which is reported.
p_name ParseNameList(const char* namelist, MSG_CALLBACK msgrtn);
// Appends `tail`, and gives the head of the whole.
p_name MergeNameList(p_name head, p_name tail);
void FreeNameList(p_name head);
std::vector<std::string> NamesIn(const a_name* head);

enum a_table_lock_mode { TL_OFF = 0, TL_SHARE = 1, TL_EXCLUSIVE = 2, TL_UNKNOWN = 3 };

// A yes word means TL_SHARE, and a no word TL_OFF.
a_table_lock_mode ParseLockTableMode(const char* str);
// Below, at or above zero as `m1` is weaker than, equal to or stronger than `m2`.
constexpr int CompareLockTableModes(a_table_lock_mode m1, a_table_lock_mode m2) { return m1 - m2; }

// True for exactly "YES", the normal form in which parsed options hold it.
bool ProcessYesOrNo(const char* str);

// `setting`; without one, `default_value` followed by `append_value`; without that either, a full
// timestamp picture. Any of them may be null.
std::string SetDateTimeFormat(const char* setting, const char* default_value,
                              const char* append_value);

}  // namespace admintool
