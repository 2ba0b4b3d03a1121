/*
 * Serves the pages of a backup copy while the database is in use. Take moves what it can out of
 * the side file, starts a read transaction and notes where the remaining frames are. Read then
 * puts pages together from the first page made for the copy, those frames and the main file.
 */
#include "dbserver/store/image.h"

#include <sqlite3.h>

#include <algorithm>

namespace dbserver {

Result<SideFrames> DrainSideFile(Handle& handle) {
  TRY(handle.QueryNumber("PRAGMA page_count"));  // a handle finds the side file by reading
  SideFrames frames;
  // A passive checkpoint waits for no reader or writer, so `moved` can stay below `total`.
  if (sqlite3_wal_checkpoint_v2(handle.db(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames.total,
                                &frames.moved) != SQLITE_OK) {
    return Status(handle.LastError());
  }
  return frames;
}

Result<std::unique_ptr<Image>> Image::Take(const DatabaseFile& file, const SideFile& side,
                                           std::unique_ptr<Handle> handle,
                                           std::shared_ptr<const LogFile> log) {
  std::unique_ptr<Image> image(new Image(file, side));
  const SideFrames frames = TRY(DrainSideFile(*handle));
  TRY(handle->Execute("BEGIN"));
  // BEGIN takes no snapshot by itself; this first read does.
  image->page_count_ = kFirstDataPage + TRY(handle->QueryNumber("PRAGMA page_count"));
  image->handle_ = std::move(handle);
  for (int frame = frames.moved + 1; frame <= frames.total; ++frame) {
    // SQLite counts pages from 1, so its page 5 is page 6 here. A later frame replaces an earlier
    // one of the same page, so the newest counts.
    image->frames_[kFirstDataPage + TRY(side.PageIn(frame)) - 1] = frame;
  }

  // Read before the move below empties `log`.
  image->log_position_ = log ? log->position() : file.header().log_position();
  image->log_ = std::move(log);
  image->first_page_ =
      TRY(file.header().ForCopy(image->page_count_, image->log_position_).Encode(file.codec()));
  return image;
}

Status Image::Read(uint32_t first, MutableByteView pages) const {
  const PageCodec& codec = file_.codec();
  const size_t size = codec.page_size();
  PageBuffer body(size);
  while (!pages.empty()) {
    const a_page_id id{first, admintool::kMainFile};
    const auto frame = frames_.lower_bound(first);
    const uint32_t on_disk = file_.page_count();
    size_t count = 1;
    if (first == 0) {
      std::ranges::copy(first_page_, pages.begin());
    } else if (frame != frames_.end() && frame->first == first) {
      TRY(side_.ReadBody(frame->second, body));
      TRY(codec.Make(pages.first(size), id, admintool::DB_PAGE,
                     ByteView(body).first(codec.body_size())));
    } else if (first >= on_disk) {
      TRY(codec.Make(pages.first(size), id, admintool::NEW_EMPTY_PAGE));  // never written
    } else {
      // A run stops before the next page that has a frame: from page 10, with a frame for 14, 100
      // pages on disk and 8 wanted, 4 are read at once.
      const uint32_t end = frame == frames_.end() ? on_disk : std::min(on_disk, frame->first);
      count = std::min<size_t>(pages.size() / size, end - first);
      TRY(codec.ReadStored(file_.disk(), id, pages.first(count * size)));
    }
    first += count;
    pages = pages.subspan(count * size);
  }
  return {};
}

}  // namespace dbserver
