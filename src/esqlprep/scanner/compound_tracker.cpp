/*
 * Counts open compound statements from pairs of neighbouring tokens. Note first settles a BEGIN or
 * END left by the call before, then records the new token. CASE is counted apart, so that the END
 * of an expression does not close a BEGIN.
 */
#include "esqlprep/scanner/compound_tracker.h"

#include <algorithm>
#include <iterator>

#include "base/text/ascii.h"
#include "esqlprep/scanner/keywords.h"
#include "esqlprep/scanner/tokens.h"

namespace admintool::esqlprep {

void CompoundTracker::Note(int token, std::string_view text) {
  static constexpr int kSectionStart[] = {Keyword("begin"), Keyword("declare"), Keyword("section"),
                                          ';'};
  opens_section_ =
      opens_section_ && count_ < std::ssize(kSectionStart) && token == kSectionStart[count_++];

  if (previous_ == Keyword("begin")) SettleBegin(token, text);
  if (previous_ == Keyword("end")) SettleEnd(token);

  // Behind a "." every word is a name.
  previous_ = previous_ == '.' && token != ';' ? token::kIdentifier : token;
  // Read from previous_, not token, so that a column named x.case opens nothing.
  if (previous_ == Keyword("case")) ++open_cases_;
  if (token == token::kEndCase) open_cases_ = std::max(open_cases_ - 1, 0);
  if (token == ';') open_cases_ = 0;
  // The DECLARE behind BEGIN has opened a compound by now, which would keep this ";" from ending
  // the statement.
  if (token == ';' && opens_section_) compound_nest_ = 0;
}

void CompoundTracker::pa_begin_compound() {
  ++compound_nest_;
  open_cases_ = 0;
}

void CompoundTracker::pa_end_compound() { compound_nest_ = std::max(compound_nest_ - 1, 0); }

void CompoundTracker::SettleBegin(int next, std::string_view text) {
  const bool begins_transaction = next == Keyword("transaction") || next == Keyword("snapshot") ||
                                  next == Keyword("work") || EqualsIgnoreCase(text, "tran") ||
                                  (next == ';' && !in_compound());
  if (!begins_transaction) pa_begin_compound();
}

void CompoundTracker::SettleEnd(int next) {
  if (next == Keyword("if")) return;
  if (open_cases_ > 0) {
    // In "begin x = case when a then b end; end;" the first END takes open_cases_ from 1 to 0, and
    // the second closes the BEGIN.
    --open_cases_;
  } else if (next != Keyword("loop") && next != Keyword("for")) {
    pa_end_compound();
  }
}

}  // namespace admintool::esqlprep
