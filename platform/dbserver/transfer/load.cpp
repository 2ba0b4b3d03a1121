// LOAD TABLE t FROM file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "crypto/error.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/transfer/channel.h"
#include "dbserver/transfer/field_spool.h"
#include "dbserver/transfer/file_clauses.h"
#include "dbserver/transfer/row_reader.h"
#include "dbserver/transfer/transfer.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"
#include "locale/charset/ut_locale.h"
#include "storage/data_file/input_chain.h"

namespace dbserver {
namespace {

using admintool::CharsetInfo;
using admintool::DataFileReader;
using admintool::UTLocale;
using Field = RowReader::Field;

class ChannelInput final : public admintool::UTIStream {
 public:
  explicit ChannelInput(Channel& channel) : channel_(channel) {}

 private:
  size_t do_get(uint8_t* buffer, size_t count) override {
    const size_t read = channel_.Read({buffer, count});
    if (read < count) set_eof();
    return read;
  }

  Channel& channel_;
};

Status Damaged(const Channel& channel) {
  return Fail(Code::kIoError, "The file '", channel.name(), "' is cut or damaged.");
}

Status OpenRows(DataFileReader& file, const std::optional<std::string>& key,
                const Channel& channel) {
  admintool::DBQDCIError error;
  const DataFileReader::Outcome outcome = file.Open(key, error);
  TRY(channel.status());
  switch (outcome) {
    case DataFileReader::Outcome::kOk:
      return {};
    case DataFileReader::Outcome::kKeyMissing:
      return Fail(Code::kBadEncryptionKey, "The file '", channel.name(), "' needs a KEY.");
    case DataFileReader::Outcome::kWrongKey:
      return Fail(Code::kBadEncryptionKey, "The key of the file '", channel.name(), "' is wrong.");
    case DataFileReader::Outcome::kNoCipher:
      return CipherFailure(error);
    default:
      return Damaged(channel);
  }
}

template <typename Number>
bool ParseAll(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

template <typename Real>
bool ParseReal(std::string_view text, Domain domain, Value& value) {
  Real number = 0;
  if (!ParseAll(text, number) || !std::isfinite(number)) return false;
  value = Value::Real(number, domain);
  return true;
}

// The short way for numbers as UNLOAD writes them. It also rounds a FLOAT only once.
bool ParsePlainNumber(std::string_view text, const Type& type, Value& value) {
  if (type.domain == Domain::kFloat) return ParseReal<float>(text, type.domain, value);
  if (type.domain == Domain::kDouble) return ParseReal<double>(text, type.domain, value);
  int64_t number = 0;
  if (type.family() != Family::kInteger || !ParseAll(text, number)) return false;
  value.SetInteger(number, Domain::kBigInt);
  return true;
}

struct LoadRules {
  std::vector<std::string> columns;  // that the file has; empty for all
  bool defaults = false;
  bool checks = true;
};

// The long column whose long values are stored and logged from a spool, in pieces: one that no
// index, and so no key, needs whole, in a table without checks that are to be met. The last binary
// column comes first, since SQLite builds a row's record whole but for zeros at its end, which only
// a binary value can stand in for. Failing that, the last long text column whose texts are stored
// as the file has them: SQLite holds such a text once, in the record, and the loader not at all.
std::optional<size_t> SpooledColumn(const TableDef& table, const LoadRules& rules,
                                    bool texts_as_read, bool national_texts_as_read) {
  if (table.kind != TableKind::kBase || (rules.checks && !table.checks.empty())) return {};
  const auto last = [&](auto takes) -> std::optional<size_t> {
    for (size_t position = table.columns.size(); position-- > 0;) {
      const ColumnDef& column = table.columns[position];
      const auto has_column = [&](const IndexDef& index) {
        return std::ranges::any_of(
            index.parts, [&](const IndexDef::Part& part) { return part.column_id == column.id; });
      };
      if (takes(column.type.domain) && std::ranges::none_of(table.indexes, has_column)) {
        return position;
      }
    }
    return {};
  };
  if (const auto binary = last([](Domain domain) { return domain == Domain::kLongBinary; })) {
    return binary;
  }
  return last([&](Domain domain) {
    return (domain == Domain::kLongVarchar && texts_as_read) ||
           (domain == Domain::kLongNVarchar && national_texts_as_read);
  });
}

// Stores one row of the file after the other. Its buffers serve them all.
class RowLoader {
 public:
  RowLoader(Session& session, Table& table, const LoadRules& rules, std::vector<size_t> positions,
            const CharsetInfo* charset)
      : table_(table),
        rules_(rules),
        positions_(std::move(positions)),
        listed_(positions_.size()),
        spool_(FieldSpool::Of(session.transaction().store())),
        row_(table.definition().columns.size()) {
    to_database_.Set(session.text().charset(), charset);
    to_national_.Set(UTLocale::UTF8(), charset);
    spooled_column_ = SpooledColumn(table.definition(), rules, to_database_.is_identity(),
                                    to_national_.is_identity());
    for (size_t position = 0; position < row_.size(); ++position) {
      if (std::ranges::count(positions_, position) == 0) positions_.push_back(position);
    }
  }

  Status LoadRow(RowReader& reader) {
    size_t count = 0;
    long_value_.reset();
    do {
      if (count == listed_) return WrongCount("more");
      const size_t position = positions_[count++];
      TRY(reader.Read(field_, position == spooled_column_ ? &spool_ : nullptr));
      TRY(TakeField(position));
    } while (!field_.ends_row);
    if (count < listed_ && !rules_.defaults) return WrongCount("fewer");

    for (const size_t position : std::span(positions_).subspan(count)) {
      row_[position] = rules_.defaults ? TRY(table_.DefaultOf(position)) : Value();
    }
    return table_.Load(row_, rules_.checks, long_value_ ? &*long_value_ : nullptr);
  }

 private:
  Status WrongCount(std::string_view comparison) const {
    return Fail(Code::kWrongValueCount, "There are ", comparison, " than ", listed_, " values.");
  }

  Status TakeField(size_t position) {
    const ColumnDef& column = table_.definition().columns[position];
    const Family family = column.type.family();
    Value& value = row_[position];
    // A binary field is stored as bytes even in a text column, as the column converts them; such a
    // rare one is taken whole.
    if (field_.spooled && family != Family::kBinary && field_.kind != Field::Kind::kText) {
      TRY(TakeSpooled());
    }
    if (field_.spooled) {  // into a binary column whatever the field's kind, or a text into text
      value.SetBytes({}, family == Family::kBinary         ? Domain::kLongBinary
                         : family == Family::kNationalText ? Domain::kLongNVarchar
                                                           : Domain::kLongVarchar);
      long_value_ = LongValue{position, &spool_};
    } else if (field_.kind == Field::Kind::kNull) {
      value.SetNull(column.type.domain);
    } else if (field_.kind == Field::Kind::kBinary || family == Family::kBinary) {
      TakeBytes(field_.bytes, Domain::kLongBinary, value);
    } else if (family == Family::kNationalText) {
      TakeBytes(TRY(RecodeExactly(to_national_, field_.bytes, column.name)), Domain::kLongNVarchar,
                value);
    } else if (!ParsePlainNumber(field_.bytes, column.type, value)) {
      TakeBytes(TRY(RecodeExactly(to_database_, field_.bytes, column.name)), Domain::kLongVarchar,
                value);
    }
    return {};
  }

  // The spool's bytes back in the field, as if it had been read whole.
  Status TakeSpooled() {
    field_.bytes.resize(spool_.size());
    TRY(spool_.Read(0, field_.bytes));
    field_.spooled = false;
    return {};
  }

  // A long field's buffer becomes the value's, rather than a second copy of its bytes; the field
  // keeps its buffer for the next row where that is cheap to copy.
  void TakeBytes(std::string_view bytes, Domain domain, Value& value) {
    constexpr size_t kLongField = size_t{64} << 10;
    if (bytes.size() < kLongField || bytes.data() != field_.bytes.data()) {
      return value.SetBytes(bytes, domain);
    }
    value = Value::Bytes(std::exchange(field_.bytes, {}), domain);
  }

  Table& table_;
  const LoadRules& rules_;
  std::vector<size_t> positions_;  // the file's columns in its order, and then the others
  size_t listed_;
  Recoder to_database_;
  Recoder to_national_;
  std::optional<size_t> spooled_column_;
  FieldSpool spool_;
  std::optional<LongValue> long_value_;  // of the row being loaded
  Field field_;
  Row row_;
};

class Load final : public Statement {
 public:
  explicit Load(Parser& parser) : table_(parser.Qualified()) {
    if (parser.Sees("(")) rules_.columns = parser.NamesInParentheses();
    parser.Expect("from");
    file_.ParseName(parser);
    while (file_.Accept(parser) || AcceptOption(parser)) {
    }
  }

  Status Execute(Frame& frame) const override {
    Session& session = frame.session;
    const std::string name = TRY(file_.Name(frame));
    const std::optional<std::string> key = TRY(file_.Key(frame));
    int64_t count = 0;
    bool permanent = false;
    TRY(ChangeRows(frame, table_, Privilege::kInsert, [&](Table& table) -> Status {
      permanent = table.definition().kind == TableKind::kBase;
      count = TRY(Read(session, table, name, key));
      return {};
    }));
    // A foreign key that waits for the commit may be waiting for the next table's rows.
    if (permanent && !TRY(session.references().FindViolation())) TRY(session.Commit());
    frame.row_count = session.last_row_count = count;
    return {};
  }

 private:
  bool AcceptOption(Parser& parser) {
    if (parser.Accept("defaults")) {
      rules_.defaults = parser.Switch();
    } else if (parser.Accept("check constraints")) {
      rules_.checks = parser.Switch();
    } else if (parser.Accept("encoding")) {
      encoding_ = parser.String();
    } else {
      return parser.Accept("computes off") || parser.Accept("strip off") ||
             parser.Accept("with checkpoint off");
    }
    return true;
  }

  Result<const CharsetInfo*> Charset(Session& session, const TableDef& table) const {
    if (!encoding_) return HasNationalColumn(table) ? UTLocale::UTF8() : session.text().charset();
    const CharsetInfo* charset = TRY(GetCharset(*encoding_));
    if (charset->min_char_size() == 1) return charset;
    return Fail(Code::kUnknownCharset, "A data file cannot have the encoding '", *encoding_, "'.");
  }

  Result<int64_t> Read(Session& session, Table& table, const std::string& name,
                       const std::optional<std::string>& key) const {
    const TableDef& definition = table.definition();
    std::vector<size_t> positions = rules_.columns.empty()
                                        ? definition.AllColumns()
                                        : TRY(definition.GetColumns(rules_.columns));
    const CharsetInfo* charset = TRY(Charset(session, definition));
    RowLoader loader(session, table, rules_, std::move(positions), charset);

    Channel channel(session.transaction());
    TRY(channel.Open(name, Channel::Direction::kRead));
    ChannelInput input(channel);
    DataFileReader file(input);
    TRY(OpenRows(file, key, channel));

    RowReader reader(file.rows(), file_.escape());
    int64_t count = 0;
    Status status;
    for (; status.ok() && !reader.AtEnd(); ++count) status = loader.LoadRow(reader);
    // Trouble with the file is the cause of whatever was wrong with the last row.
    TRY(channel.status());
    if (file.is_damaged()) return Damaged(channel);
    if (status.ok()) return count;
    return Fail(status.code(), "Row ", count, " of '", name, "': ", status.error().message);
  }

  QualifiedName table_;
  FileClauses file_;
  LoadRules rules_;
  std::optional<std::string> encoding_;
};

}  // namespace

void RegisterLoad(Registry& registry) {
  registry.AddStatement("load table",
                        [](Parser& parser) { return std::make_shared<Load>(parser); });
}

}  // namespace dbserver
