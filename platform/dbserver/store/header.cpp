/*
 * Reads and edits the definition page in place, by laying structures over page_: the fields that
 * the tools know, and the server's own fields right after them. Initialize and Finish make a new
 * header in two steps, and the For functions derive others from a copy, so that the source stays
 * as it is. Encode likewise seals and encodes a copy, which DatabaseFile writes to disk.
 */
#include "dbserver/store/header.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/os/random.h"

namespace dbserver {

using namespace admintool;

// They follow the fields that the tools know.
struct ADMINTOOL_ON_DISK Header::OwnFields {
  uint64_t database_id;
  uint32_t run_number;
  uint8_t older_generation;
  uint8_t is_backup_copy;
  uint16_t unused;
  a_redo_pos checked_end;  // the log position to which `tail_checksum` belongs
  uint32_t tail_checksum;
  // The checksum of all that goes before. Bytes followed by their own CRC always leave the CRC in
  // the same state, so the page's checksum does not depend on them.
  uint32_t balance;
};

namespace {

constexpr size_t kOwnFieldsOffset = sizeof(a_definition_page);

// In the order of Bookmark.
constexpr std::array kBookmarkOffsets = {
    offsetof(a_definition_page, ltm_trunc), offsetof(a_definition_page, remote_trunc),
    offsetof(a_definition_page, dbsync_trunc), offsetof(a_definition_page, ltm_sent)};

void SetLabel(char (&field)[kLabelSize], const std::string& label) {
  // No terminator is written and the last byte is not touched, so the field has to be zero
  // beforehand.
  label.copy(field, kLabelSize - 1);
}

}  // namespace

const Header::OwnFields& Header::own() const { return Overlay<OwnFields>(page_, kOwnFieldsOffset); }

Header::OwnFields& Header::edit_own() { return MutableOverlay<OwnFields>(page_, kOwnFieldsOffset); }

Status Header::Initialize(const StoreOptions& options) {
  // The random bytes go straight into database_id, which must therefore stay the first of the own
  // fields.
  if (!FillSystemRandom(MutableByteView(page_).subspan(kOwnFieldsOffset, sizeof(uint64_t)))) {
    return Fail(Code::kIoError, "The system gives no random numbers.");
  }
  edit_own().older_generation = options.older_generation;
  edit().signature = kNewDatabaseSignature;
  edit().head._bits.checksum = 1;
  if (!options.checksums) {
    // Capability numbers count bits across an array of words: with words of 32 bits, number 37
    // would be bit 5 of word 1.
    edit().capabilities[capability::kChecksums / DBCapabilities::kWordBits] &=
        ~(uint32_t{1} << capability::kChecksums % DBCapabilities::kWordBits);
  }
  return {};
}

void Header::Finish(const TextLabels& labels) {
  a_definition_page& page = edit();
  page.signature = kSignature;
  SetLabel(page.char_collation_label, labels.collation);
  SetLabel(page.char_charset_label, labels.charset);
  SetLabel(page.nchar_collation_label, labels.nchar_collation);
  SetLabel(page.nchar_charset_label, labels.nchar_charset);
}

Header Header::ForFile(a_file_id file) const {
  Header other = *this;
  other.EndRun(0);
  other.set_log_position({});
  // Fields not named here become zero, among them the run number and the backup mark. This also
  // overwrites what set_log_position stored there, so ForLog sets its position only after ForFile.
  other.edit_own() = {.database_id = database_id(), .older_generation = older_generation()};
  a_definition_page& page = other.edit();
  page.head._file_no = file;
  page.options &= ~file_option::kLogNamePage;
  page.log = {};
  return other;
}

Header Header::ForLog(const LogPosition& position) const {
  Header log = ForFile(kLogFile);
  log.edit().head._avail2 = kPageHeadSize;
  // The end equals the beginning, so the redo page and offset are stored as 0, and no tail
  // checksum is given.
  log.set_log_position({position.begin, position.begin, position.last_checkpoint});
  return log;
}

Header Header::ForDbspace(a_file_id file) const { return ForFile(file); }

Header Header::ForCopy(uint32_t pages, const LogPosition& position) const {
  Header copy = *this;
  // The copy reads as cleanly stopped even if this header is in a run. Its backup mark lasts until
  // BeginRun.
  copy.EndRun(pages);
  copy.set_log_position(position);
  copy.edit_own().is_backup_copy = true;
  return copy;
}

Result<PageBuffer> Header::Encode(const PageCodec& codec) const {
  Header balanced = *this;
  balanced.edit_own().balance =
      crc32(0, page_.data(), kOwnFieldsOffset + offsetof(OwnFields, balance));
  TRY(codec.Encode(balanced.page_));
  return std::move(balanced.page_);
}

uint64_t Header::database_id() const { return own().database_id; }
bool Header::older_generation() const { return own().older_generation != 0; }
bool Header::is_backup_copy() const { return own().is_backup_copy != 0; }
bool Header::in_run() const { return fields().active[kLogFile] != 0; }
uint32_t Header::run_number() const { return own().run_number; }

void Header::BeginRun() {
  edit().active[kLogFile] = 1;
  edit_own().run_number = run_number() + 1;
  edit_own().is_backup_copy = false;
}

void Header::EndRun(uint32_t pages) {
  edit().active[kLogFile] = 0;
  edit().dbspace_size_at_last_checkpoint = edit().last_known_dbspace_size = pages;
}

LogPosition Header::log_position() const {
  const a_definition_page& page = fields();
  LogPosition position{.begin = page.redo_begin};
  // With pages of 4096, begin 1000, page 2 and offset 100 give 1000 + 8192 + 100 = 9292.
  position.end = position.begin + a_redo_pos{page.redo_page} * page_.size() + page.redo_offset;
  // A tool that moves the position leaves checked_end behind. The checkpoint then stays 0 and the
  // checksum unknown.
  if (own().checked_end != position.end) return position;
  position.last_checkpoint = page.last_checkpoint_pos;
  position.tail_checksum = uint32_t{own().tail_checksum};
  return position;
}

void Header::set_log_position(const LogPosition& position) {
  a_definition_page& page = edit();
  page.redo_begin = position.begin;
  page.old_redo_begin = static_cast<uint32_t>(position.begin);
  // Undoes the sum in log_position, and needs an end that is no smaller than the beginning.
  page.redo_page = (position.end - position.begin) / page_.size();
  page.redo_offset = (position.end - position.begin) % page_.size();
  page.last_checkpoint_pos = position.last_checkpoint;
  // kNoRedoPos marks an unknown checksum, so that a real checksum of 0 stays distinct from none.
  edit_own().checked_end = position.tail_checksum ? position.end : kNoRedoPos;
  edit_own().tail_checksum = position.tail_checksum.value_or(0);
}

a_redo_pos Header::bookmark(Bookmark which) const {
  return LoadLittle<a_redo_pos>(&page_[kBookmarkOffsets[static_cast<size_t>(which)]]);
}

void Header::set_bookmark(Bookmark which, a_redo_pos position) {
  StoreLittle(&page_[kBookmarkOffsets[static_cast<size_t>(which)]], position);
}

void Header::set_auditing(bool on) {
  edit().options = (fields().options & ~file_option::kAuditing) | (on ? file_option::kAuditing : 0);
}

}  // namespace dbserver
