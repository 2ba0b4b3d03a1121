// The administrator of one user's stores: it owns them, their page-file manager and the long
// values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "storage/temp/page_files/page_file.h"
#include "storage/temp/stores/custom_output.h"
#include "storage/temp/stores/store.h"

namespace admintool {

// The pages of a long value that its store handed over (VAdmin::takeBlob): the first page of
// their list, how many there are and the bytes of the value. Whoever took them gives them back.
struct a_taken_blob {
  page_num list = 0;
  uint32_t pages = 0;
  uint32_t length = 0;
};

// The bytes of a taken value in order, as the pieces of its pages, while `visit` says true. False
// if it said false.
bool ReplayTakenBlob(VFileManager& manager, const a_taken_blob& blob,
                     FunctionRef<bool(ByteView)> visit);
void ReleaseTakenBlob(VFileManager& manager, const a_taken_blob& blob);

// What every store of an administrator starts with.
struct StoreOptions {
  bool exclude_trigger = false;
  bool reciprocal = false;
  CustomOutput custom_output = {};
};

// Destruction releases whatever is left, with or without `fini`, and never calls the fatal routine.
class VAdmin {
 public:
  VAdmin() = default;
  VAdmin(const VAdmin&) = delete;
  VAdmin& operator=(const VAdmin&) = delete;
  ~VAdmin();

  // With a fixed cache of its own of `cache_mem` bytes; 0 gives the default size.
  void init(const VEnvironment& env, const StoreOptions& options, uint32_t cache_mem = 0,
            std::string_view tempfileprefix = {});

  // With the caller's cache, which must outlive the administrator.
  void init(const VEnvironment& env, const StoreOptions& options, VDataCacheBase& cache);

  // Destroys the stores that are left and finishes the manager. Other page files must have gone.
  void fini();

  VStore* create(a_tc_page_type type);
  void destroy(VStore* store);

  // A store that is ready for the bytes of a long value. Its address is what storeToAddress gives.
  VStore* createBlob(uint32_t length, signed char data_type);

  // Null when there is none.
  VStore* getBlob(page_num address) const;

  // Hands the pages of the long value with that address over to an owner of pages of the same
  // manager, without reading or copying them; the value is then no longer here. False, with
  // nothing changed, when there is no such value or `manager` is another.
  bool takeBlob(page_num address, const VFileManager& manager, a_taken_blob& taken);
  void destroyAllBlobs() {
    if (!_blob_roster.empty()) DestroyBlobs();
  }

  VFileManager& fileManager() { return _vfile_man; }
  const VEnvironment& env() const { return _env; }
  const StoreOptions& options() const { return options_; }
  // Stores created from now on exclude trigger operations, or not.
  void SetExcludeTrigger(bool exclude) { options_.exclude_trigger = exclude; }

 private:
  void Start(const StoreOptions& options);
  void FinishQueue();
  void DestroyBlobs();

  VEnvironment _env;
  StoreOptions options_;
  a_stableq_info* _stableq_info = nullptr;
  VFileManager _vfile_man;
  std::unordered_map<const VStore*, std::unique_ptr<VStore>> stores_;
  std::map<page_num, std::unique_ptr<VStore>> _blob_roster;
};

}  // namespace admintool
