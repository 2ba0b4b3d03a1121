// What applying a download, writing and reading download files and keeping a restartable download
// need of the engine that runs the synchronization. The engine implements DownloadOwner and holds
// one DownloadState; tests give recording implementations.
#pragma once

#include <sqldef.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "locale/datetime/date.h"
#include "sync/download/domain_mapper.h"
#include "sync/download/download_source.h"
#include "sync/download/rp_input_stream.h"
#include "sync/local/hooks/hooks.h"
#include "sync/local/table_order.h"
#include "sync/local/verbosity.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {

class SyncInfo;
class TVResponseReader;
struct SyssyncRow;

// The times and generation numbers of one download.
struct DnldFileInfo {
  a_timestamp last_dnld_time;
  a_timestamp next_last_dnld_time;  // becomes the subscriptions' last download time
  a_timestamp last_upld_time;
  uint32_t file_ver = 0;
  std::string publist;
  std::string user_extra;
  bool set_gen_num = false;
  uint32_t _pub_cnt = 0;
  std::vector<int32_t> _gen_num;  // per subscription of the upload, in upload order
};

// The open restartable download file and where its fields lie; -1 when unknown.
struct RestartableDnldFileInfo {
  int fhdl = -1;
  int64_t _fileLockOffset = -1;
  int64_t _dnldChunkOffset = -1;
  int64_t _hdrSizeOffset = -1;
};

// How a response that the conversation waits for is handled, as the restartable file stores it.
enum PendingHandler : uint8_t {
  kHandleNone = 0,
  kHandleCheckOffsets = 1,
  kHandleApplyUpload = 2,
  kHandleGenerateDownload = 3,
  kHandleDownloadFileInfo = 4,
  kHandleHello = 5,
  kHandleReconnectId = 6,
  kHandleStartActions = 7,
  kHandleEndActions = 8,
};

// One expected response, from the interrupted download response on.
struct PendingResponse {
  uint16_t handle = 0;
  uint16_t command = 0;
  bool always_call = false;
  uint8_t handler = kHandleNone;
  // For the download response: the chunk to go on with and the bytes of it received.
  uint32_t next_chunk = 0;
  uint16_t bytes_received = 0;

  friend bool operator==(const PendingResponse&, const PendingResponse&) = default;
};

// The engine's fields that the download uses.
struct DownloadState {
  RPInputSyncStream* _rpSyncStream = nullptr;
  std::string _create_dnld_file;    // the download file to write; empty for none
  bool _dnld_file_created = false;  // this synchronization opened that file (and emptied it)
  bool _read_dnld_file = false;     // a download file is applied
  bool _downloadOnly = false;
  bool _continue_download = false;
  bool _bufferDownload = true;
  bool _sendDownloadACK = false;
  uint32_t _download_read_size = 0;  // 0: the stream's default
  bool _download_to_continue = false;
  RestartableDnldFileInfo _restart_finfo;
  uint64_t _restart_download_size = 0;  // download bytes of the accepted restartable file
  DnldFileInfo _dnld_file;
  int _dnld_fhdl = -1;  // the download file being applied
  std::string _dnld_file_name;
  uint32_t _dnld_read_strid;
  uint32_t _dnld_read_errid = 1016;
  std::vector<uint8_t> _reconnect_id;
  std::vector<PendingResponse> _reconnectResp;  // read from a restartable file

  DownloadState();
};

// What the download application is given: the options of the synchronization.
struct SyncDownloadInfo {
  class DownloadOwner* thisptr = nullptr;
  bool dnld_gen_num = false;
  std::string dnld_file_extra;
  uint32_t insert_width = 0;  // 0 means 10
};

// Reported with status 111 when the download ends: the rows it applied, none when it was rolled
// back.
struct an_end_download_status {
  uint32_t upsert_rows = 0;
  uint32_t delete_rows = 0;
};

inline constexpr uint32_t kStatusDownloadStarts = 110;
inline constexpr uint32_t kStatusDownloadEnds = 111;

class DownloadOwner : public DownloadStreamHost {
 public:
  virtual DownloadState& Download() = 0;
  virtual SyncInfo& Definitions() = 0;
  // The upload's table order; for an applied download file, the order the file gives.
  virtual TableSortBase& TableOrder() = 0;
  virtual VerbosityInfo& Verbosity() = 0;
  // The host's update callback; null when it has none.
  virtual DownloadProgress* Progress() = 0;
  // The host's status callback with a status and its data.
  virtual void ReportStatus(uint32_t status, ByteView data) = 0;
  // Calls a hook procedure with these dictionary entries (HookObject::CallHook). False when the
  // hook failed.
  virtual bool CallHook(Hook hook, std::span<const HookParm> entries) = 0;
  // The operations of the current upload that wait to be sent; null when there is none.
  virtual PendingUploadKeys* UploadMerger() = 0;

  // The remote user and the subscriptions of the upload, in upload order.
  virtual const char* RemoteUser() = 0;
  virtual std::span<SyssyncRow* const> UploadSubscriptions() = 0;
  // The synchronization's script version; null for none.
  virtual const char* ScriptVersion() = 0;

  // Stores the generation numbers of _dnld_file, and its last upload time when setLUT is set,
  // without committing.
  virtual bool StoreGenNumAndLUT(bool setLUT) = 0;
  // Makes `time` the last download time of every subscription of the upload, without committing.
  virtual bool SetLastDownloadTime(const SQLDATETIME& time) = 0;
  // No subscription of the remote user may hold an unacknowledged upload, nor a last upload time
  // after the file's.
  // Whether the upload holds no operation.
  virtual bool IsUploadEmpty() = 0;
  virtual bool CheckLastUploadTime(const a_timestamp& fileLastUpload) = 0;
  // The hook that validates a download file: whether to apply it and to check its generation
  // numbers.
  virtual bool ValidateDownloadFile(const DnldFileInfo& file, bool* apply, bool* checkGenNum) = 0;

  // The conversation's responses from the download response on, and the response reader's resume
  // point within the download response.
  virtual std::vector<PendingResponse> PendingResponses() = 0;
  virtual uint32_t RestartChunkIndex() = 0;
  virtual uint16_t RestartByteCount() = 0;

  // Before a download file is applied: runs the upload's scripted upload without counting when it
  // has a scripted-upload publication.
  virtual bool PrepareFileApplication() = 0;

 protected:
  ~DownloadOwner() = default;
};

}  // namespace admintool::sync
