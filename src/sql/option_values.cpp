#include "sql/option_values.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "base/memory/allocate.h"
#include "base/text/ascii.h"
#include "base/text/trim.h"
#include "base/text/yes_no.h"
#include "report/reports.h"

namespace admintool {
namespace {

p_name NewName(std::string_view text, MSG_CALLBACK msgrtn) {
  const size_t size = sizeof(a_name) + text.size();
  void* element = ut_calloc(size);
  if (element == nullptr) {
    NoMemory(size, msgrtn);
    return nullptr;
  }
  text.copy(static_cast<char*>(element) + offsetof(a_name, name), text.size());
  return static_cast<p_name>(element);
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](auto other) { return EqualsIgnoreCase(word, other); });
}

}  // namespace

p_name ParseNameList(const char* namelist, MSG_CALLBACK msgrtn) {
  if (namelist == nullptr) return nullptr;
  p_name head = nullptr;
  p_name* end = &head;
  std::string_view rest = namelist;
  do {
    const std::string_view item = rest.substr(0, rest.find(','));
    *end = NewName(Trim(item, " "), msgrtn);
    if (*end == nullptr) {
      FreeNameList(head);
      return nullptr;
    }
    end = &(*end)->next;
    rest = TrimLeft(rest.substr(std::min(item.size() + 1, rest.size())), " ");
  } while (!rest.empty());
  return head;
}

p_name MergeNameList(p_name head, p_name tail) {
  p_name* end = &head;
  while (*end != nullptr) end = &(*end)->next;
  *end = tail;
  return head;
}

void FreeNameList(p_name head) {
  while (head != nullptr) ut_free(std::exchange(head, head->next));
}

std::vector<std::string> NamesIn(const a_name* head) {
  std::vector<std::string> names;
  for (; head != nullptr; head = head->next) {
    names.emplace_back(reinterpret_cast<const char*>(head) + offsetof(a_name, name));
  }
  return names;
}

a_table_lock_mode ParseLockTableMode(const char* str) {
  if (str == nullptr) return TL_UNKNOWN;
  if (const std::optional<bool> yes = ParseYesNo(str)) return *yes ? TL_SHARE : TL_OFF;
  if (IsOneOf(str, {"sh", "share", "s"})) return TL_SHARE;
  return IsOneOf(str, {"ex", "exclusive", "e"}) ? TL_EXCLUSIVE : TL_UNKNOWN;
}

bool ProcessYesOrNo(const char* str) { return str != nullptr && std::strcmp(str, "YES") == 0; }

std::string SetDateTimeFormat(const char* setting, const char* default_value,
                              const char* append_value) {
  if (setting != nullptr) return setting;
  if (default_value == nullptr) return "yyyy-mm-dd hh:nn:ss.Sss";
  return append_value != nullptr ? std::string(default_value) + ' ' + append_value : default_value;
}

}  // namespace admintool
