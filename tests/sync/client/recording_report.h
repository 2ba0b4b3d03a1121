// An option report that keeps, for each message, its severity, number and finished text.
#pragma once

#include <string>
#include <vector>

#include "locale/messages/output.h"
#include "support/message_recorder.h"
#include "sync/report/option_report.h"

namespace admintool::sync::test {

// Formats each reported message through VMessageByID into a scratch recorder and keeps its first
// text with the severity and number in a list. Tests compare the entries with the defaulted
// equality, and the stream operator makes a mismatch readable.
struct Issued {
  Severity severity;
  uint16_t number;
  std::string text;
  bool operator==(const Issued&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Issued& issued) {
  return out << static_cast<int>(issued.severity) << ' ' << issued.number << " \"" << issued.text
             << '"';
}

class RecordingReport final : public OptionReport {
 public:
  void Issue(Severity severity, SyncMessage message, MessageArgs args) override {
    // Without clearing, front() would return the text of an earlier message.
    recorder_.Clear();
    VMessageByID(recorder_.callback(), message.text, args);
    const auto texts = recorder_.messages();
    // If the callback delivered nothing, the entry is kept with an empty text.
    issued_.push_back({severity, message.number, texts.empty() ? "" : texts.front()});
  }
  const std::vector<Issued>& issued() const { return issued_; }
  void Clear() { issued_.clear(); }
  std::vector<uint16_t> numbers() const {
    std::vector<uint16_t> numbers;
    for (const Issued& issued : issued_) numbers.push_back(issued.number);
    return numbers;
  }

 private:
  admintool::test::MessageRecorder recorder_;
  std::vector<Issued> issued_;
};

}  // namespace admintool::sync::test
