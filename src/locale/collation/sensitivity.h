// What a collation tells apart. The values are stored in collation records.
#pragma once

#include <cstdint>

namespace admintool {

enum a_case_sensitivity : int32_t {
  CASE_INSENSITIVE = 'n',
  CASE_SENSITIVE = 'A',
  CASE_SENSITIVE_CAPS_FIRST = CASE_SENSITIVE,
  CASE_SENSITIVE_LOWER_FIRST = 'a',
};

enum an_accent_sensitivity : int32_t {
  ACCENT_INSENSITIVE = 'n',
  ACCENT_SENSITIVE = 'y',
  ACCENT_SENSITIVE_FRENCH = 'f',  // the last accent of a word decides first
};

enum a_punctuation_sensitivity : int32_t {
  PUNCTUATION_SENSITIVE_PRIMARY = 'p',     // counts as much as a letter
  PUNCTUATION_SENSITIVE_QUATERNARY = 'q',  // decides only when nothing else does
  PUNCTUATION_INSENSITIVE = 'i',
};

enum a_sort_type : int32_t {
  SORTTYPE_UNKNOWN = 0,
  SORTTYPE_PHONEBOOK = 1,
  SORTTYPE_TRADITIONAL = 2,
  SORTTYPE_STANDARD = 3,
  SORTTYPE_PINYIN = 4,
  SORTTYPE_STROKE = 5,
  SORTTYPE_DIRECT = 6,
  SORTTYPE_POSIX = 7,
  SORTTYPE_BIG5HAN = 8,
  SORTTYPE_GB2312 = 9,
};

}  // namespace admintool
