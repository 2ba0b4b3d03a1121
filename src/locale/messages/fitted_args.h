// Makes a message fit a bounded buffer by shortening the texts inserted into it, such as names and
// paths, so that the message's own words, which say what went wrong, survive. Only what shortening
// cannot save is left for the buffer to cut.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "locale/messages/argument.h"

namespace admintool {

// Longer texts give up their middle first, down to kShortestFittedText bytes each: they keep their
// beginning and their end (where a path has its file name), "..." between them, and whole
// characters as OSCollation steps them, as paths are stepped. Numbers and short texts stay as they
// are.
inline constexpr size_t kShortestFittedText = 24;

class FittedArgs {
 public:
  // `length` gives the length of the whole message with the arguments it is given, and `room` the
  // length that it may have.
  FittedArgs(MessageArgs args, size_t room, const std::function<size_t(MessageArgs)>& length);
  FittedArgs(const FittedArgs&) = delete;
  FittedArgs& operator=(const FittedArgs&) = delete;

  // Valid while this object and the texts of the original arguments live.
  MessageArgs args() const { return args_; }
  bool shortened() const { return !texts_.empty(); }

 private:
  void ShortenTo(MessageArgs original, size_t longest);

  std::vector<MessageArg> args_;
  std::deque<std::string> texts_;  // the shortened texts, which args_ refers to
};

}  // namespace admintool
