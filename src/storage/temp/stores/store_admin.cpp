/*
 * Creates, finds and destroys the stores of one administrator and passes the pages of finished
 * long values to a new owner. Ordinary stores are keyed by pointer and long values by page
 * address, so destroying one tries the first roster and then the second. A long value is opened by
 * createBlob, filled by its caller and detached by takeBlob; its pages are then read with
 * ReplayTakenBlob and given back with ReleaseTakenBlob. An init must come first, as it sets the
 * environment and file manager the rest relies on.
 */
#include "storage/temp/stores/store_admin.h"

#include <array>
#include <cstring>
#include <utility>

#include "storage/temp/stores/store_page.h"

namespace admintool {

VAdmin::~VAdmin() { FinishQueue(); }

void VAdmin::init(const VEnvironment& env, const StoreOptions& options, uint32_t cache_mem,
                  std::string_view tempfileprefix) {
  _env = env;
  _vfile_man.init(&_env, cache_mem, tempfileprefix, nullptr);
  Start(options);
}

void VAdmin::init(const VEnvironment& env, const StoreOptions& options, VDataCacheBase& cache) {
  _env = env;
  _vfile_man.init(&_env, 0, {}, &cache);
  Start(options);
}

void VAdmin::fini() {
  FinishQueue();
  _blob_roster.clear();
  // Both rosters are emptied before the manager finishes, because the stores' page files work on
  // it.
  stores_.clear();
  _vfile_man.fini();
}

VStore* VAdmin::create(a_tc_page_type type) {
  return _env.Allocating([&] {
    auto store = std::make_unique<VStore>(*this, type);
    VStore* created = store.get();
    stores_.emplace(created, std::move(store));
    return created;
  });
}

void VAdmin::destroy(VStore* store) {
  if (store == nullptr) return;
  // Read before the release and the erase, since the address is the key needed for the second
  // roster.
  const page_num address = store->_vfile.getStoreAddress();
  if (!_vfile_man.cache().HasFailed()) store->_vfile.release();
  if (stores_.erase(store) == 0) _blob_roster.erase(address);
}

VStore* VAdmin::createBlob(uint32_t length, signed char data_type) {
  VStore* blob = _env.Allocating([&] {
    auto store = std::make_unique<VStore>(*this, TC_BLOB_PAGE);
    const page_num address = store->_vfile.getStoreAddress();
    return _blob_roster.emplace(address, std::move(store)).first->second.get();
  });
  // The type is sign-extended: length 1000 with type -4 is stored as 1000 and 0xFFFFFFFC.
  const std::array<uint32_t, 2> header = {length, static_cast<uint32_t>(int32_t{data_type})};
  blob->opInit(OP_INIT, 0);
  blob->write(header.data(), sizeof header);
  // Opens the second entry, so that the caller's bytes land behind the header and not in it.
  blob->opInit(OP_INIT, 0);
  return blob;
}

VStore* VAdmin::getBlob(page_num address) const {
  const auto found = _blob_roster.find(address);
  return found != _blob_roster.end() ? found->second.get() : nullptr;
}

// createBlob made two entries: the header, and the value, which goes on from page to page.
bool VAdmin::takeBlob(page_num address, const VFileManager& manager, a_taken_blob& taken) {
  if (&manager != &_vfile_man) return false;
  const auto found = _blob_roster.find(address);
  if (found == _blob_roster.end()) return false;
  VFile& file = found->second->_vfile;
  TempPage first;
  file.copyPage(0, first);
  const StorePage page(first);
  constexpr size_t kHeaderSize = 2 * sizeof(uint32_t);
  const size_t written = found->second->getLineLength();
  if (page.count() < 2 || page.piece(1).size() != kHeaderSize || written < kHeaderSize)
    return false;
  uint32_t length = 0;
  std::memcpy(&length, page.piece(1).data(), sizeof length);
  // A value is handed over only when complete: with a length of 1000, `written` must be 1008.
  if (length != written - kHeaderSize) return false;

  taken = {.pages = file.numPages(), .length = length};
  taken.list = file.detach();
  _blob_roster.erase(found);
  return true;
}

bool ReplayTakenBlob(VFileManager& manager, const a_taken_blob& blob,
                     FunctionRef<bool(ByteView)> visit) {
  TempPage copy;
  bool first = true;
  return PageList::Walk(manager, blob.list, blob.pages, [&](page_num number) {
    manager.cache().ReadPage(copy.data(), number, TC_BLOB_PAGE);
    const StorePage page(copy);
    // Slot 1 of the first page is the header and is skipped; later pages start at slot 1.
    for (uint32_t slot = std::exchange(first, false) ? 2 : 1; slot <= page.count(); ++slot) {
      if (!visit(AsBytes(page.piece(slot)))) return false;
    }
    return true;
  });
}

void ReleaseTakenBlob(VFileManager& manager, const a_taken_blob& blob) {
  PageList::ReleaseDetached(manager, blob.list, blob.pages);
}

void VAdmin::DestroyBlobs() {
  while (!_blob_roster.empty()) destroy(_blob_roster.begin()->second.get());
}

void VAdmin::Start(const StoreOptions& options) {
  options_ = options;
  if (!options_.custom_output._co_init(_env._msg_rtn, &_stableq_info)) {
    _env.Fatal(StoreFailure::kOperation);
  }
}

void VAdmin::FinishQueue() {
  if (_stableq_info == nullptr) return;
  // Clearing the pointer makes a second call, as from the destructor after `fini`, do nothing.
  options_.custom_output._co_fini(std::exchange(_stableq_info, nullptr));
}

}  // namespace admintool
