#include "config/settings/ini_section.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/trim.h"

namespace admintool {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kLineEnds = "\r\n";

bool HasLineBreak(std::string_view text) { return text.find_first_of(kLineEnds) != npos; }

bool IsStorable(const c_cfg_entry& entry) {
  const std::string_view option = Trim(entry.option);
  return !option.empty() && option.find('=') == npos && !option.starts_with('[') &&
         !HasLineBreak(entry.option) && !HasLineBreak(entry.value);
}

void ParseLine(std::string_view raw_line, std::vector<c_cfg_section>& sections) {
  const std::string_view line = Trim(raw_line);
  if (line.starts_with('[')) {
    if (line.ends_with(']')) {
      sections.emplace_back(line.substr(1, line.size() - 2));
      return;
    }
    sections.push_back(c_cfg_section::Unreadable());
  }
  if (sections.empty()) return;
  c_cfg_section& section = sections.back();
  if (!section.is_readable()) return section.keep_line(raw_line);

  const size_t equal_sign = line.find('=');
  if (equal_sign == npos || equal_sign == 0) return;
  section.add_entry(Trim(line.substr(0, equal_sign)), Trim(line.substr(equal_sign + 1)));
}

}  // namespace

bool c_cfg_entry::equal(std::string_view name) const { return EqualsIgnoreCase(option, name); }

std::string_view c_cfg_section::damaged_name() const {
  std::string_view line = Trim(std::string_view(unread_lines_).substr(0, unread_lines_.find('\n')));
  if (readable_ || !line.starts_with('[')) return {};
  line.remove_prefix(1);
  return Trim(line.substr(0, line.find(']')));
}

const c_cfg_entry* c_cfg_section::find(std::string_view option) const {
  const auto found = std::ranges::find_if(entries_, [&](auto& e) { return e.equal(option); });
  return found == entries_.end() ? nullptr : &*found;
}

std::optional<std::string_view> c_cfg_section::get_value(std::string_view option) const {
  if (const c_cfg_entry* entry = find(option)) return entry->value;
  return std::nullopt;
}

std::vector<std::string> c_cfg_section::get_options() const {
  std::vector<std::string> options;
  for (const c_cfg_entry& entry : entries_) options.push_back(entry.option);
  return options;
}

void c_cfg_section::set_value(std::string_view option, std::string_view value) {
  if (const c_cfg_entry* entry = find(option)) {
    entries_[entry - entries_.data()].value = value;
  } else {
    add_entry(option, value);
  }
}

void c_cfg_section::set_value(std::string_view option, unsigned value) {
  set_value(option, std::to_string(value));
}

void c_cfg_section::add_entry(std::string_view option, std::string_view value) {
  entries_.push_back({std::string(option), std::string(value)});
}

void c_cfg_section::delete_entry(std::string_view option) {
  if (const c_cfg_entry* entry = find(option)) {
    entries_.erase(entries_.begin() + (entry - entries_.data()));
  }
}

size_t c_cfg_section::get_size_in_file() const {
  if (!readable_) return unread_lines_.size() + 1;
  constexpr size_t kAroundSection = std::string_view("[]\n\n").size();
  constexpr size_t kAroundEntry = std::string_view("=\n").size();
  size_t size = name_.size() + kAroundSection;
  for (const auto& [option, value] : entries_) size += option.size() + value.size() + kAroundEntry;
  return size;
}

bool c_cfg_section::is_storable() const {
  if (!readable_) return ParseIniText(unread_lines_) == std::vector{*this};
  return !HasLineBreak(name_) && std::ranges::all_of(entries_, IsStorable);
}

std::vector<c_cfg_section> ParseIniText(std::string_view text) {
  std::vector<c_cfg_section> sections;
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find_first_of(kLineEnds));
    ParseLine(line, sections);
    text = TrimLeft(text.substr(line.size()), kLineEnds);
  }
  return sections;
}

std::optional<std::string> FormatIniText(std::span<const c_cfg_section> sections) {
  size_t size = 0;
  for (const c_cfg_section& section : sections) {
    if (!section.is_storable()) return std::nullopt;
    size += section.get_size_in_file();
  }
  std::string text;
  text.reserve(size);
  for (const c_cfg_section& section : sections) {
    if (!section.is_readable()) {
      text.append(section.unread_lines()).append("\n");
      continue;
    }
    text.append("[").append(section.get_name()).append("]\n");
    for (const auto& [option, value] : section.entries()) {
      text.append(option).append("=").append(value).append("\n");
    }
    text += '\n';
  }
  return text;
}

}  // namespace admintool
