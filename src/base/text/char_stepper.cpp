#include "base/text/char_stepper.h"

#include <atomic>

namespace admintool {
namespace {

class SingleByte final : public CharStepper {
 public:
  unsigned nbytes_following(unsigned char /*lead*/) const override { return 0; }
};

constexpr SingleByte kSingleByte;
constinit std::atomic<const CharStepper*> os_stepper{&kSingleByte};

}  // namespace

const CharStepper& SingleByteStepper() { return kSingleByte; }

const CharStepper& OsCharStepper() { return *os_stepper.load(std::memory_order_acquire); }

void SetOsCharStepper(const CharStepper* stepper) {
  os_stepper.store(stepper != nullptr ? stepper : &kSingleByte, std::memory_order_release);
}

}  // namespace admintool
