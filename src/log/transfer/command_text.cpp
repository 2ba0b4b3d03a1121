/*
 * Builds the part of a command behind its prefix, straight from the operation that the scan has
 * current. Row commands name the table and a function, then list columns in an after image, a
 * before image or both. A long value appears in these lists only as a word that announces it, and
 * its bytes follow in separate dv_writetext commands. The caller adds the prefix and the line end.
 */
#include "log/transfer/command_text.h"

#include <utility>

namespace admintool::ltl {
namespace {

// Up to this version of the language, the image after an update has the unchanged columns too.
constexpr uint32_t kLastVersionWithWholeImages = 100;

// The kind of store in which the log reader keeps binary data.
constexpr uint32_t kBinaryBlob = 2;

// A chunk's length is written in three digits of base 64.
constexpr char kLengthDigitZero = '!';
// Three such digits can express lengths up to 262143.
constexpr size_t kLengthBase = 64;

std::string_view NameOrNull(const a_log_value& name) { return name.is_null ? "NULL" : name.data; }

}  // namespace

// Both references are kept and the operation is read anew in each call, so one object serves a
// whole scan, and both must outlive it.
CommandText::CommandText(a_log_bytes& text, const a_scan_log& sinfo,
                         const a_log_operation& operation)
    : text_(text),
      operation_(operation),
      qualify_owners_(sinfo.qualify_owners),
      whole_after_images_(sinfo.ltl_version <= kLastVersionWithWholeImages) {}

void CommandText::Insert() {
  StartRowCommand("dv_insert");
  StartImage(" yielding after ");
  for (const a_column_value& value : operation_.new_val_list) PutColumn(value, TEXTSTATUS_INSERT);
}

void CommandText::Delete() {
  StartRowCommand("dv_delete");
  StartImage(" yielding before ");
  for (const a_column_value& value : operation_.orig_val_list) {
    PutColumn(value, TEXTSTATUS_BEFORE_UPDATE);
  }
}

// A `call` takes the place of "dv_update" behind the table's name, as in "applied t.p @x=1
// yielding after ...".
void CommandText::Update(std::string_view call) {
  const a_val_list& changes = operation_.new_val_list;
  StartRowCommand(call.empty() ? "dv_update" : call);
  StartImage(" yielding after ");
  for (const a_column_value& value : changes) PutColumn(value, TEXTSTATUS_AFTER_UPDATE);
  // If b goes from 1 to 2 and c stays 5, a whole image reads "@b=2,@c=5", and otherwise just
  // "@b=2". The before image has both columns in either case.
  for (const a_column_value& value : operation_.orig_val_list) {
    if (whole_after_images_ && changes.Find(value.cd->column_nbr) == nullptr) {
      PutColumn(value, TEXTSTATUS_NO_MODIFY);
    }
  }

  StartImage(" before ");
  for (const a_column_value& value : operation_.orig_val_list) {
    // A changed long value is announced in the before image by its new state, because
    // LongValueWord chooses between "zerolen", "tpinit" and "hastext" by whether the new value is
    // null.
    const a_column_value* changed = value.is_blob ? changes.Find(value.cd->column_nbr) : nullptr;
    if (changed != nullptr) {
      PutColumn(*changed, TEXTSTATUS_MODIFY);
    } else {
      PutColumn(value, TEXTSTATUS_NO_MODIFY);
    }
  }
}

void CommandText::WriteText(const a_column_value& value, const BlobChunk& chunk) {
  const char* charset = value.cd->nchar_charset;
  const bool first = chunk.header.blob_offset == 0;
  text_.Put("applied ");
  text_.PutQuoted(TableName(), '\'');
  text_.Put(".dv_writetext append ");
  // A value that fits in one chunk is both first and last. The total length goes with the first
  // chunk alone.
  if (first) text_.Put("first ");
  if (chunk.last) text_.Put("last ");
  text_.Put("changed ");
  if (first) {
    text_.Put("with log textlen = ");
    text_.PutDecimal(chunk.header.total_blob_len * (charset != nullptr ? sizeof(char16_t) : 1));
    text_.Put(' ');
  }
  text_.Put('@');
  text_.PutQuoted(NameOrNull(value.cd->column_name), '"');
  text_.Put(chunk.header.datatype == kBinaryBlob ? "=~/" : "=~.");

  // Converted before the length is taken, since the digits must count the bytes that are really
  // written.
  const std::string_view bytes =
      charset != nullptr ? utf16_.convert_nchar_to_utf16(charset, chunk.bytes, chunk.last)
                         : chunk.bytes;
  // The units are 4096, 64 and 1. A length of 3072 has the digits 0, 48 and 0, which are written
  // as "!Q!".
  for (size_t unit = kLengthBase * kLengthBase; unit > 0; unit /= kLengthBase) {
    text_.Put(static_cast<char>(kLengthDigitZero + bytes.size() / unit % kLengthBase));
  }
  // The bytes go in raw, without quotes or escapes, so the length before them is what tells where
  // they end.
  text_.Put(bytes);
}

void CommandText::Call(const a_log_proc& procedure) {
  if (procedure.rep_func) text_.Put("repfunc ");
  text_.LB_LogValueString(procedure.proc_name);
  text_.Put(' ');
  std::string_view separator;
  for (const a_parm_value& parameter : operation_.parm_val_list) {
    // Empty before the first argument and a comma before each later one.
    text_.Put(std::exchange(separator, ","));
    a_log_value name = parameter.ppd->parm_name;
    if (name.data.starts_with('@')) {
      text_.Put('@');
      name.data.remove_prefix(1);
    }
    text_.LB_LogValueString(name);
    text_.Put('=');
    text_.LB_LogValueString(parameter.data);
  }
}

// The word goes before "always_rep". For a deleted row it is empty, so that "always_rep" stands
// alone.
std::string_view CommandText::LongValueWord(const a_column_value& value, TextStatus status) {
  const bool is_null = value.data.is_null;
  switch (status) {
    case TEXTSTATUS_INSERT:
      return is_null ? "tpnull " : "hastext ";
    case TEXTSTATUS_AFTER_UPDATE:
      return is_null ? "zerolen " : "hastext ";
    case TEXTSTATUS_MODIFY:
      if (is_null) return "zerolen ";
      return value.cd->nullable ? "tpinit " : "hastext ";
    case TEXTSTATUS_NO_MODIFY:
      return "notrep ";
    case TEXTSTATUS_BEFORE_UPDATE:
      break;
  }
  return "";
}

void CommandText::StartRowCommand(std::string_view function) {
  const a_log_value& name = operation_.td->table_name;
  text_.Put("applied ");
  if (qualify_owners_) {
    // Owner and table form one quoted name, "owner.table", not two. The name is escaped as string
    // text first, and PutQuoted then doubles the double quotes in it.
    a_log_bytes body({});
    body.LB_LogBuffer(TableName(), /*identifier=*/false);
    text_.PutQuoted(body.Take(), '"');
  } else if (name.needs_quotes) {
    text_.PutQuoted(name.data, '"');
  } else {
    text_.Put(name.data);
  }
  text_.Put('.');
  text_.Put(function);
}

void CommandText::StartImage(std::string_view which) {
  text_.Put(which);
  image_is_empty_ = true;
}

// The first column after StartImage gets "@" and later ones ",@". The status matters for long
// values only.
void CommandText::PutColumn(const a_column_value& value, TextStatus status) {
  text_.Put(std::exchange(image_is_empty_, false) ? "@" : ",@");
  text_.LB_LogValueString(value.cd->column_name);
  text_.Put('=');
  ltm_add_expr(value, status);
}

void CommandText::ltm_add_expr(const a_column_value& value, TextStatus status) {
  if (value.is_blob) {
    text_.Put(LongValueWord(value, status));
    // Tested before null, because a null long value needs its word too.
    text_.Put("always_rep");
  } else if (!value.data.is_null && value.data.nchar_charset != nullptr) {
    // National character data goes out as a binary literal of its UTF-16 form. A null skips this
    // branch, and LB_LogColValue writes it as NULL.
    text_.LB_LogBinary(utf16_.convert_nchar_to_utf16(value.data.nchar_charset, value.data.data));
  } else {
    text_.LB_LogColValue(&value);
  }
}

std::string CommandText::TableName() const {
  const a_log_table& table = *operation_.td;
  std::string name = qualify_owners_ ? std::string(NameOrNull(table.creator_name)) + '.' : "";
  return name += NameOrNull(table.table_name);
}

}  // namespace admintool::ltl
