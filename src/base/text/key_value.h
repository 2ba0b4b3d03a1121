// The parser for one line of key=value pairs separated by semicolons, and the set of values that it
// fills. Which keys exist is said by a keyword table; see docs/connection-strings.md.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace admintool {

enum a_parse_ret {
  PARSE_OK = 0,
  PARSE_NO_MEM = 1,
  PARSE_NO_EQUAL_SIGN = 2,
  PARSE_MISSING_QUOTE = 3,
  PARSE_MISSING_COMMA = 4,
  PARSE_BAD_KEYWORD = 5,
  PARSE_BRACE_MISMATCH = 6,
  PARSE_BAD_VALUE = 7,
  PARSE_NO_INI_FILE = 8,
  PARSE_FILE_ERROR = 9,
  PARSE_INVALID_DSN = 10,
  PARSE_INVALID_HEADER = 11,
};

// Checks a value and gives the text to store: the value itself or a static normal form. Nothing
// means a bad value.
using ValueCheck = std::optional<std::string_view> (*)(std::string_view value);

std::optional<std::string_view> post_process_yesno(std::string_view value);      // YES or NO
std::optional<std::string_view> post_process_yesnoauto(std::string_view value);  // or AUTO
std::optional<std::string_view> post_process_nonneg_int(std::string_view value);

// One row of a keyword table. Its index in the table is the slot of its value.
struct a_key_value_map {
  std::string_view fullName;
  std::string_view shortForm = {};  // empty when there is none
  std::span<const std::string_view> alternates = {};
  ValueCheck post_process_option = nullptr;
  bool suboptions_allowed = false;  // semicolons inside brackets do not end the value

  // Whether `key` is any of the row's names, without regard to case.
  bool HasName(std::string_view key) const;
  std::string_view PreferredName() const { return shortForm.empty() ? fullName : shortForm; }
};

using KeywordTable = std::span<const a_key_value_map>;

// The values of one parsed line, by slot. An empty value and an absent one are the same thing.
// Every value is overwritten with zeros when it is replaced or released.
class a_string_parms {
 public:
  static constexpr size_t kMaxErrorText = 255;

  a_string_parms() = default;
  explicit a_string_parms(size_t slots) : values_(slots) {}
  a_string_parms(const a_string_parms&) = default;
  a_string_parms(a_string_parms&&) noexcept = default;
  a_string_parms& operator=(a_string_parms other) noexcept;
  ~a_string_parms();

  size_t num_strings() const { return values_.size(); }

  // A slot that the set does not have reads as empty.
  const std::string& get(size_t slot) const;
  bool has(size_t slot) const { return !get(slot).empty(); }
  // `slot` must be below num_strings().
  void set(size_t slot, std::string_view value);
  void clear(size_t slot) { set(slot, {}); }

  // Takes the values of `defaults` for the slots that are still empty.
  void FillFrom(const a_string_parms& defaults);

  // After a failed parse, the offending text.
  const std::string& error_text() const { return error_text_; }
  void set_error_text(std::string_view text);

  bool oldstyle = false;  // a connection string came in the comma form

 private:
  std::vector<std::string> values_;
  std::string error_text_;
};

// Makes `sp` an empty set of `size` slots. Without memory: false, and a set without slots.
bool InitSizedStringParms(a_string_parms& sp, size_t size);
// Releases the values before the set itself goes.
void FreeStringParms(a_string_parms& sp);

inline constexpr size_t kMaxServerName = 250;

struct KeyValueRules {
  bool parse_dbclient_opts = false;  // StartLine is a command line, and ServerName is cut
  bool respect_1st = false;          // of repeated keys the first counts, not the last
  bool ignore_bad_keywords = false;
};

// Adds the pairs of `string` to `sp`, which must have a slot for every row of `map`. `key_order`,
// if given, receives each slot that got a value, once, in the order written. After a failure the
// values stored so far stay and error_text() says what was wrong.
a_parse_ret ParseKeyValueString(std::string_view string, a_string_parms& sp, KeywordTable map,
                                KeyValueRules rules = {}, std::vector<size_t>* key_order = nullptr);

// The same into a new set with the table's slots.
a_parse_ret ParseNewKeyValueString(std::string_view string, a_string_parms& sp, KeywordTable map,
                                   KeyValueRules rules = {},
                                   std::vector<size_t>* key_order = nullptr);

// The scanners take their text off the front of `scan`.

// A key runs to "=" or "#". At the end of the text the result is PARSE_OK without a key; after
// PARSE_NO_EQUAL_SIGN, `scan` begins where the key was expected.
a_parse_ret ParseKeyValueNextKey(std::string_view& scan, std::optional<std::string_view>& key);

// A value without its quotes, and the ";" behind it. `is_start`: it is a server's command line.
a_parse_ret ParseKeyValueNextValue(std::string_view& scan, std::string& value, bool has_suboptions,
                                   bool is_start);

// Splits "header(pairs)", "header{pairs}", "header" or "pairs", and leaves the pairs in `scan`.
a_parse_ret ParseKeyValueHeader(std::string_view& scan, std::optional<std::string_view>& header);

}  // namespace admintool
