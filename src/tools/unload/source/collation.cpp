/*
 * Finds the source's character set and collation, and writes the collation as a hexadecimal
 * literal. ExtractUnloadCollation reads the catalog, takes the character set from
 * ExtractUnloadCharset and serializes both into a definition. IsBuiltIn builds such a record from
 * the library's data and compares the two. The literal comes from two chained streams, one turning
 * bytes into digits and one growing the buffer.
 */
#include "tools/unload/source/collation.h"

#include <cstring>

#include "base/memory/dynb.h"
#include "base/streams/output_stream.h"
#include "base/text/ascii.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

// Appends to a growable buffer, whose length is right once the stream is gone.
class DynbOStream : public UTBufferedOStream {
 public:
  explicit DynbOStream(a_dynb& dynb) : _dynb(dynb) {}
  ~DynbOStream() override { RecordLength(); }

  void make_room() override {
    constexpr size_t kGrowth = 64;
    // Recorded first, since ptr() belongs to the buffer as it is before dynb_add extends it.
    RecordLength();
    auto* room = reinterpret_cast<uint8_t*>(dynb_add(_dynb, kGrowth));
    setp(room, room + (_dynb.avail - _dynb.used));
  }

 private:
  void RecordLength() {
    if (ptr() != nullptr) _dynb.used = reinterpret_cast<char*>(ptr()) - _dynb.buffer;
  }

  a_dynb& _dynb;
};

// Passes each byte on as two lower-case hexadecimal digits.
class ToHexOStream : public UTOStream {
 public:
  explicit ToHexOStream(UTOStream& out) : _out(out) {}

 protected:
  // A byte counts as taken only when both its digits are: 0xA5 goes out as "a5", and if that pair
  // is cut short, the byte is left out of the count.
  size_t do_put(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const char digits[] = {kLowerHexDigits[bytes[i] >> 4], kLowerHexDigits[bytes[i] & 0x0F]};
      if (_out.put(digits, sizeof digits) == sizeof digits) continue;
      set_eof();
      return i;
    }
    return count;
  }

 private:
  UTOStream& _out;
};

bool IsKnownCharset(std::string_view label) {
  return UTLocale::GetCharsetInfoFromLabel(label) != nullptr;
}

// A collation such as "850LATIN1" is named after its code page.
std::string CodePageOf(std::string_view collation_label) {
  // "850LATIN1" has the digits "850" and gives "cp850". A label that starts with a letter has no
  // digits and gives an empty string, as does a code page that the library does not know.
  constexpr size_t kFewestDigits = 3;
  const std::string_view digits =
      collation_label.substr(0, collation_label.find_first_not_of("0123456789"));
  std::string label = "cp" + std::string(digits);
  return digits.size() >= kFewestDigits && IsKnownCharset(label) ? label : "";
}

}  // namespace

// Tries the database's own label, then the server's mapping table, then the code page in the
// collation's name. If the last fails too, the label is empty and `fake` is false, so `fake` alone
// does not tell whether a label was found.
UnloadCharset ExtractUnloadCharset(an_unload_info& ui, const Value& collation_label) {
  const std::string own = Text(GetDBCharset(*ui.cs));
  if (IsKnownCharset(own)) return {own};

  if (TableExists(ui, "SYS", "SYSCOLLATIONMAPPINGS")) {
    const Value mapped =
        SelectValue(*ui.cs, "select cs_label from SYS.SYSCOLLATIONMAPPINGS", C_COLLATIONMAPPINGS);
    if (mapped) return {*mapped, true};
  }
  const Value collation =
      collation_label ? collation_label : GetDBProperty(*ui.cs, PROPERTY_DATABASE, "Collation");
  const std::string derived = CodePageOf(Text(collation));
  return {derived, !derived.empty()};
}

bool SafeGetUnloadCharset(an_unload_info& ui) {
  const UnloadCharset charset = ExtractUnloadCharset(ui, std::nullopt);
  ui.cs->charset = charset.label;
  return charset.fake;
}

std::optional<UnloadCollation> ExtractUnloadCollation(an_unload_info& ui) {
  if (!TableExists(ui, "SYS", "SYSCOLLATION")) return std::nullopt;
  const std::vector<Row> rows = SelectRows(
      *ui.cs, "select collation_label, collation_name, collation_order from SYS.SYSCOLLATION",
      C_COLLATION);
  if (rows.empty()) return std::nullopt;
  const Value &label = rows[0][0], &name = rows[0][1], &order = rows[0][2];
  a_packed_collation_order packed;
  // The copy below needs the exact size, as it would read past the end of a shorter value.
  if (!label || !name || !order || order->size() != sizeof packed) return std::nullopt;
  std::memcpy(&packed, order->data(), sizeof packed);

  const UnloadCharset charset = ExtractUnloadCharset(ui, label);
  if (charset.fake) ui.faked_db_charset = charset.label;
  a_custom_collation_info record;
  record.set(*label, *name, packed, charset.label);
  return UnloadCollation{*label, get_custom_collation_defn_hex(record)};
}

// An equal label is not enough. The record is rebuilt from the library's data, and a difference in
// anything that serialize writes makes the answer false.
bool IsBuiltIn(const UnloadCollation& collation) {
  const CollationInfo* info = UTLocale::GetCollationInfoFromLabel(collation.name);
  a_packed_collation_order packed;
  if (info == nullptr || !info->get_packed_legacy_collation(&packed)) return false;
  char description[kMessageBufferSize];
  info->get_description(OSLangString, description, sizeof description);

  a_custom_collation_info record;
  record.set(collation.name, description, packed,
             CharsetInfo::safe_label(info->required_charset()));
  return get_custom_collation_defn_hex(record) == collation.defn;
}

std::string get_custom_collation_defn_hex(const a_custom_collation_info& collation) {
  a_dynb text;
  {
    // The inner block ends the stream before the text is read, because its destructor records the
    // final length. The "0x" bypasses the digit stream, so the bytes 01 AB give "0x01ab".
    DynbOStream output(text);
    output << "0x";
    ToHexOStream digits(output);
    collation.serialize(digits);
  }
  return std::string(text.view());
}

}  // namespace admintool::unload
