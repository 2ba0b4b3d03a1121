/*
 * Builds a statement's text and the list of host variables it mentions. An INTO list is taken out
 * of the text and its variables marked as output; an indicator is stored with its variable instead
 * of being written. The Add calls share previous_ and in_into_list_, so they must come in source
 * order.
 */
#include "esqlprep/scanner/statement_text.h"

#include "esqlprep/scanner/keywords.h"

namespace admintool::esqlprep {

void StatementText::Clear() {
  text_.clear();
  mentions_.clear();
  token_start_ = 0;
  first_token_ = 0;
  previous_ = Previous::kOther;
  in_into_list_ = false;
}

void StatementText::AddBlank(std::string_view blank) {
  if (!text_.empty() && !in_into_list_) text_ += blank;
}

void StatementText::AddToken(int token, std::string_view text) {
  if (first_token_ == 0) first_token_ = token;

  // An INTO in the text of a definition belongs to what is being defined.
  const bool in_create_alter =
      first_token_ == Keyword("create") || first_token_ == Keyword("alter");
  const bool indicator_word = token == Keyword("indicator") && previous_ == Previous::kVariable;
  const bool into = token == Keyword("into") && !in_create_alter;
  previous_ = indicator_word ? Previous::kIndicatorWord : into ? Previous::kInto : Previous::kOther;

  // A comma or INDICATOR keeps the list open; any other token ends it and is written again.
  in_into_list_ = in_into_list_ && (token == ',' || indicator_word);
  token_start_ = text_.size();
  if (!in_into_list_) text_ += text;
}

void StatementText::AddHostVariable(std::string_view name, int line) {
  // Only now is it clear that the word was not plain text, as in "insert into t", so it is cut off
  // again. "select a into :x from t" becomes "select a from t".
  if (previous_ == Previous::kInto || previous_ == Previous::kIndicatorWord) {
    text_.resize(token_start_);
  }
  token_start_ = text_.size();

  if (previous_ == Previous::kVariable || previous_ == Previous::kIndicatorWord) {
    // kVariable is set only after a mention is added, so there is a last one. ":a:b" gives one
    // mention, a with indicator b.
    mentions_.back().indicator = name;
    previous_ = Previous::kOther;
    return;
  }
  in_into_list_ = in_into_list_ || previous_ == Previous::kInto;
  mentions_.push_back({.name = name, .is_output = in_into_list_, .line = line});
  previous_ = Previous::kVariable;
  if (!in_into_list_) (text_ += ':') += name;
}

void StatementText::RestartAtLastToken() {
  text_.erase(0, token_start_);
  token_start_ = 0;
  mentions_.clear();
  // Must go with the clearing of mentions_, or an indicator could be stored in an empty list.
  previous_ = Previous::kOther;
}

}  // namespace admintool::esqlprep
