// The two files a download can leave the conversation in. All integers are little-endian; a
// timestamp is its date, then its seconds, 4 bytes each.
//
// A download file holds a whole download, written instead of (or beside) applying it, to be
// applied later without a server:
//   signature 0xBA0ADCA5 (4), version 1 (2), publication list length n (4), the list (n: the
//   upload's publications in upload order, joined by ","), flags (4: 2 = sets generation
//   numbers), character set product id (4), timestamp precision (2), table information, extra
//   text length m (2), the text (m), one generation number per subscription (4 each), last upload
//   time, last download time, download time (8 each), and the download body.
//
// A restartable download file holds what arrived of a download whose connection broke, with what
// is needed to ask the server to go on:
//   signature 0x35DFF1F7 (4), version 3 (2), reserved 0 (4), update flag (1: 1 while the file is
//   extended), header size (4, written last), publication list length and list (4, n), script
//   version length and text (2), table information, reconnect id length and id (2, at most 16),
//   download time (8), pending response count (1, at most 32) and per response its handle (2),
//   command (2), always-call flag (1) and handler (1), the download response followed by its
//   resume point: next chunk (4) and bytes received of it (2); then the download bytes received.
//
// Table information: a table count (2), then per table in upload order its name length and name
// (2, n), its column count (2), and per column one byte, the domain + 0x80 when nullable + 0x40
// when in the primary key, followed by the width (2) of the character and binary domains or the
// precision and scale (1 each) of the exact numerics.
#pragma once

#include <cstdint>
#include <string>

#include "sync/download/download_owner.h"

namespace admintool::sync {

inline constexpr uint32_t kDnldFileSignature = 0xBA0ADCA5;
inline constexpr uint16_t kDnldFileVersion = 1;
inline constexpr uint32_t kDnldFileSetsGenNum = 0x2;
inline constexpr uint32_t kRestartFileSignature = 0x35DFF1F7;
inline constexpr uint16_t kRestartFileVersion = 3;
inline constexpr size_t kMaxPendingResponses = 32;
inline constexpr size_t kMaxReconnectIdLen = 16;

class DownloadFiles {
 public:
  explicit DownloadFiles(DownloadOwner& owner);

  // ---- Download files ----

  // Writes the header up to the download time. 0, or 1 after reporting 11289/1231.
  int syncWriteDnldFileHeader(int file, const SyncDownloadInfo& info);
  int writePubList(int file);
  int writeTableInfoToFile(int file);
  // Opens the file into _dnld_fhdl and reads its signature, version and publication list.
  int SyncReadDnldFilePubs(const char* fname);
  // Reads and checks the rest of the header, up to the download body.
  int syncVerifyDnldFileHdr(TableSortDummy& order);
  // 0 to apply the open download file, 1 to refuse it.
  int isOkToApplyDnldFile();
  // Closes the download file being applied.
  void closeDnldFile();
  // Applies the download file that SyncReadDnldFilePubs opened, without a server: checks the rest
  // of its header against `order`, which holds the upload's tables and is what the owner's
  // TableOrder gives, and runs the download application over it. 1 when it was applied, else 0.
  int applyFileBasedDownload(TableSortDummy& order, const SyncDownloadInfo& info);

  // ---- The restartable download ----

  // Keeps the incomplete download for a later continuation. 0, else non-zero.
  int writeRestartableDownload();
  int writeRestartableDnldHeader();
  // Appends the stream's bytes and the resume point. 1, or 0 on a failure.
  int updateRestartableDnldFile();
  // 0 with the file open in _restart_finfo after its script version, 1 when refused (the file
  // and its state are removed then).
  int verifyRestartableDnldHdr(const char* fname, uint64_t* hdrSize);
  // Reads the pending responses into _reconnectResp. 1, or 0.
  int readCommands(int file);
  // Steps of continuing a download before the connection: checks the user's restartable file and
  // reads it up to its download bytes, which the restarted stream then delivers. 1, or 0.
  int prepareContinueDownload(TableSortDummy& order);
  // Deletes the user's restartable file and clears its state.
  void removeRestartableDnldState();
  // Closes the restartable file of a continued download.
  int closeRestartFile();

 private:
  DownloadOwner& _owner;
  DownloadState& _state;
};

}  // namespace admintool::sync
