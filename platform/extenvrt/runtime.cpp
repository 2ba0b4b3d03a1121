/*
 * Holds the conversation of one process with the server: it logs in, then takes calls and answers
 * them one at a time until final_status_ is set or something fails. While the loader executes a
 * call, the exported functions come back into this object, and call_ gathers the bound arguments,
 * the output and the error. AnswerCall sends these and empties call_ for the next call.
 */
#include "extenvrt/runtime.h"

#include <iterator>
#include <new>

using namespace extenvrt;

bool an_ee_runtime::Connect(const char* server, const char* database, const char* user,
                            const char* password) {
  std::vector<std::string> form = {std::to_string(signature_form_.return_separator),
                                   std::to_string(signature_form_.argument_separator)};
  for (const auto& [type, letter] : signature_form_.letters) {
    form.push_back(std::to_string(type) + '=' + letter);
  }
  std::vector<FieldView> login = {database, user, password};
  login.insert(login.end(), form.begin(), form.end());

  if (!channel_.Connect(server)) return false;
  const auto answer = Ask(Kind::kLogin, login);
  // A missing or unreadable number leaves the connection at 0 but does not fail the login.
  if (answer && !answer->empty()) connection_ = ParseNumber<uint64_t>(answer->front()).value_or(0);
  return answer.has_value();
}

bool an_ee_runtime::Serve() {
  void* const loader = loader_.create_loader(this);
  if (loader == nullptr) return false;
  bool healthy = true;
  try {
    // The status is tested before AwaitCall, so after StopAfterCall the loop ends without waiting
    // for another frame.
    while (healthy && !final_status_ && AwaitCall()) {
      healthy = AnswerCall(loader_.execute(loader, call_.signature.c_str()));
    }
  } catch (const std::bad_alloc&) {
    healthy = false;
  }
  // free_loader stands first so that it runs even after a failure. Flush then delivers the last
  // answer, which Send may only have queued.
  healthy = loader_.free_loader(loader) == 0 && healthy && channel_.Flush();
  // Drops a status set earlier, so that ee_fini returns -1 after a bad end.
  if (!healthy) final_status_.reset();
  return final_status_.has_value();
}

// False for a stop, which sets the final status, and for anything unexpected, which does not.
bool an_ee_runtime::AwaitCall() {
  std::optional<Frame> frame = channel_.Receive();
  if (!frame || frame->fields.empty() || !frame->fields.front()) return false;
  if (frame->kind == Kind::kStop) final_status_ = ParseNumber<int>(frame->fields.front());
  if (frame->kind != Kind::kCall) return false;

  call_.signature = *frame->fields.front();
  call_.values.assign(std::make_move_iterator(frame->fields.begin() + 1),
                      std::make_move_iterator(frame->fields.end()));
  return true;
}

bool an_ee_runtime::AnswerCall(int result) {
  std::vector<FieldView> answer = {result == 0 ? "0" : "-1", call_.error};
  answer.insert(answer.end(), call_.output.begin(), call_.output.end());
  const bool sent = channel_.Send(Kind::kResult, answer);
  // Only now, because `answer` views the texts in call_ until Send has copied them. This also
  // destroys the descriptor given out during the call.
  call_ = {};
  return sent;
}

void an_ee_runtime::AnnounceExit() {
  if (channel_.Send(Kind::kExit, call_.error)) channel_.Flush();
}

std::optional<std::vector<Field>> an_ee_runtime::Ask(Kind kind, std::span<const FieldView> fields) {
  if (!channel_.Send(kind, fields)) return std::nullopt;
  std::optional<Frame> answer = channel_.Receive();
  // A refusal gives nothing but leaves the channel open, so the call can go on.
  if (!answer || answer->kind != Kind::kAccepted) return std::nullopt;
  return std::move(answer->fields);
}

bool an_ee_runtime::BindArguments(size_t count, std::span<const int> types) {
  if (count > call_.values.size()) return false;
  // `types` may be longer than `count`; the extra variable for a return value then starts as NULL.
  // The new arguments replace the old, whose descriptor ends here.
  call_.bound = Arguments::Create(std::span(call_.values).first(count), types);
  return call_.bound != nullptr;
}

bool an_ee_runtime::KeepOutput() {
  // Values makes copies, so later changes to the variables count only if this is called again.
  if (call_.bound) call_.output = call_.bound->Values();
  return call_.bound != nullptr;
}
