// Lists of name=value options separated by semicolons, as the communication streams and the
// synchronization client take them. Values may be quoted or carry bracketed sub-lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/options/option_node.h"

namespace admintool {

// The argument of a lookup: one name, or all the aliases of an option. It owns nothing.
class OptionNames {
 public:
  OptionNames(std::string_view name) : name_(name) {}
  OptionNames(const char* name) : name_(name) {}
  OptionNames(const std::string& name) : name_(name) {}
  OptionNames(std::span<const std::string_view> aliases) : aliases_(aliases) {}
  template <size_t N>
  OptionNames(const std::string_view (&aliases)[N]) : aliases_(aliases) {}
  OptionNames(std::initializer_list<std::string_view> aliases) : aliases_(aliases) {}

  bool Match(const OptionListNode& node) const;

 private:
  std::optional<std::string_view> name_;
  std::span<const std::string_view> aliases_;
};

// The list copies every text it is given. A node, and any view of its texts, stays valid until that
// node is deleted. One thread at a time may use a list.
class OptionList {
 public:
  // What a lookup records on the nodes.
  static constexpr unsigned kMarkNothing = 0;
  static constexpr unsigned kMarkUsed = 1;        // the node found is no longer kUnused
  static constexpr unsigned kMarkSuperseded = 2;  // matches passed over become kSuperseded
  static constexpr unsigned kMarkAll = kMarkUsed | kMarkSuperseded;

  OptionList() = default;
  ~OptionList();
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

  // Appends the pairs of `options`. After an error those before it stay.
  OptionResult Parse(std::string_view options);
  // The text from the pair that the last Parse refused; empty after a success.
  const std::string& GetParseErrorLocation() const { return parse_error_location_; }
  // Checks the syntax only. `error_loc` points into `options`.
  static OptionResult Validate(std::string_view options, std::string_view& error_loc);

  // Gives each node, unless it has one of the `exceptions` as its name, the first of `prefixes`
  // that applies to it.
  void ProcessPrefixes(std::span<const std::string_view> prefixes, OptionNames exceptions);

  // The value of the node that FindLast gives, read as by OptionListNode::GetValue; or kNotFound.
  OptionResult GetValue(std::string_view& value, OptionNames names, unsigned flags = kMarkAll);
  OptionResult GetValue(uint32_t& value, OptionNames names, bool byte_size, unsigned flags);
  OptionResult GetValue(bool& value, OptionNames names, unsigned flags = kMarkAll);
  OptionResult GetValue(uint32_t& low, uint32_t& high, OptionNames names,
                        unsigned flags = kMarkAll);

  // Null if there is no such node.
  const OptionListNode* FindFirst(OptionNames names, unsigned flags);
  const OptionListNode* FindNext(OptionNames names, const OptionListNode* node, unsigned flags);
  // The occurrence that counts: the last with a prefix, else the last. Never a negative prefix.
  const OptionListNode* FindLast(OptionNames names, unsigned flags);

  // Walk the nodes that have any of the OptionListNode::Flag bits in `node_flags`.
  const OptionListNode* FindFirst(unsigned node_flags) const;
  const OptionListNode* FindNext(unsigned node_flags, const OptionListNode* node) const;

  void SetFlags(OptionNames names, unsigned node_flags);
  void UnsetFlags(OptionNames names, unsigned node_flags);

  OptionResult Append(std::string_view name, std::string_view value);
  // `before` must be in the list, else kNotFound.
  OptionResult Insert(std::string_view name, std::string_view value, const OptionListNode* before);
  // These add a copy of a node of any list, at the end if `before` is null.
  OptionResult Append(const OptionListNode& node);
  OptionResult Insert(const OptionListNode& node, const OptionListNode* before);

  OptionResult Delete(OptionNames names);  // every match
  OptionResult Delete(const OptionListNode* node);

  // Writes the pairs, each followed by `separator`, cut to fit and terminated. Quotes inside a
  // quoted value are not doubled. Returns the size that the whole text and its terminator need.
  size_t WriteToBuffer(std::span<char> buffer, char separator) const;

 private:
  using Nodes = std::list<OptionListNode>;

  Nodes::iterator Locate(const OptionListNode* node);
  const OptionListNode* FindFrom(Nodes::iterator start, OptionNames names, unsigned flags);
  OptionResult Emplace(Nodes::iterator before, std::string_view name, std::string_view value,
                       char quote_char);

  Nodes nodes_;
  std::string parse_error_location_;
};

inline std::unique_ptr<OptionList> CreateOptionList() { return std::make_unique<OptionList>(); }

}  // namespace admintool
