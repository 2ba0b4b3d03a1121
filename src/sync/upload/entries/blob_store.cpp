/*
 * Keeps long values outside the rows, as chains of pages or as pages taken over from a VStore, and
 * names each by a small handle to an entry in a hash log. A value is built by CreateBlob,
 * AddToBlob and CloseBlob in that order, or adopted whole by TakeBlob; both ways end in AddEntry
 * with a reference count of 1. The entries form a chain from _hashTable, and when a count runs
 * out, Unlink frees the pages and takes the entry out. Dumping, reading and freeing share one read
 * buffer, so they must not be nested.
 */
#include "sync/upload/entries/blob_store.h"

#include <algorithm>
#include <cstring>

namespace admintool::sync {

// Eight bytes, low byte first: page in 0 to 3, offset in 4 and 5, zeros in 6 and 7. Page 258 with
// offset 16 is 02 01 00 00 10 00 00 00. LoadBlobHandle does not read the last two.
void StoreBlobHandle(uint8_t* to, SyncBlobHdl handle) {
  StoreLittle(to, handle.page_index);
  StoreLittle(to + 4, handle.entry_offset);
  StoreLittle(to + 6, uint16_t{0});
}

SyncBlobHdl LoadBlobHandle(const uint8_t* from) {
  return {LoadLittle<uint32_t>(from), LoadLittle<uint16_t>(from + 4)};
}

// ---- Handles and counts ----

bool SyncBlobMgr::ReadInfo(SyncBlobHdl handle, BlobInfo& info) {
  // A handle comes from a row entry of this store; one that cannot name an entry is not followed.
  if (handle.is_none() || handle.page_index >= _hashLog.numPages() ||
      handle.entry_offset > kTempPageSize - HashEntry::kFixedSize) {
    return false;
  }
  HashEntry entry;
  _hashLog.ReadEntry(handle, entry);
  if (entry.GetDataLen() != sizeof info) return false;
  std::memcpy(&info, entry.GetData().data(), sizeof info);
  return info.refcnt > 0;
}

void SyncBlobMgr::WriteInfo(SyncBlobHdl handle, const BlobInfo& info) {
  HashEntry entry;
  _hashLog.ReadEntry(handle, entry);
  entry.SetData(ByteView(reinterpret_cast<const uint8_t*>(&info), sizeof info));
  _hashLog.UpdateEntry(entry, true);
}

SyncBlobHdl SyncBlobMgr::AddEntry(const BlobInfo& info) {
  HashEntry entry;
  // New values go in at the head, so the former head has to learn its new predecessor before
  // _hashTable moves on.
  entry.SetNextHashEntry(_hashTable);
  entry.SetData(ByteView(reinterpret_cast<const uint8_t*>(&info), sizeof info));
  const SyncBlobHdl handle = _hashLog.WriteEntry(entry);
  if (!_hashTable.is_none()) {
    BlobInfo head;
    ReadInfo(_hashTable, head);
    head.previous = handle;
    WriteInfo(_hashTable, head);
  }
  _hashTable = handle;
  ++_openBlobs;
  return handle;
}

bool SyncBlobMgr::ReferenceBlob(SyncBlobHdl handle, uint32_t n) {
  BlobInfo info;
  if (!ReadInfo(handle, info)) return false;
  info.refcnt += static_cast<int32_t>(n);
  WriteInfo(handle, info);
  return true;
}

bool SyncBlobMgr::ReleaseBlob(SyncBlobHdl handle, uint32_t n) {
  BlobInfo info;
  if (!ReadInfo(handle, info)) return false;
  // Releasing more references than are held removes the value as well: with 2 held and 3 released
  // it goes, and the count does not drop below zero.
  if (static_cast<int64_t>(info.refcnt) <= n) {
    Unlink(handle, info);
    return true;
  }
  info.refcnt -= static_cast<int32_t>(n);
  WriteInfo(handle, info);
  return true;
}

bool SyncBlobMgr::GetBlobLen(SyncBlobHdl handle, uint32_t& length) {
  BlobInfo info;
  const bool found = ReadInfo(handle, info);
  length = found ? info.len : kNoBlobLength;
  return found;
}

bool SyncBlobMgr::deleteBlob(SyncBlobHdl handle) {
  BlobInfo info;
  if (!ReadInfo(handle, info)) return false;
  Unlink(handle, info);
  return true;
}

void SyncBlobMgr::DeleteAll() {
  // Each deletion moves _hashTable to the next entry, whatever the reference count; the loop ends
  // at the none handle, which ReadInfo refuses.
  while (deleteBlob(_hashTable)) {
  }
}

// The chain is linked both ways, so that a value leaves it without a walk. The entry itself keeps
// its room (a hash log never reuses room) and is marked as gone for later readers of the handle.
void SyncBlobMgr::Unlink(SyncBlobHdl handle, const BlobInfo& info) {
  --_openBlobs;
  deleteBlob(info);

  HashEntry entry;
  _hashLog.ReadEntry(handle, entry);
  const SyncBlobHdl next = entry.GetNextHashEntry();
  BlobInfo gone = info;
  gone.refcnt = 0;
  // With a count of 0, ReadInfo refuses the handle from here on, so a second release fails and
  // does not free the pages twice.
  WriteInfo(handle, gone);

  BlobInfo neighbour;
  if (!next.is_none() && ReadInfo(next, neighbour)) {
    neighbour.previous = info.previous;
    WriteInfo(next, neighbour);
  }
  if (info.previous.is_none()) {
    _hashTable = next;
    return;
  }
  HashEntry before;
  _hashLog.ReadEntry(info.previous, before);
  before.SetNextHashEntry(next);
  _hashLog.UpdateEntry(before, false);
}

// ---- Pages ----

SyncBlobMgrLite::SyncBlobMgrLite(VFileManager& manager, bool strictly_free_memory)
    : SyncBlobMgr(manager, strictly_free_memory), _vFileMan(manager) {
  ResetPage();
}

SyncBlobMgrLite::~SyncBlobMgrLite() {
  // After a cache failure the pages are left alone, as freeing a chain may have to read it through
  // that cache.
  if (_vFileMan.cache().HasFailed()) return;
  // An unclosed value has no entry yet, so DeleteAll would miss its pages.
  FreeChain(_firstBlobPage);
  DeleteAll();
}

page_num SyncBlobMgrLite::CreateBlob() {
  FreeChain(_firstBlobPage);
  _curBlobLen = 0;
  _curPage = _firstBlobPage = _vFileMan.allocPage();
  run_ = 1;
  ResetPage();
  return _firstBlobPage;
}

void SyncBlobMgrLite::AddToBlob(ByteView bytes) {
  while (true) {
    const uint32_t count = std::min<uint32_t>(bytes.size(), kBlobPageData - _pageBuf.dataLen);
    std::memcpy(_pageBuf.data + _pageBuf.dataLen, bytes.data(), count);
    _pageBuf.dataLen += count;
    _curBlobLen += count;
    bytes = bytes.subspan(count);
    if (bytes.empty()) return;
    // The next page is allocated when more bytes remain, and before the current one is written,
    // since that one must hold its number. Exactly kBlobPageData bytes therefore stay in one page,
    // with no empty page behind.
    const page_num next = _vFileMan.allocPage();
    // Counts pages that follow one another, and stays 0 once a gap occurs: 7, 8, 9 gives 3, while
    // 7, 8, 12 gives 0. deleteBlob uses it to free without reading.
    run_ = run_ != 0 && next == _curPage + 1 ? run_ + 1 : 0;
    _pageBuf.nextPage = next;
    WriteCurrentPage();
    ResetPage();
    _curPage = next;
  }
}

SyncBlobHdl SyncBlobMgrLite::CloseBlob(uint32_t& length) {
  WriteCurrentPage();
  const SyncBlobHdl handle =
      AddEntry({.page = _firstBlobPage, .len = _curBlobLen, .refcnt = 1, .run = run_});
  length = _curBlobLen;
  _curBlobLen = 0;
  // The entry owns the pages now; without this reset, the next CreateBlob would free them as an
  // unfinished value.
  _firstBlobPage = _curPage = kNoPage;
  ResetPage();
  return handle;
}

SyncBlobHdl SyncBlobMgrLite::TakeBlob(VStore& store, page_num address, uint32_t& length) {
  a_taken_blob taken;
  if (!store.takeBlob(address, _vFileMan, taken)) return {};
  length = taken.length;
  return AddEntry({.page = taken.list, .len = taken.length, .refcnt = 1, .taken = taken.pages});
}

int SyncBlobMgrLite::DumpBlob(SyncBlobHdl handle, VStore::Output output) {
  BlobInfo info;
  if (!ReadInfo(handle, info)) return 0;
  if (info.taken != 0) return DumpTaken(info, output);
  a_output_data piece;
  for (auto page = static_cast<page_num>(info.page); page != kNoPage; page = readBuf_.nextPage) {
    ReadPage(page, readBuf_);
    piece.operation = reinterpret_cast<const char*>(readBuf_.data);
    piece.length = readBuf_.dataLen;
    piece.is_continued = readBuf_.nextPage != kNoPage;
    // The output must not read through this manager: readBuf_ holds both the piece and the link to
    // the next page.
    if (output(piece) != static_cast<int>(piece.length)) return 0;
    piece.was_continued = true;
  }
  return 1;
}

// The pieces of a taken value are cut where those of a value built from its bytes would be: at
// every kBlobPageData bytes, and the last one, or the only one, holds what is left.
int SyncBlobMgrLite::DumpTaken(const BlobInfo& info, VStore::Output output) {
  a_output_data piece;
  piece.operation = reinterpret_cast<const char*>(readBuf_.data);
  uint32_t filled = 0;
  uint64_t passed = 0;
  const auto put = [&](bool last) {
    piece.length = filled;
    piece.is_continued = !last;
    if (output(piece) != static_cast<int>(piece.length)) return false;
    piece.was_continued = true;
    filled = 0;
    return true;
  };
  const bool whole = ReplayTakenBlob(_vFileMan, Taken(info), [&](ByteView bytes) {
    passed += bytes.size();
    // The bytes replayed must match the recorded length, or the result is 0; pieces sent by then
    // are not taken back.
    if (passed > info.len) return false;
    while (!bytes.empty()) {
      // A full buffer waits for more bytes, so the final piece can be marked as last: twice
      // kBlobPageData gives two pieces, and an empty value one of length 0.
      if (filled == kBlobPageData && !put(false)) return false;
      const uint32_t count = std::min<uint32_t>(bytes.size(), kBlobPageData - filled);
      std::memcpy(readBuf_.data + filled, bytes.data(), count);
      filled += count;
      bytes = bytes.subspan(count);
    }
    return true;
  });
  return whole && passed == info.len && put(true) ? 1 : 0;
}

// Copies at most buffer.size() bytes from the start of the value and returns how many. 0 stands
// for a missing value as well as an empty one.
uint32_t SyncBlobMgrLite::ReadBlob(SyncBlobHdl handle, MutableByteView buffer) {
  BlobInfo info;
  if (!ReadInfo(handle, info)) return 0;
  uint32_t copied = 0;
  if (info.taken != 0) {
    ReplayTakenBlob(_vFileMan, Taken(info), [&](ByteView bytes) {
      const uint32_t count = std::min<uint32_t>(bytes.size(), buffer.size() - copied);
      std::memcpy(buffer.data() + copied, bytes.data(), count);
      copied += count;
      return copied < buffer.size();
    });
    return copied;
  }
  for (auto page = static_cast<page_num>(info.page); page != kNoPage && copied < buffer.size();
       page = readBuf_.nextPage) {
    ReadPage(page, readBuf_);
    const uint32_t count = std::min<uint32_t>(readBuf_.dataLen, buffer.size() - copied);
    std::memcpy(buffer.data() + copied, readBuf_.data, count);
    copied += count;
  }
  return copied;
}

void SyncBlobMgrLite::deleteBlob(const BlobInfo& info) {
  if (info.taken != 0) return ReleaseTakenBlob(_vFileMan, Taken(info));
  const auto first = static_cast<page_num>(info.page);
  if (info.run != 0) {
    // Consecutive pages need no reading: first page 7 with a run of 3 frees 7, 8 and 9.
    for (page_num page = first; page != first + info.run; ++page) _vFileMan.freePage(page);
    return;
  }
  for (page_num page = first; page != kNoPage;) {
    ReadPage(page, readBuf_);
    _vFileMan.freePage(page);
    page = readBuf_.nextPage;
  }
}

a_taken_blob SyncBlobMgrLite::Taken(const BlobInfo& info) {
  return {.list = static_cast<page_num>(info.page), .pages = info.taken, .length = info.len};
}

// Gives back the pages of a value that was started and not closed. Its current page was never
// written, so the walk stops there.
void SyncBlobMgrLite::FreeChain(page_num first) {
  if (first == kNoPage) return;
  for (page_num page = first; page != _curPage;) {
    ReadPage(page, readBuf_);
    _vFileMan.freePage(page);
    page = readBuf_.nextPage;
  }
  _vFileMan.freePage(_curPage);
  _firstBlobPage = _curPage = kNoPage;
}

void SyncBlobMgrLite::ResetPage() {
  _pageBuf.nextPage = kNoPage;
  _pageBuf.dataLen = 0;
}

void SyncBlobMgrLite::WriteCurrentPage() {
  _vFileMan.cache().WritePage(&_pageBuf, _curPage, TC_UPLD_BLOB_PAGE, true);
}

void SyncBlobMgrLite::ReadPage(page_num page, BlobPageInfo& into) {
  _vFileMan.cache().ReadPage(&into, page, TC_UPLD_BLOB_PAGE);
}

}  // namespace admintool::sync
