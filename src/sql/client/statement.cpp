#include "sql/client/statement.h"

#include <utility>

namespace admintool::sql {
namespace {

constexpr size_t kUsualColumnCount = 25;
constexpr size_t kUsualStringLength = 256;

Status LocalError(an_sql_code code, std::string_view message) {
  SQLCA ca{};
  ca.sqlcode = code;
  ca.sqlerrml = static_cast<short>(message.copy(ca.sqlerrmc, SQL_MAX_MESSAGE_LENGTH));
  return Status(ca);
}

// A description says how many entries it needs if it does not fit.
void DescribeAll(SQLCA& ca, Descriptor& described, FunctionRef<void(SQLDA*)> describe) {
  described = Descriptor(kUsualColumnCount);
  describe(described.get());
  if (ca.sqlcode >= 0 && described.size() > described.capacity()) {
    described = Descriptor(described.size());
    describe(described.get());
  }
  if (ca.sqlcode < 0) described = {};
}

}  // namespace

Statement::Statement(SQLCA& ca, ZString sql, bool for_update) {
  dbpp_prepare_describe_16(&ca, nullptr, nullptr, &number_, sql.c_str(), nullptr, nullptr, 0, 0,
                           for_update ? SQL_CURSOR_FOR_UPDATE : 0);
  status_ = Status(ca);
  if (status_) ca_ = &ca;
}

Statement::Statement(Statement&& other) noexcept { *this = std::move(other); }

Statement& Statement::operator=(Statement&& other) noexcept {
  Release();
  ca_ = std::exchange(other.ca_, nullptr);
  number_ = other.number_;
  status_ = std::move(other.status_);
  return *this;
}

Statement::~Statement() { Release(); }

void Statement::Release() noexcept {
  if (!is_prepared()) return;
  const KeptOutcome kept(*ca_);
  dbpp_dropstmt(std::exchange(ca_, nullptr), nullptr, nullptr, &number_);
}

Status Statement::Unprepared() const {
  if (status_.failed()) return status_;
  return LocalError(SQLC_INVALID_STATEMENT, "The statement is not prepared.");
}

Status Statement::ExecuteWith(const Descriptor& input, int rows, Descriptor* output) {
  if (!is_prepared()) return Unprepared();
  SQLDA* into = output != nullptr ? output->get() : nullptr;
  if (rows > 1) {
    dbpp_execute_array(ca_, nullptr, nullptr, &number_, input.get(), into, rows);
  } else {
    dbpp_execute_into(ca_, nullptr, nullptr, &number_, input.get(), into);
  }
  return Status(*ca_);
}

Status Statement::Describe(Descriptor& described, int kind, bool user_types) {
  if (!is_prepared()) return Unprepared();
  DescribeAll(*ca_, described, [&](SQLDA* sqlda) {
    dbpp_describe_usertypes(ca_, nullptr, nullptr, &number_, sqlda, kind, user_types);
  });
  return Status(*ca_);
}

Cursor Statement::Open(const CursorOptions& options, const Descriptor& input) {
  Cursor cursor;
  cursor.Open(*this, options, input);
  return cursor;
}

Status Statement::Drop() {
  if (!is_prepared()) return {};
  SQLCA* ca = std::exchange(ca_, nullptr);
  dbpp_dropstmt(ca, nullptr, nullptr, &number_);
  return Status(*ca);
}

Cursor::Cursor(Statement&& statement, const CursorOptions& options, const Descriptor& input)
    : owned_(std::move(statement)) {
  Open(owned_, options, input);
}

Cursor::Cursor(Cursor&& other) noexcept { *this = std::move(other); }

Cursor& Cursor::operator=(Cursor&& other) noexcept {
  Release();
  ca_ = std::exchange(other.ca_, nullptr);
  owned_ = std::move(other.owned_);
  name_ = std::move(other.name_);
  row_count_ = other.row_count_;
  row_ = std::move(other.row_);
  status_ = std::move(other.status_);
  return *this;
}

Cursor::~Cursor() { Release(); }

void Cursor::Release() noexcept {
  if (!is_open()) return;
  const KeptOutcome kept(*ca_);
  dbpp_close(std::exchange(ca_, nullptr), name_.c_str());
}

void Cursor::Open(Statement& statement, const CursorOptions& options, const Descriptor& input) {
  if (!statement.is_prepared()) {
    status_ = statement.Unprepared();
    return;
  }
  name_ = options.name != nullptr ? options.name
                                  : "CURSOR_" + std::to_string(uint16_t(statement.number_));
  const int flags = (options.isolation ? SQL_CURSOR_ISOLATION_GIVEN : 0) |
                    (options.for_update ? SQL_CURSOR_FOR_UPDATE : 0);
  dbpp_open(statement.ca_, name_.c_str(), nullptr, nullptr, &statement.number_, input.get(), 0,
            options.isolation.value_or(0), flags);
  status_ = Status(*statement.ca_);
  if (status_.failed()) return;
  ca_ = statement.ca_;
  row_count_ = status_.rows();
}

const Status& Cursor::Call(FunctionRef<void(SQLCA* ca, const char* name)> call) {
  if (is_open()) {
    call(ca_, name_.c_str());
    status_ = Status(*ca_);
  } else if (!status_.failed()) {
    status_ = LocalError(SQLC_CURSOR_NOT_OPEN, "The cursor is not open.");
  }
  return status_;
}

bool Cursor::NextInto(Outputs outputs) {
  SQLDA* buffers = row_.Prepare(outputs, kUsualStringLength);
  Call([&](SQLCA* ca, const char* name) {
    dbpp_fetch(ca, name, SQL_FETCH_RELATIVE, 1, buffers, 0, 0);
    if (ca->sqlcode == SQLC_TRUNCATED && row_.GrowForCutValues()) {
      dbpp_fetch(ca, name, SQL_FETCH_RELATIVE, 0, buffers, 0, 0);
    }
  });
  if (!status_.has_row()) return false;
  row_.Deliver(outputs);
  return true;
}

const Status& Cursor::Fetch(Descriptor& output, long offset, int rows) {
  return Call([&](SQLCA* ca, const char* name) {
    dbpp_fetch_array(ca, name, SQL_FETCH_RELATIVE, offset, output.get(), 0, 0, rows);
  });
}

const Status& Cursor::Move(long offset) {
  Descriptor none;
  return Fetch(none, offset);
}

const Status& Cursor::GetData(size_t column, size_t offset, Descriptor& piece) {
  return Call([&](SQLCA* ca, const char* name) {
    dbpp_get_data(ca, name, static_cast<int>(column + 1), static_cast<long>(offset), piece.get(),
                  0);
  });
}

const Status& Cursor::ReadPieces(size_t column, uint16_t type, size_t offset, size_t piece_size,
                                 FunctionRef<void(std::string_view piece)> take) {
  Descriptor piece(1);
  piece[0].Allocate(type, piece_size);
  while (GetData(column, offset, piece).has_row() && !piece[0].bytes().empty()) {
    offset += piece[0].bytes().size();
    take(piece[0].bytes());
    if (!piece[0].is_cut()) break;
  }
  return status_;
}

const Status& Cursor::Put(const Descriptor& input, int rows) {
  return Call(
      [&](SQLCA* ca, const char* name) { dbpp_put_array(ca, name, input.get(), nullptr, rows); });
}

const Status& Cursor::Resume() { return Call(dbpp_resume); }

const Status& Cursor::Describe(Descriptor& described, bool user_types) {
  return Call([&](SQLCA* ca, const char* name) {
    DescribeAll(*ca, described, [&](SQLDA* sqlda) {
      dbpp_describe_usertypes_cursor(ca, name, sqlda, SQL_DESCRIBE_OUTPUT, user_types);
    });
  });
}

Status Cursor::Close() {
  if (!is_open()) return {};
  SQLCA* ca = std::exchange(ca_, nullptr);
  dbpp_close(ca, name_.c_str());
  status_ = Status(*ca);
  if (status_ && owned_.is_prepared()) status_ = owned_.Drop();
  owned_ = {};
  return status_;
}

}  // namespace admintool::sql
