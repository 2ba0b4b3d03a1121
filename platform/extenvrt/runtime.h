#pragma once

#include <extenvrt.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extenvrt/arguments.h"
#include "extenvrt/channel.h"

// The state behind a handle. The interpreter may jump out of a call with longjmp, so whatever a
// call owns lives here and not on the stack.
struct an_ee_runtime {
 public:
  explicit an_ee_runtime(const a_language_loader& loader) : loader_(loader) {}

  struct SignatureForm {
    std::map<int, std::string> letters;
    int return_separator = 0;
    int argument_separator = 0;
  };
  SignatureForm& signature_form() { return signature_form_; }

  bool Connect(const char* server, const char* database, const char* user, const char* password);
  bool Serve();
  void StopAfterCall() { final_status_ = 0; }
  void AnnounceExit();
  int final_status() const { return final_status_.value_or(-1); }
  uint64_t connection() const { return connection_; }

  bool Send(extenvrt::Kind kind, std::string_view text) { return channel_.Send(kind, text); }
  // Sends a request and returns the fields of the answer, if the server accepts.
  std::optional<std::vector<extenvrt::Field>> Ask(extenvrt::Kind kind,
                                                  std::span<const extenvrt::FieldView> fields);

  bool BindArguments(size_t count, std::span<const int> types);
  SQLDA* descriptor() { return call_.bound ? call_.bound->descriptor() : nullptr; }
  bool KeepOutput();
  void SetError(const char* text) { call_.error = text; }

 private:
  struct Call {
    std::string signature;
    std::vector<extenvrt::Field> values;
    std::unique_ptr<extenvrt::Arguments> bound;
    std::vector<extenvrt::Field> output;
    extenvrt::Field error;
  };

  bool AwaitCall();
  bool AnswerCall(int result);

  a_language_loader loader_;
  SignatureForm signature_form_;
  extenvrt::Channel channel_;
  uint64_t connection_ = 0;
  Call call_;
  std::optional<int> final_status_;  // set once the main loop is to end in good order
};
