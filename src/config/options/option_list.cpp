#include "config/options/option_list.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/text/wipe.h"
#include "config/options/tokenizer.h"

namespace admintool {
namespace {

using Node = OptionListNode;

constexpr std::string_view kBlanks = " \n\r\t";
constexpr str_parse_info kNameSyntax = StrParseInitInfo(" ;\n\r\t", kBlanks, "=#");
constexpr str_parse_info kValueSyntax =
    StrParseInitInfo(kBlanks, kBlanks, ";", "'\"", "'\"", "({", ")}");

// Calls `on_pair(name, value, quote)` for each pair. `rest` is left at the pair that fails.
template <typename OnPair>
OptionResult ScanPairs(std::string_view& rest, OnPair on_pair) {
  str_parse_info name_info = kNameSyntax;
  str_parse_info value_info = kValueSyntax;
  while (!rest.empty()) {
    std::string_view scan = rest;
    std::string_view name;
    std::optional<std::string_view> value;
    const TokenResult token = StrParseGetNameValuePair(scan, name, value, name_info, value_info);
    if (token == TokenResult::kUnclosed) return OptionResult::kUnclosed;

    const bool only_separators_left = token == TokenResult::kEndOfText && name.empty() && !value;
    if (!only_separators_left) {
      if (name.empty() || !value) return OptionResult::kSyntaxError;
      const OptionResult result = on_pair(name, *value, value_info.quote_char);
      if (result != OptionResult::kOk) return result;
    }
    rest = scan.substr(token == TokenResult::kTerminated ? 1 : 0);
  }
  return OptionResult::kOk;
}

// Fills a buffer as far as it goes, keeping the last byte for the terminator.
class CuttingWriter {
 public:
  explicit CuttingWriter(std::span<char> buffer)
      : buffer_(buffer), room_(buffer.empty() ? 0 : buffer.size() - 1) {}

  void Put(std::string_view text) {
    needed_ += text.size();
    Copy(text);
  }

  void Put(char c) { Put({&c, 1}); }

  // A value that is cut keeps both its quotes.
  void PutQuoted(std::string_view value, char quote) {
    needed_ += value.size() + 2;
    if (room_ < 2) return;
    Copy({&quote, 1});
    Copy(value.substr(0, room_ - 1));
    Copy({&quote, 1});
  }

  // Returns the size that would have held everything.
  size_t Finish() {
    if (!buffer_.empty()) buffer_[length_] = '\0';
    return needed_ + 1;
  }

 private:
  void Copy(std::string_view text) {
    const size_t count = text.copy(buffer_.data() + length_, room_);
    length_ += count;
    room_ -= count;
  }

  std::span<char> buffer_;
  size_t room_;
  size_t length_ = 0;
  size_t needed_ = 0;
};

}  // namespace

bool OptionNames::Match(const Node& node) const {
  if (name_) return node.NameMatches(*name_);
  return std::ranges::any_of(aliases_, [&](auto alias) { return node.NameMatches(alias); });
}

OptionList::~OptionList() { Wipe(parse_error_location_); }

OptionResult OptionList::Parse(std::string_view options) {
  try {
    const OptionResult result =
        ScanPairs(options, [&](std::string_view name, std::string_view value, char quote) {
          return Emplace(nodes_.end(), name, value, quote);
        });
    std::string location(options);
    parse_error_location_.swap(location);
    Wipe(location);
    return result;
  } catch (const std::bad_alloc&) {
    return OptionResult::kNoMemory;
  }
}

OptionResult OptionList::Validate(std::string_view options, std::string_view& error_loc) {
  error_loc = options;
  return ScanPairs(error_loc, [](auto...) { return OptionResult::kOk; });
}

void OptionList::ProcessPrefixes(std::span<const std::string_view> prefixes,
                                 OptionNames exceptions) {
  for (Node& node : nodes_) {
    if (exceptions.Match(node)) continue;
    for (const std::string_view prefix : prefixes) {
      if (node.ApplyPrefix(prefix)) break;
    }
  }
}

OptionResult OptionList::GetValue(std::string_view& value, OptionNames names, unsigned flags) {
  const Node* node = FindLast(names, flags);
  return node ? node->GetValue(value) : OptionResult::kNotFound;
}

OptionResult OptionList::GetValue(uint32_t& value, OptionNames names, bool byte_size,
                                  unsigned flags) {
  const Node* node = FindLast(names, flags);
  return node ? node->GetValue(value, byte_size) : OptionResult::kNotFound;
}

OptionResult OptionList::GetValue(bool& value, OptionNames names, unsigned flags) {
  const Node* node = FindLast(names, flags);
  return node ? node->GetValue(value) : OptionResult::kNotFound;
}

OptionResult OptionList::GetValue(uint32_t& low, uint32_t& high, OptionNames names,
                                  unsigned flags) {
  const Node* node = FindLast(names, flags);
  return node ? node->GetValue(low, high) : OptionResult::kNotFound;
}

const Node* OptionList::FindFirst(OptionNames names, unsigned flags) {
  return FindFrom(nodes_.begin(), names, flags);
}

const Node* OptionList::FindNext(OptionNames names, const Node* node, unsigned flags) {
  const auto start = Locate(node);
  if (start == nodes_.end()) return nullptr;
  const Node* next = FindFrom(std::next(start), names, flags);
  if (next && (flags & kMarkSuperseded)) start->flags_ |= Node::kSuperseded;
  return next;
}

const Node* OptionList::FindLast(OptionNames names, unsigned flags) {
  Node* winner = nullptr;
  for (Node& node : nodes_) {
    if (!names.Match(node) || (node.flags_ & Node::kNegativePrefix)) continue;
    const bool outranked =
        winner && (winner->flags_ & Node::kPrefixed) && !(node.flags_ & Node::kPrefixed);
    Node* loser = outranked ? &node : std::exchange(winner, &node);
    if (loser && (flags & kMarkSuperseded)) loser->flags_ |= Node::kSuperseded;
  }
  if (winner && (flags & kMarkUsed)) winner->flags_ &= ~Node::kUnused;
  return winner;
}

const Node* OptionList::FindFirst(unsigned node_flags) const {
  const auto found = std::ranges::find_if(nodes_, [&](auto& n) { return n.flags_ & node_flags; });
  return found == nodes_.end() ? nullptr : &*found;
}

const Node* OptionList::FindNext(unsigned node_flags, const Node* node) const {
  bool passed = false;
  for (const Node& candidate : nodes_) {
    if (passed && (candidate.flags_ & node_flags)) return &candidate;
    if (&candidate == node) passed = true;
  }
  return nullptr;
}

void OptionList::SetFlags(OptionNames names, unsigned node_flags) {
  for (Node& node : nodes_) {
    if (names.Match(node)) node.flags_ |= node_flags;
  }
}

void OptionList::UnsetFlags(OptionNames names, unsigned node_flags) {
  for (Node& node : nodes_) {
    if (names.Match(node)) node.flags_ &= ~node_flags;
  }
}

OptionResult OptionList::Append(std::string_view name, std::string_view value) {
  return Emplace(nodes_.end(), name, value, 0);
}

OptionResult OptionList::Insert(std::string_view name, std::string_view value, const Node* before) {
  const auto place = Locate(before);
  return place == nodes_.end() ? OptionResult::kNotFound : Emplace(place, name, value, 0);
}

OptionResult OptionList::Append(const Node& node) { return Insert(node, nullptr); }

OptionResult OptionList::Insert(const Node& node, const Node* before) {
  const auto place = Locate(before);
  if (before && place == nodes_.end()) return OptionResult::kNotFound;
  const bool quoted = node.flags_ & Node::kQuoted;
  const OptionResult result =
      Emplace(place, node.name_, node.value_, quoted ? node.quote_char_ : 0);
  if (result == OptionResult::kOk && quoted) std::prev(place)->flags_ = Node::kQuoted;
  return result;
}

OptionResult OptionList::Delete(OptionNames names) {
  const size_t count = nodes_.remove_if([&](const Node& node) { return names.Match(node); });
  return count > 0 ? OptionResult::kOk : OptionResult::kNotFound;
}

OptionResult OptionList::Delete(const Node* node) {
  const auto place = Locate(node);
  if (place == nodes_.end()) return OptionResult::kNotFound;
  nodes_.erase(place);
  return OptionResult::kOk;
}

size_t OptionList::WriteToBuffer(std::span<char> buffer, char separator) const {
  CuttingWriter writer(buffer);
  for (const Node& node : nodes_) {
    writer.Put(node.name_);
    writer.Put('=');
    if (node.quote_char_ != 0) {
      writer.PutQuoted(node.value_, node.quote_char_);
    } else {
      writer.Put(node.value_);
    }
    writer.Put(separator);
  }
  return writer.Finish();
}

OptionList::Nodes::iterator OptionList::Locate(const Node* node) {
  return std::ranges::find_if(nodes_, [&](const Node& candidate) { return &candidate == node; });
}

const Node* OptionList::FindFrom(Nodes::iterator start, OptionNames names, unsigned flags) {
  const auto found = std::find_if(start, nodes_.end(), [&](auto& n) { return names.Match(n); });
  if (found == nodes_.end()) return nullptr;
  if (flags & kMarkUsed) found->flags_ &= ~Node::kUnused;
  return &*found;
}

OptionResult OptionList::Emplace(Nodes::iterator before, std::string_view name,
                                 std::string_view value, char quote_char) {
  try {
    nodes_.emplace(before, name, value, quote_char);
    return OptionResult::kOk;
  } catch (const std::bad_alloc&) {
    return OptionResult::kNoMemory;
  }
}

}  // namespace admintool
