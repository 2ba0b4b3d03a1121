#include "locale/messages/fitted_args.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "locale/collation/collation.h"

namespace admintool {
namespace {

constexpr std::string_view kEllipsis = "...";
// Converted texts need not shrink evenly, so a second attempt may be needed.
constexpr int kAttempts = 4;

bool IsText(const MessageArg& arg) { return arg.kind() == MessageArg::Kind::kText; }

size_t TextBytes(MessageArgs args) {
  size_t bytes = 0;
  for (const MessageArg& arg : args) {
    if (IsText(arg)) bytes += arg.text().size();
  }
  return bytes;
}

std::vector<MessageArg> WithoutTexts(MessageArgs args) {
  std::vector<MessageArg> others(args.begin(), args.end());
  for (MessageArg& arg : others) {
    if (IsText(arg)) arg = std::string_view();
  }
  return others;
}

// What the texts give up when none may be longer than `longest`.
size_t Saving(MessageArgs args, size_t longest) {
  size_t saving = 0;
  for (const MessageArg& arg : args) {
    if (IsText(arg) && arg.text().size() > longest) saving += arg.text().size() - longest;
  }
  return saving;
}

// The largest limit that saves at least `excess`, or the smallest limit there is.
size_t LimitFor(MessageArgs args, size_t excess) {
  size_t low = kShortestFittedText;
  size_t high = 0;
  for (const MessageArg& arg : args) {
    if (IsText(arg)) high = std::max(high, arg.text().size());
  }
  if (high <= low || Saving(args, low) < excess) return low;
  while (low < high) {  // Saving(low) is enough; Saving(high + 1) is not
    const size_t middle = low + (high - low + 1) / 2;
    if (Saving(args, middle) >= excess) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// A third of the room for the beginning, the rest for the end.
std::string Shortened(std::string_view text, size_t longest) {
  const UTCollation& chars = OSCollation;
  const size_t room = longest - kEllipsis.size();
  const size_t head = chars.WholeCharsWithin(text, room / 3);
  size_t tail = head;
  while (tail < text.size() && text.size() - tail > room - room / 3) {
    tail += chars.CharLength(text.substr(tail));
  }
  return std::string(text.substr(0, head)).append(kEllipsis).append(text.substr(tail));
}

}  // namespace

FittedArgs::FittedArgs(MessageArgs args, size_t room,
                       const std::function<size_t(MessageArgs)>& length)
    : args_(args.begin(), args.end()) {
  const size_t whole = length(args_);
  if (whole <= room) return;
  // Once converted, a byte of the texts may take more or fewer bytes of the message.
  const size_t words = length(WithoutTexts(args));
  const size_t texts = TextBytes(args);
  if (whole <= words || texts == 0) return;
  const auto text_bytes = [&](size_t message_bytes) {
    return (message_bytes * texts + (whole - words) - 1) / (whole - words);
  };

  size_t excess = text_bytes(whole - room);
  size_t limit = SIZE_MAX;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const size_t next = LimitFor(args, excess);
    if (next >= limit) return;  // shortening can do no more
    limit = next;
    ShortenTo(args, limit);
    const size_t now = length(args_);
    if (now <= room) return;
    excess += text_bytes(now - room);
  }
}

void FittedArgs::ShortenTo(MessageArgs original, size_t longest) {
  texts_.clear();
  for (size_t i = 0; i < original.size(); ++i) {
    args_[i] = original[i];
    if (!IsText(original[i]) || original[i].text().size() <= longest) continue;
    args_[i] = std::string_view(texts_.emplace_back(Shortened(original[i].text(), longest)));
  }
}

}  // namespace admintool
