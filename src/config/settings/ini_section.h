// The sections of a settings file, and their text. The format is in docs/settings-files.md.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace admintool {

struct c_cfg_entry {
  std::string option;
  std::string value;

  // Whether the option has this name, without regard to case.
  bool equal(std::string_view name) const;
  bool operator==(const c_cfg_entry&) const = default;
};

// A name and entries in file order. An option may be repeated; every lookup takes the first. The
// pointers and views that it returns are valid until it is changed.
//
// A line that begins like a header but is none ("[two", "[two] ; note") starts a section that
// cannot be read: it holds that line and those under it, up to the next header, as they were. No
// lookup finds it, so its entries are given to no section, and a rewrite puts its lines back.
class c_cfg_section {
 public:
  c_cfg_section() = default;
  explicit c_cfg_section(std::string_view name) : name_(name) {}

  static c_cfg_section Unreadable() {
    c_cfg_section section;
    section.readable_ = false;
    return section;
  }
  bool is_readable() const { return readable_; }
  // Each followed by a line feed; empty for a section that can be read.
  const std::string& unread_lines() const { return unread_lines_; }
  // For one that cannot be read, the name that a lenient reader takes from its first line: what
  // follows the "[", up to a "]" if there is one.
  std::string_view damaged_name() const;
  void keep_line(std::string_view line) { unread_lines_.append(line).append("\n"); }

  const std::string& get_name() const { return name_; }
  void set_name(std::string_view name) { name_ = name; }
  const std::vector<c_cfg_entry>& entries() const { return entries_; }

  const c_cfg_entry* find(std::string_view option) const;
  std::optional<std::string_view> get_value(std::string_view option) const;
  std::vector<std::string> get_options() const;

  // Replaces the value in its place, or appends an entry.
  void set_value(std::string_view option, std::string_view value);
  void set_value(std::string_view option, unsigned value);
  // Appends an entry even if the option has one.
  void add_entry(std::string_view option, std::string_view value);
  void delete_entry(std::string_view option);

  c_cfg_section clone() const { return *this; }
  size_t get_size_in_file() const;

  // False if its text would read back as other sections or entries: for a line break anywhere, an
  // option that is blank or holds "=", and an entry that begins like a header.
  bool is_storable() const;

  bool operator==(const c_cfg_section&) const = default;

 private:
  std::string name_;
  std::vector<c_cfg_entry> entries_;
  bool readable_ = true;
  std::string unread_lines_;
};

// Other lines that are neither a header nor an entry of a section are dropped.
std::vector<c_cfg_section> ParseIniText(std::string_view text);

// Nothing if a section is not storable.
std::optional<std::string> FormatIniText(std::span<const c_cfg_section> sections);

}  // namespace admintool
