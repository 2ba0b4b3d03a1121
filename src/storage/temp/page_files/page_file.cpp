#include "storage/temp/page_files/page_file.h"

#include <algorithm>

#include "locale/messages/output.h"
#include "messages/temp_store.h"
#include "storage/temp/caches/fixed_cache.h"

namespace admintool {

void VFileManager::init(const VEnvironment* env, uint32_t cache_mem,
                        std::string_view tempfileprefix, VDataCacheBase* cache) {
  _env = env;
  _vdebug = {};
  _cache = cache;
  if (cache != nullptr) return;

  const uint32_t size = cache_mem == 0 ? kDefaultCacheSize : std::max(cache_mem, kMinimumCacheSize);
  auto fixed =
      env->Allocating([&] { return std::make_unique<VDataStdCache>(env, size, tempfileprefix); });
  if (!fixed->IsReady()) env->Fatal(StoreFailure::kOperation);
  own_cache_ = std::move(fixed);
  _cache = own_cache_.get();
}

void VFileManager::fini() {
  if (_cache == nullptr) return;
  _cache = nullptr;
  own_cache_.reset();
  if (!_env->_debug_mode) return;

  const UTLangStringBase& strings = _env->strings();
  MessageByID(strings, _env->_log_rtn, msg::kTempPagesAllocated, _vdebug.lifetime_allocated);
  MessageByID(strings, _env->_log_rtn, msg::kTempPagesFreed, _vdebug.lifetime_freed);
  MessageByID(strings, _env->_log_rtn, msg::kTempPagesHeld, _vdebug.page_count);
  MessageByID(strings, _env->_log_rtn, msg::kTempPagesPeak, _vdebug.biggest_count);
  if (_vdebug.lifetime_allocated != _vdebug.lifetime_freed) {
    MessageByID(strings, _env->_error_rtn, msg::kTempPagesLeaked);
  }
}

std::unique_ptr<VFile> VFileManager::create(a_tc_page_type type) {
  return _env->Allocating([&] { return std::make_unique<VFile>(*this, type); });
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): the counterpart of create
void VFileManager::destroy(std::unique_ptr<VFile> file) {
  if (file) file->release();
}

page_num VFileManager::allocPage() {
  const page_num page = _cache->NewPage();
  ++_vdebug.lifetime_allocated;
  _vdebug.biggest_count = std::max(_vdebug.biggest_count, ++_vdebug.page_count);
  return page;
}

void VFileManager::freePage(page_num page) {
  _cache->FreePage(page);
  ++_vdebug.lifetime_freed;
  --_vdebug.page_count;
}

VFile::VFile(VFileManager& manager, a_tc_page_type type)
    : _manager(manager), _page_type(type), _alloc_list(manager) {
  newPage();
}

// A failure here has been reported, and costs only page numbers.
VFile::~VFile() {
  if (getStoreAddress() != 0 && !_manager.cache().HasFailed()) spawn([this] { release(); });
}

void VFile::writePage() {
  _manager.cache().WritePage(_data_page.data(), _curr_page, _page_type, true);
  changed_ = false;
}

void VFile::newPage() {
  if (changed_) writePage();
  _curr_page = _manager.allocPage();
  _curr_index = numPages();
  _alloc_list.Append(_curr_page);
  changed_ = true;
}

bool VFile::readFromIndex(uint32_t index) {
  if (index >= numPages()) return false;
  if (index == _curr_index) return true;
  if (changed_) writePage();
  Load(index);
  return true;
}

void VFile::readLastPage() { readFromIndex(numPages() - 1); }

bool VFile::copyPage(uint32_t index, TempPage& copy) {
  if (index >= numPages()) return false;
  if (index == _curr_index) {
    copy = _data_page;
  } else {
    _manager.cache().ReadPage(copy.data(), _alloc_list.At(index), _page_type);
  }
  return true;
}

const TempPage& VFile::View(uint32_t index) {
  if (index == _curr_index) return _data_page;
  return _manager.cache().LendPage(_alloc_list.At(index), _page_type);
}

void VFile::rollbackPage() {
  if (numPages() == 1) _manager.env().Fatal(StoreFailure::kOperation);
  if (changed_ && !atLastPage()) writePage();
  _manager.freePage(_alloc_list.RemoveLast());
  Load(numPages() - 1);
}

// The first page is kept, and with it the store address.
void VFile::reset() {
  while (numPages() > 1) _manager.freePage(_alloc_list.RemoveLast());
  _curr_page = _alloc_list.At(0);
  _curr_index = 0;
  changed_ = true;
}

void VFile::release() { _alloc_list.Release(); }

page_num VFile::detach() {
  if (changed_) writePage();
  return _alloc_list.Detach();
}

void VFile::Load(uint32_t index) {
  _curr_page = _alloc_list.At(index);
  _curr_index = index;
  changed_ = false;
  _manager.cache().ReadPage(_data_page.data(), _curr_page, _page_type);
}

}  // namespace admintool
