/*
 * Creates or maps the memory through which two processes exchange frames, and finds each side's
 * lane and room in it. One process calls Create and passes the descriptor on; the other calls Map
 * with it. Both then see the same Layout, each at its own address, until their SharedArea is
 * destroyed.
 */
#include "dbwire/shared_area.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <new>

namespace dbwire {
namespace {

struct Layout {
  Lane lanes[2];
  alignas(4096) uint8_t rooms[2][kRoomSize];
};

// The layout is shared with another process, perhaps of another build.
static_assert(sizeof(Lane) == 128 && offsetof(Lane, length) == 24 &&
              offsetof(Lane, reader_sleeps) == 64);
static_assert(offsetof(Layout, rooms) == 4096 && sizeof(Layout) == 4096 + 2 * kRoomSize);

// A file that cannot shrink keeps the whole mapping backed; touching a page past the file's end
// would raise SIGBUS.
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

void* MapLayout(int descriptor) {
  void* memory = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

std::unique_ptr<SharedArea> SharedArea::Create(admintool::UniqueFd& descriptor) {
  admintool::UniqueFd made(memfd_create("frames", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // The size must be set first, as the seals forbid changing it.
  if (!made || ftruncate(made.get(), sizeof(Layout)) != 0 ||
      fcntl(made.get(), F_ADD_SEALS, kSeals) != 0) {
    return nullptr;
  }
  void* memory = MapLayout(made.get());
  if (memory == nullptr) return nullptr;
  new (memory) Layout();
  // Handed out only on success; the mapping stays valid even after the descriptor is closed.
  descriptor = std::move(made);
  return std::unique_ptr<SharedArea>(new SharedArea(memory));
}

std::unique_ptr<SharedArea> SharedArea::Map(int descriptor) {
  struct stat status {};
  const int seals = fcntl(descriptor, F_GET_SEALS);
  // The seals are checked before the size, which cannot change once they are in place.
  if (seals < 0 || (static_cast<unsigned>(seals) & kSeals) != kSeals ||
      fstat(descriptor, &status) != 0 || status.st_size != static_cast<off_t>(sizeof(Layout))) {
    return nullptr;
  }
  void* memory = MapLayout(descriptor);
  return memory == nullptr ? nullptr : std::unique_ptr<SharedArea>(new SharedArea(memory));
}

SharedArea::~SharedArea() { munmap(memory_, sizeof(Layout)); }

Lane& SharedArea::lane(Side side) const {
  return static_cast<Layout*>(memory_)->lanes[static_cast<size_t>(side)];
}

uint8_t* SharedArea::room(Side side) const {
  return static_cast<Layout*>(memory_)->rooms[static_cast<size_t>(side)];
}

}  // namespace dbwire
