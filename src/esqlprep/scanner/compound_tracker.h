#pragma once

#include <string_view>

namespace admintool::esqlprep {

// Follows BEGIN and END through the tokens of one statement, to tell which ";" ends it. It needs no
// help from the grammar, so it also finds the end of a body that has a mistake in it.
class CompoundTracker {
 public:
  // Takes each token in turn, a ";" included.
  void Note(int token, std::string_view text);

  // These answer for the ";" that was noted last.
  bool in_compound() const { return compound_nest_ > 0; }
  bool opens_declaration_section() const { return opens_section_; }

 private:
  void pa_begin_compound();
  void pa_end_compound();
  // A BEGIN or an END shows what it is only by the token that follows it.
  void SettleBegin(int next, std::string_view text);
  void SettleEnd(int next);

  int compound_nest_ = 0;
  int open_cases_ = 0;  // since the last ";", so they may be expressions, which a bare END closes
  int previous_ = 0;
  int count_ = 0;
  bool opens_section_ = true;  // until a token shows otherwise
};

}  // namespace admintool::esqlprep
