#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace admintool::esqlprep {

// One place where a statement names a host variable.
struct HostVariableMention {
  std::string_view name;
  std::string_view indicator;  // empty if there is none
  bool is_output;              // it stands in an INTO list
  int line;
};

// The text that the server will get, and the host variables in it. Both are taken from the tokens
// alone, so they are complete also when the grammar does not understand the statement.
//
// The text has every token but an indicator variable (with the word INDICATOR), and an INTO with
// its list of host variables: the descriptors carry those.
class StatementText {
 public:
  void Clear();

  // Folded white space, which is dropped at the start of the text.
  void AddBlank(std::string_view blank);
  void AddToken(int token, std::string_view text);
  // `name`, without the colon, must stay valid as long as the mention.
  void AddHostVariable(std::string_view name, int line);

  // Forgets all that came before the last token, which is no host variable.
  void RestartAtLastToken();

  std::string_view text() const { return text_; }
  std::string_view text_before_last_token() const { return text().substr(0, token_start_); }
  std::span<const HostVariableMention> mentions() const { return mentions_; }

  // The number of the first token; 0 if there is none yet.
  int first_token() const { return first_token_; }

 private:
  enum class Previous { kOther, kVariable, kIndicatorWord, kInto };

  std::string text_;
  std::vector<HostVariableMention> mentions_;
  size_t token_start_ = 0;
  int first_token_ = 0;
  Previous previous_ = Previous::kOther;
  bool in_into_list_ = false;
};

}  // namespace admintool::esqlprep
