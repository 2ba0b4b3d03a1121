/*
 * Hands out the regions of the index and keeps its lock table, all under one mutex. Each Holder
 * has its own connection's bits, while sharers_ counts the sharers of each lock and exclusive_
 * joins the exclusive bits, so both sides must change together.
 */
#include "dbserver/store/vfs/shared_index.h"

#include "base/bytes.h"

namespace dbserver {
namespace {

bool Has(unsigned locks, unsigned number) { return (locks >> number & 1) != 0; }

}  // namespace

void* SharedIndex::Region(size_t number, size_t size, bool add) {
  const std::lock_guard lock(mutex_);
  while (add && regions_.size() <= number) regions_.emplace_back(size);
  // Growing regions_ moves the inner vectors but not their bytes, so pointers given out earlier
  // stay good.
  return number < regions_.size() ? regions_[number].data() : nullptr;
}

uint32_t SharedIndex::ValidFrames() {
  constexpr size_t kCountOffset = 16;  // in the index's header, which SQLite documents
  const std::lock_guard lock(mutex_);
  return regions_.empty() ? 0 : admintool::LoadLittle<uint32_t>(&regions_.front()[kCountOffset]);
}

bool SharedIndex::Lock(Holder& holder, unsigned locks, bool exclusive) {
  const std::lock_guard lock(mutex_);
  if ((exclusive_ & ~holder.exclusive & locks) != 0) return false;
  if (!exclusive) {
    for (unsigned i = 0; i < kLockCount; ++i) sharers_[i] += Has(locks & ~holder.shared, i);
    holder.shared |= locks;
    return true;
  }
  for (unsigned i = 0; i < kLockCount; ++i) {
    // A holder's own share is no obstacle. Nothing is changed until every lock asked for has
    // passed.
    if (Has(locks, i) && sharers_[i] > unsigned{Has(holder.shared, i)}) return false;
  }
  exclusive_ |= locks;
  holder.exclusive |= locks;
  return true;
}

void SharedIndex::Unlock(Holder& holder, unsigned locks) {
  const std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < kLockCount; ++i) sharers_[i] -= Has(locks & holder.shared, i);
  exclusive_ &= ~(locks & holder.exclusive);
  holder.shared &= ~locks;
  holder.exclusive &= ~locks;
}

}  // namespace dbserver
