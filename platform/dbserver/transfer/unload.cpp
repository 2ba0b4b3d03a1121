// UNLOAD TABLE t TO file, and UNLOAD query TO file.
#include <algorithm>

#include "crypto/error.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/table_bytes.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/store/store.h"
#include "dbserver/transfer/channel.h"
#include "dbserver/transfer/file_clauses.h"
#include "dbserver/transfer/transfer.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"
#include "locale/charset/ut_locale.h"
#include "storage/data_file/output_chain.h"
#include "storage/data_file/row_writer.h"

namespace dbserver {
namespace {

using admintool::CharsetInfo;
using admintool::UTLocale;
using admintool::UTOStream;

// The foot of the chain of streams. The descriptor stays with the channel.
class ChannelOutput final : public admintool::PosixOStream {
 public:
  explicit ChannelOutput(Channel& channel) : channel_(channel) {}

 private:
  size_t do_put(const uint8_t* bytes, size_t count) override {
    const size_t written = channel_.Write({bytes, count});
    if (written < count) set_eof();
    return written;
  }

  Channel& channel_;
};

// What a long value is read from the table by.
constexpr size_t kLongPiece = size_t{256} << 10;

// Gives each value the text that a client would fetch.
class RowPrinter {
 public:
  RowPrinter(Session& session, const std::vector<Column>& columns, UTOStream& output, char escape,
             const CharsetInfo* charset)
      : caster_(session.caster()),
        columns_(columns),
        output_(output),
        writer_(output, escape, charset) {
    from_database_.Set(charset, session.text().charset());
  }

  // A value that is left in the table is read from there.
  Status Print(Row& row, std::span<TableBytes* const> in_table) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (in_table[i] != nullptr) {
        TRY(PrintFromTable(*in_table[i], row[i], columns_[i]));
      } else {
        TRY(Print(row[i], columns_[i]));
      }
    }
    writer_.EndRow();
    return {};
  }

 private:
  // Piece by piece where the bytes are written as they are; whole where they must be converted.
  Status PrintFromTable(TableBytes& table, Value& value, const Column& column) {
    const Family family = value.family();
    const bool as_stored = family == Family::kBinary || family == Family::kNationalText ||
                           (family == Family::kText && from_database_.is_identity());
    if (!as_stored || table.size() <= kLongPiece) {
      piece_.resize(table.size());
      TRY(table.Read(0, piece_));
      value.SetBytes(piece_, value.domain());
      return Print(value, column);
    }
    for (uint64_t offset = 0; offset < table.size() && output_; offset += piece_.size()) {
      piece_.resize(std::min<uint64_t>(kLongPiece, table.size() - offset));
      TRY(table.Read(offset, piece_));
      if (offset == 0) {
        writer_.StartLongValue(piece_, family == Family::kBinary);
      } else {
        writer_.ContinueLongValue(piece_);
      }
    }
    writer_.EndLongValue();
    return {};
  }

  Status Print(Value& value, const Column& column) {
    const Family family = value.family();
    if (value.is_null()) {
      writer_.Null();
    } else if (family == Family::kBinary) {
      writer_.Binary(value.bytes());
    } else if (family == Family::kNationalText) {
      writer_.Text(value.bytes());
    } else if (IsNumeric(family)) {
      writer_.Text(NumberToText(value));
    } else {
      TRY(caster_.ToDomain(value, Domain::kLongVarchar));
      writer_.Text(TRY(RecodeExactly(from_database_, value.bytes(), column.name)));
    }
    return {};
  }

  const Caster& caster_;
  const std::vector<Column>& columns_;
  UTOStream& output_;
  admintool::RowWriter writer_;
  Recoder from_database_;
  std::string piece_;
};

class Unload final : public Statement {
 public:
  explicit Unload(Parser& parser) {
    if (parser.Accept("table")) {
      table_ = parser.Qualified();
    } else {
      query_ = parser.Subquery();
    }
    parser.Expect("to");
    file_.ParseName(parser);
    while (file_.Accept(parser) || AcceptAlgorithm(parser)) {
    }
  }

  Status Execute(Frame& frame) const override {
    const std::string name = TRY(file_.Name(frame));
    const std::optional<std::string> key = TRY(file_.Key(frame));
    if (algorithm_ && !key) return Fail(Code::kSyntax, "ALGORITHM needs ENCRYPTED KEY.");
    const auto plan = TRY(plan_.Get(frame, [&]() -> Result<Plan> {
      // With the base of the rows, long values are read from the table in pieces.
      return TranslateQuery(frame, query_ ? *query_ : TRY(AllRows(frame)), /*want_base=*/true);
    }));

    Transaction& transaction = frame.session.transaction();
    Channel channel(transaction);
    TRY(channel.Open(name, Channel::Direction::kWrite));
    const admintool::DataFileEncoding encoding{
        .compress = file_.compressed(),
        .key = key,
        .algorithm = algorithm_ ? algorithm_->c_str() : nullptr,
        .chunk_size = static_cast<uint16_t>(transaction.store().page_size())};
    frame.row_count = frame.session.last_row_count = TRY(Write(frame, *plan, encoding, channel));
    return channel.Finish();
  }

 private:
  bool AcceptAlgorithm(Parser& parser) {
    if (!parser.Accept("algorithm")) return false;
    algorithm_ = parser.String();
    return true;
  }

  // SELECT * FROM the table, ordered by the key's columns as they stand in the table.
  Result<Query> AllRows(Frame& frame) const {
    const TableDefPtr table = TRY(frame.session.catalog().GetTable(table_, frame.user));
    Query query;
    Select& select = query.selects.emplace_back();
    select.items.emplace_back().expr.kind = Expr::Kind::kStar;
    select.from.emplace_back().name = table_;
    if (!file_.ordered() || table->primary_key() == nullptr) return query;

    std::vector<size_t> positions = table->PositionsOf(*table->primary_key());
    std::ranges::sort(positions);
    for (const size_t position : positions) {
      query.order.push_back({{.kind = Expr::Kind::kName, .name = table->columns[position].name}});
    }
    return query;
  }

  // A selection from one table is written like the table, even if it leaves the NCHAR columns out.
  Result<bool> NeedsUtf8(Frame& frame, const Plan& plan) const {
    const auto is_national = [](const Column& column) {
      return column.type.family() == Family::kNationalText;
    };
    if (std::ranges::any_of(plan.columns, is_national)) return true;
    if (!query_) return false;
    const std::vector<TableExpr>& from = query_->selects.front().from;
    if (from.size() != 1 || from.front().kind != TableExpr::Kind::kTable) return false;
    return HasNationalColumn(*TRY(frame.session.catalog().GetTable(from.front().name, frame.user)));
  }

  Result<int64_t> Write(Frame& frame, const Plan& plan, const admintool::DataFileEncoding& encoding,
                        Channel& channel) const {
    const CharsetInfo* charset =
        TRY(NeedsUtf8(frame, plan)) ? UTLocale::UTF8() : frame.session.text().charset();
    admintool::StreamHolder streams;
    admintool::DBQDCIError error;
    UTOStream* output =
        CreateOutputStream(std::make_unique<ChannelOutput>(channel), encoding, streams, error);
    if (output == nullptr) return CipherFailure(error);

    RowPrinter printer(frame.session, plan.columns, *output, file_.escape(), charset);
    int64_t count = 0;
    const auto print = [&](Row& row, std::span<TableBytes* const> in_table) -> Status {
      TRY(printer.Print(row, in_table));
      ++count;
      return channel.status();
    };
    const Status status = RunPlanInPieces(frame, plan, print);
    // An unfinished row keeps the reader of a pipe from taking the rows so far for all.
    if (!status.ok()) output->put(uint8_t{'\''});
    const bool complete = streams.close();
    TRY(status);
    TRY(channel.status());
    if (complete) return count;
    return Fail(Code::kIoError, "Cannot compress or encrypt the file '", channel.name(), "'.");
  }

  QualifiedName table_;
  std::shared_ptr<const Query> query_;
  FileClauses file_;
  std::optional<std::string> algorithm_;
  PlanCache plan_;
};

}  // namespace

void RegisterUnload(Registry& registry) {
  registry.AddStatement("unload", [](Parser& parser) { return std::make_shared<Unload>(parser); });
}

}  // namespace dbserver
