/*
 * Forms the entries that the SQL back-end puts into the current connection's store. A caller first
 * sets the connection and the operation's position; after that, each entry is opened in the store,
 * its text is built up in one shared buffer, and the buffer is flushed into the store. Because the
 * buffer is shared, one entry's fill must not start another entry.
 */
#include "log/sql_writer/entry_writer.h"

#include <array>

#include "log/source/scan_codes.h"

namespace admintool::sql_writer {
namespace {

// Added to a connection's number, so that the numbers in a script line up.
constexpr uint32_t kConnectionBase = 1000;
constexpr size_t kNumberWidth = 4;

}  // namespace

EntryWriter::EntryWriter(const a_scan_log& sinfo, const CharStepper* collation)
    : omit_comments_(sinfo.omit_comments),
      qualify_owners_(sinfo.qualify_owners),
      quote_all_identifiers_(sinfo.quote_all_identifiers),
      csinfo_(sinfo.position_format()),
      text_({.expand_nl = true,
             .comment_nl = sinfo.chronological_order,
             .escape_chars = true,
             .collation = collation}) {}

void EntryWriter::SetConnection(a_connection_id conn_id, VStore* store) {
  conn_id_ = conn_id;
  store_ = store;
}

// Relies on the exit not returning, since the next line dereferences the pointer. Methods that
// call this first may then use the pointer directly.
VStore& EntryWriter::store() const {
  if (store_ == nullptr) suicide(kScanCorrupt);
  return *store_;
}

void EntryWriter::Entry(a_op_type type, uint32_t id, Fill fill) {
  // When the store declines the entry, the fill is not run at all, so it should do nothing that
  // matters beyond adding text.
  if (!store().opInit(type, id)) return;
  fill();
  text_.FlushTo(*store_);
}

void EntryWriter::Entry(a_op_type type, uint32_t id, std::string_view text) {
  if (store().opInit(type, id) && !text.empty()) store_->write(text);
}

void EntryWriter::Group(FunctionRef<void()> write) {
  store().setGroupStatus(true);
  write();
  store_->setGroupStatus(false);
}

void EntryWriter::Comment(std::string_view word, uint32_t id, Fill rest) {
  // Comes before the store is asked for, so with comments omitted this neither needs a connection
  // nor notices that there is none.
  if (omit_comments_) return;
  Entry(OP_COMMENT, id, [&] {
    PutCommentHeader(word, conn_id_);
    rest();
  });
}

void EntryWriter::CommentLine(std::string_view word, Fill rest) {
  Comment(word, kNoSysNum, [&] {
    rest();
    text_.LB_LogNL();
  });
}

void EntryWriter::CommentLine(std::string_view word) {
  Comment(word, kNoSysNum, [&] { text_.LB_LogNL(); });
}

void EntryWriter::PutCommentHeader(std::string_view word, a_connection_id conn_id) {
  text_.Put("--");
  text_.Put(word);
  text_.Put('-');
  // Connection 7 appears as 1007.
  text_.PutDecimal(kConnectionBase + conn_id);
  text_.Put('-');
  PutPosition(op_offset_);
}

void EntryWriter::PutNumber(uint32_t user_or_publication) {
  text_.Put('-');
  text_.PutDecimal(user_or_publication, kNumberWidth);
}

void EntryWriter::PutPosition(a_redo_pos pos) {
  std::array<char, kRedoPosTextSize> position{};
  RedoPosCustomString(pos, position.data(), position.size(), csinfo_);
  text_.Put(position.data());
}

// A name is quoted when it needs it or when all identifiers are to be quoted; otherwise it goes
// out unchanged.
void EntryWriter::PutName(const a_log_value& name) {
  if (!name.needs_quotes && !quote_all_identifiers_) return text_.Put(name.data);
  text_.LB_LogValueString(
      {.data = name.data, .needs_quotes = true, .identifier = true, .is_null = false});
}

void EntryWriter::PutOwnedName(const a_log_value& owner, const a_log_value& name) {
  if (qualify_owners_ && !owner.data.empty()) {
    PutName(owner);
    text_.Put('.');
  }
  PutName(name);
}

void EntryWriter::PutTable(const a_log_table& table) {
  // Inside a LOAD TABLE the owner is left out, even when names are to be qualified.
  if (store().insideLoadTable()) return PutName(table.table_name);
  PutOwnedName(table.creator_name, table.table_name);
}

void EntryWriter::PutLiteral(std::string_view value) {
  text_.LB_LogValueString({.data = value, .needs_quotes = true, .is_null = false});
}

void EntryWriter::PutCommentValue(const a_log_value& value) {
  if (value.needs_quotes || value.binary) return text_.LB_LogValueString(value);
  text_.PutCommentText(value.data);
}

}  // namespace admintool::sql_writer
