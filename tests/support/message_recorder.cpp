#include "support/message_recorder.h"

#include <array>
#include <mutex>
#include <stdexcept>

namespace admintool::test {
namespace {

struct Slot {
  bool taken = false;
  short answer = 0;
  std::vector<std::string> messages;
};

std::mutex mutex;
std::array<Slot, 8> slots;

template <size_t kSlot>
short Record(const char* text) {
  const std::lock_guard lock(mutex);
  slots[kSlot].messages.emplace_back(text != nullptr ? text : "(null)");
  return slots[kSlot].answer;
}

constexpr std::array<MSG_CALLBACK, slots.size()> kCallbacks = {
    Record<0>, Record<1>, Record<2>, Record<3>, Record<4>, Record<5>, Record<6>, Record<7>};

}  // namespace

MessageRecorder::MessageRecorder(short answer) {
  const std::lock_guard lock(mutex);
  while (slots[slot_].taken) {
    if (++slot_ == slots.size()) throw std::logic_error("too many message recorders");
  }
  slots[slot_] = {.taken = true, .answer = answer};
}

MessageRecorder::~MessageRecorder() {
  const std::lock_guard lock(mutex);
  slots[slot_] = {};
}

MSG_CALLBACK MessageRecorder::callback() const { return kCallbacks[slot_]; }

std::vector<std::string> MessageRecorder::messages() const {
  const std::lock_guard lock(mutex);
  return slots[slot_].messages;
}

std::string MessageRecorder::text() const {
  std::string text;
  for (const std::string& message : messages()) text += message + '\n';
  return text;
}

void MessageRecorder::Clear() {
  const std::lock_guard lock(mutex);
  slots[slot_].messages.clear();
}

}  // namespace admintool::test
