// sync_conversation PORT compress|plain probe USER PASSWORD
// sync_conversation PORT compress|plain sync USER PASSWORD REMOTE_ID [OPTION...]
//
// Talks to a synchronization server on the loopback port through the client's own connection,
// command writer and response reader, and prints each response as a line:
//   probe: the probe hello with its FLUSH, a hello with SET_TIMEOUT, then a ping's login.
//   sync:  a whole synchronization of two tables for two subscriptions, the upload's rows read
//          from the input, one a line: "TABLE OPCODE WORD..." with "| WORD..." after an update's
//          first image (words as in sync/rows/row_text.h, key columns first, and long values as
//          "x" and hexadecimal or "null"). The download comes back as "row TABLE OPCODE WORD...".
// Options of sync:
//   --progress N     the subscriptions' progress (without it, a first synchronization)
//   --check N        a check subscription with that progress
//   --offset N       the upload's highest log offset (END_TRANSACTION)
//   --ldt D:M        the subscriptions' last download time (date word, microseconds), which
//                    ROWPACK_DOWNLOAD prints after its row count
//   --digest         SCHEMA_DIGEST in place of TABLES
//   --cut            the download is cut: go on from where it stopped on a new connection
// Exit status 0 when the conversation could be read to its end, 1 when not, 2 for bad arguments.
#include <admintool/library.h>

#include <bit>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sync/local/definitions/sync_info.h"
#include "sync/local/table_order.h"
#include "sync/protocol/connection/server_connection.h"
#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/senders/command_senders.h"
#include "sync/protocol/wire/response_reader.h"
#include "sync/report/sync_output.h"
#include "sync/rows/long_values.h"
#include "sync/rows/row_text.h"

using namespace admintool;
using namespace admintool::sync;

namespace {

// The entries the senders queue, in order.
class Queue {
 public:
  // As large as the client's own queue, because refused entries would make the senders fail.
  ResponseQueue queue{SyncConversation::kExpectedResponses};
  void clear() { queue.Reset(); }
  // Entries are looked up by index and never removed here, so an index stays good until clear().
  size_t size() const { return queue.Queued(); }
  const ResponseQueueItem* operator[](size_t index) const {
    return queue.At(static_cast<uint16_t>(index));
  }
};

// The least a connection needs from its host: fixed answers, no certificates, no hooks, and errors
// printed to the error stream.
class Owner final : public ConnectionOwner {
 public:
  const VerbosityInfo& GetVerbosity() const override { return verbosity; }
  void LogIOError() override { ReportStreamError(false); }
  void SetOutputFailed() override { std::cerr << "output failed\n"; }
  uint16_t GetLivenessTimeout() override { return 240; }
  bool ContinueRunning() override { return true; }
  std::optional<std::string> GetCertificate(std::string_view) override { return std::nullopt; }
  std::string GetRemoteId() override { return remote_id; }
  bool HidePasswords() const override { return true; }
  void ReportStreamError(bool) override {
    // Conversation sets the pointer before it connects and clears it before it closes, so an error
    // reported outside that span has no connection to ask.
    if (connection != nullptr) {
      std::cerr << "stream: " << connection->GetStreamError().CreateErrorString() << '\n';
    }
  }
  void ReportStatus(int) override {}
  void ResetUploadByteCount() override {}
  bool HookExists(const char*) override { return false; }
  HookRun CallHook(const char*, std::vector<HookEntry>&) override { return HookRun::kNotRun; }

  VerbosityInfo verbosity;
  std::string remote_id;
  ServerConnection* connection = nullptr;
};

// Prints every error and warning of the protocol layer.
class Printer final : public ListenerItem {
 public:
  Printer() {
    // These flags choose what the listener is handed; they are set before it is added, so that
    // nothing is missed in between.
    callHandleError = callHandleWarning = true;
    SyncOutput::AddListener(this);
  }
  ~Printer() override { SyncOutput::RemoveListener(this); }
  void HandleError(const char* text, uint32_t msgid, uint32_t) override {
    std::cerr << "error " << msgid << ": " << text << '\n';
  }
  void HandleWarning(const char* text, uint32_t msgid, uint32_t) override {
    std::cerr << "warning " << msgid << ": " << text << '\n';
  }
};

// A synchronized table: its columns in column-id order, and the same in row order (key first)
// for the packed rows.
struct TableDef {
  // Points into `columns`, whose entries point into `names`. After Define() neither vector may
  // grow, and a copy of the struct would still point into the original.
  Article article;
  std::vector<Column> columns;
  std::vector<std::string> names;
  // The key columns also stand first in row_columns, so an index into key_columns means the same
  // column in both lists and in row_long.
  std::vector<row_text::Column> row_columns, key_columns;
  std::vector<bool> row_long;  // per column in row order
};

// One column as Define() takes it, in column-id order. Key columns need not come first, since
// Define() works out the row order itself.
struct ColumnSpec {
  const char* name;
  uint16_t domain;
  uint32_t width;
  uint16_t scale;
  bool nullable, key;
};

// Tells which domains keep their value outside the packed row. Image() and PrintTable() both go by
// this answer, so a domain missing here would shift all that follows it.
bool IsLong(uint16_t domain) {
  switch (domain) {
    case DOMAIN_LONGVARCHAR:
    case DOMAIN_LONGBINARY:
    case DOMAIN_LONGBITSTRING:
    case DOMAIN_LONGNVARCHAR:
    case DOMAIN_XML:
    case DOMAIN_ST_GEOMETRY:
      return true;
    default:
      return false;
  }
}

void Define(TableDef& table, uint32_t tid, const char* name, std::vector<ColumnSpec> specs) {
  table.article._tid = tid;
  std::strcpy(table.article._tableName, name);
  table.columns.resize(specs.size());
  // Needed for the c_str() pointers below: a short string may keep its text inside the string
  // object, and a reallocation would move it and leave _columnName dangling.
  table.names.reserve(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    table.names.emplace_back(specs[i].name);
    Column& column = table.columns[i];
    column._columnName = table.names[i].c_str();
    column._domainId = specs[i].domain;
    column._width = specs[i].width;
    column._scale = specs[i].scale;
    column._nullable = specs[i].nullable;
    column._primary = specs[i].key;
  }
  table.article._columnList = table.columns.data();
  table.article._columnListCnt = static_cast<uint32_t>(specs.size());
  // Two passes put the key columns first and keep the column-id order within both groups: for
  // "every" the row order is id, small, big, name, price, moment, memo, uuid, ratio.
  for (const bool keys : {true, false}) {
    for (const ColumnSpec& spec : specs) {
      if (spec.key != keys) continue;
      const row_text::Column column{static_cast<a_defined_domain>(spec.domain), spec.nullable};
      table.row_columns.push_back(column);
      table.row_long.push_back(IsLong(spec.domain));
      if (keys) table.key_columns.push_back(column);
    }
  }
}

// An image from words in row order: the packed row, then its long values.
std::optional<std::vector<uint8_t>> Image(const TableDef& table,
                                          std::vector<std::string_view> words, bool with_longs) {
  if (words.size() != table.row_columns.size()) return std::nullopt;
  std::vector<std::vector<uint8_t>> longs;
  for (size_t i = 0; i < words.size(); ++i) {
    // A null long value stays the word "null" in the row and adds nothing to `longs`, so the
    // values after the row belong to the columns that are not null.
    if (!table.row_long[i] || words[i] == "null") continue;
    auto value = row_text::Hex(words[i]);
    if (!value) return std::nullopt;
    longs.push_back(std::move(*value));
    // The row itself holds just this mark where a long value is present. `words` is the function's
    // own copy, so the caller's words keep the value.
    words[i] = "~";
  }
  auto row = row_text::PackRow(table.row_columns, words);
  if (!row) return std::nullopt;
  // Deletes leave the long values out, while their marks stay in the row.
  if (with_longs) {
    for (const auto& value : longs) AppendLongValue(*row, value);
  }
  return row;
}

// The records of one table of a download body, from `reader` on; false when they do not parse.
bool PrintTable(const TableDef& table, size_t index, ByteView body, ByteReader& reader) {
  // Taken from the whole row, and also used below for rows that hold the key alone.
  const rp_length bit_bytes = row_text::BitBytes(table.row_columns);
  for (;;) {
    const auto opcode = reader.Read<uint8_t>();
    // A body that runs out before the closing 0 of a table is malformed, so this is checked before
    // the opcode is used.
    if (!reader.ok()) return false;
    if (opcode == 0) return true;
    std::string line = "row " + std::to_string(index) + " " + std::to_string(opcode);
    // This opcode has no row after it and is printed alone.
    if (opcode == 10) {
      std::cout << line << '\n';
      continue;
    }
    // Passes over the four bytes that follow this opcode and prints nothing.
    if (opcode == 4) {
      reader.Skip(4);
      continue;
    }
    if (opcode != 1 && opcode != 2) return false;
    // Opcode 1 is followed by a full row with its long values, opcode 2 by the key columns alone.
    const bool upsert = opcode == 1;
    const auto& columns = upsert ? table.row_columns : table.key_columns;
    auto row = row_text::UnpackRow(columns, body.subspan(reader.position()), 0, bit_bytes);
    if (!row) return false;
    // The row does not state its length up front; unpacking tells how many bytes it took, and its
    // long values start right after them.
    reader.Skip(row->used);
    for (size_t i = 0; i < row->words.size(); ++i) {
      std::string word = row->words[i];
      // Long values follow in row order, one for each long column that is not null. Skipping the
      // read for a null keeps the reader in step.
      if (table.row_long[i] && word != "null") {
        const auto value = ReadLongValue(reader, SIZE_MAX);
        if (!value) return false;
        word = row_text::HexWord(*value);
      }
      line += " " + word;
    }
    std::cout << line << '\n';
  }
}

// One connection with its sender, its reader and the list of expected responses. The sender adds
// entries to the queue and Next() walks through them, so responses are matched to commands by
// order and handle. Connect() may be called again after Disconnect() and starts with an empty
// queue.
class Conversation {
 public:
  Conversation(Owner& owner, bool compress) : owner_(owner), compress_(compress) {}

  bool Connect(uint16_t port) {
    connection_ = std::make_unique<ServerConnection>(owner_);
    // Set before tvConnect(), so that an error during the connect can be printed.
    owner_.connection = connection_.get();
    const std::string address = "host=127.0.0.1;port=" + std::to_string(port);
    if (!connection_->initStreams(nullptr) ||
        !connection_->tvConnect(
            {.type = "tcpip", .address = address.c_str(), .no_stream_compress = !compress_})) {
      return false;
    }
    // The entries of an earlier connection are lost here; a caller that still needs them has to
    // copy them first, as Sync::Resume() does.
    queue_.clear();
    sender_.emplace(connection_->GetStream(), &owner_, &queue_.queue);
    reader_.emplace(connection_->GetStream(), &owner_);
    next_ = 0;
    return true;
  }

  void Disconnect() {
    // The reader and the sender work on the connection's stream, so they go before it. With them
    // go the reader's chunk index and byte count.
    reader_.reset();
    sender_.reset();
    owner_.connection = nullptr;
    if (connection_) connection_->tvDisconnect();
    connection_.reset();
  }

  ProtocolSender& send() { return *sender_; }
  TVResponseReader& reader() { return *reader_; }
  ServerConnection& connection() { return *connection_; }
  Queue& queue() { return queue_; }

  bool Flush() { return connection_->GetStream()->Flush(true); }

  // The next expected response's header; prints and passes over warnings.
  const ResponseQueueItem* Next(TVResponseId* id) {
    if (next_ >= queue_.size()) return nullptr;
    // Moves on before the response is read: one call uses up one entry, however many warnings come
    // first.
    const ResponseQueueItem* expected = queue_[next_++];
    for (;;) {
      uint16_t handle = 0;
      if (!reader_->ReadResponse(true) || !reader_->GetCmdHdl(&handle) ||
          !reader_->GetResponseId(id)) {
        return nullptr;
      }
      // Responses arrive in the order of their commands, so another handle means that the two
      // sides are out of step, and reading on would give payloads to the wrong command.
      if (handle != expected->_cmdHdl) {
        std::cerr << "response under " << handle << " for " << expected->_cmdHdl << '\n';
        return nullptr;
      }
      // A warning comes under the handle of the command it concerns and before its real response,
      // so the loop stays with the same entry.
      if (*id != TVRESP_WARNING) return expected;
      ServerMessage warning;
      if (!ReadServerMessage(*reader_, &warning)) return nullptr;
      std::cout << "WARNING " << warning.code << " " << warning.text << '\n';
    }
  }

  // Becomes false again when more commands are sent, since new entries are added behind next_;
  // Probe() relies on this for its second batch.
  bool Done() const { return next_ >= queue_.size(); }

 private:
  Owner& owner_;
  bool compress_;
  std::unique_ptr<ServerConnection> connection_;
  Queue queue_;
  std::optional<ProtocolSender> sender_;
  std::optional<TVResponseReader> reader_;
  size_t next_ = 0;
};

// Prints a response whose payload needs no context; false when it does not read.
bool PrintSimple(TVResponseReader& reader, TVResponseId id) {
  std::cout << GetProtocolResponseName(id);
  switch (id) {
    case TVRESP_SERV_INFO2: {
      ServerInfo info;
      if (!ReadServerInfo(reader, &info)) return false;
      // Wrapped in int because a one-byte integer would print as a character.
      std::cout << " " << info.supported_bits << " " << info.required_bits << " " << int{info.major}
                << "." << int{info.minor} << "." << int{info.patch} << " " << info.build;
      break;
    }
    case TVRESP_TIMEOUT: {
      uint16_t seconds = 0;
      if (!ReadTimeout(reader, &seconds)) return false;
      std::cout << " " << seconds;
      break;
    }
    case TVRESP_AUTH:
    case TVRESP_AUTH2: {
      AuthResult auth;
      if (!ReadAuthResult(reader, id, &auth)) return false;
      std::cout << " " << auth.status << " " << auth.value << (auth.info.empty() ? "" : " ")
                << auth.info;
      break;
    }
    case TVRESP_ERROR: {
      ServerMessage error;
      if (!ReadServerMessage(reader, &error)) return false;
      std::cout << " " << error.code << " " << error.text;
      break;
    }
    // The name is enough here. A payload left unread does no harm, because the reader's next
    // ReadResponse() skips it.
    default:
      break;
  }
  std::cout << '\n';
  return true;
}

// Sends two batches over one connection and reads the answers of the first before the second goes
// out. The result is 0 when all commands were sent and all answers read.
int Probe(Conversation& conversation, uint16_t port, const char* user, const char* password) {
  if (!conversation.Connect(port)) return 1;
  ProtocolSender& send = conversation.send();
  ResponseQueueItem* resp = nullptr;
  // The && chain stops at the first command that cannot be sent, and `sent` then also keeps the
  // loops below from waiting for answers. Flush() comes last and sends what the commands have
  // buffered.
  bool sent = send.sendHello(&resp, 7, "UTF-8", 0x11, /*ver_check=*/true) &&
              send.sendEmpty(&resp, TVCMD_FLUSH) && conversation.Flush();
  TVResponseId id{};
  while (sent && !conversation.Done()) {
    if (conversation.Next(&id) == nullptr || !PrintSimple(conversation.reader(), id)) return 1;
  }
  sent = sent && send.sendHello(&resp, 1, "UTF-8", 0x11) && send.sendSetTimeOut(&resp, 60) &&
         send.sendUserInfo(&resp, user, "v1", "r1", password) && send.sendSetAuthParms(&resp, {}) &&
         send.sendEmpty(&resp, TVCMD_START_ACTIONS) && send.sendEmpty(&resp, TVCMD_END_ACTIONS) &&
         send.sendEmpty(&resp, TVCMD_FLUSH) && send.sendGoodbye(&resp) && conversation.Flush();
  while (sent && !conversation.Done()) {
    if (conversation.Next(&id) == nullptr || !PrintSimple(conversation.reader(), id)) return 1;
  }
  conversation.Disconnect();
  return sent ? 0 : 1;
}

// The first three members are filled by position in main(), so their order matters.
struct SyncOptions {
  const char* user = nullptr;
  const char* password = nullptr;
  const char* remote_id = nullptr;
  // Optional, because progress 0 is not the same as none given: without --progress the run is a
  // first synchronization, and without --check there is no check subscription.
  std::optional<uint64_t> progress, check;
  a_timestamp last_download;
  uint64_t offset = 0;
  bool digest = false, cut = false;
};

// A whole synchronization: the constructor sets up the tables and subscriptions, ReadRows() builds
// the upload, and Run() talks to the server. The sorter holds pointers to the articles in tables_,
// and rows_ points into the pub_ arrays, so an object must stay where it was built.
class Sync {
 public:
  Sync(Conversation& conversation, const SyncOptions& options)
      : conversation_(conversation), options_(options), sorter_(2, 2) {
    Define(tables_[0], 701, "every",
           {{"small", DOMAIN_S_SHORT, 2, 0, true, false},
            {"id", DOMAIN_S_LONG, 4, 0, false, true},
            {"big", DOMAIN_S_BIG, 8, 0, false, false},
            {"name", DOMAIN_VARCHAR, 40, 0, true, false},
            {"price", DOMAIN_NUMERIC, 10, 2, true, false},
            {"moment", DOMAIN_TIMESTAMP, 8, 0, false, false},
            {"memo", DOMAIN_LONGVARCHAR, 0, 0, true, false},
            {"uuid", DOMAIN_UUID, 16, 0, false, false},
            {"ratio", DOMAIN_DOUBLE, 8, 0, true, false}});
    Define(tables_[1], 702, "parent",
           {{"code", DOMAIN_VARCHAR, 20, 0, false, true},
            {"note", DOMAIN_VARCHAR, 100, 0, true, false}});
    // "every" belongs to both subscriptions, "parent" to the second alone.
    int added = 0;
    const uint32_t every = sorter_.AddTable(&tables_[0].article, added)->_index;
    sorter_.AddMembership(every, 0);
    sorter_.AddMembership(every, 1);
    sorter_.AddMembership(sorter_.AddTable(&tables_[1].article, added)->_index, 1);
    // The sorter decides the table order. It is kept in order_ because the upload is written and
    // the download parsed by it; with another order, rows would be read with the wrong columns.
    for (TableSort_Table* table = sorter_.GetFirstTable(); table != nullptr;
         table = sorter_.GetNextTable()) {
      order_.push_back(table->_article == &tables_[0].article ? 0 : 1);
    }
    char* names[] = {pub_every_, pub_all_, pub_check_};
    for (size_t i = 0; i < 3; ++i) {
      rows_[i]._syncId = static_cast<uint32_t>(i + 1);
      rows_[i]._pubName = names[i];
    }
    // A missing progress becomes 0 here; Run() tells the server of the difference through
    // first_synchronization.
    rows_[0]._progress = rows_[1]._progress = options.progress.value_or(0);
    rows_[2]._progress = options.check.value_or(0);
    // Copies the bits of the converted time unchanged into the type of the row's field.
    const auto ldt = std::bit_cast<SQLDATETIME>(timestamptotime(options.last_download));
    rows_[0]._lastDownloadTime = rows_[1]._lastDownloadTime = ldt;
  }

  // The table data from the input: false when a line does not make a row.
  bool ReadRows() {
    // Input lines may mix the tables, but the upload needs the rows of a table together, so they
    // are gathered per table first.
    std::vector<std::vector<uint8_t>> data(2);
    for (std::string line; std::getline(std::cin, line);) {
      const auto words = row_text::Split(line, ' ');
      if (words.size() < 2 || (words[0] != "0" && words[0] != "1")) return false;
      const TableDef& table = tables_[words[0] == "0" ? 0 : 1];
      // The opcode is one digit, so "3" becomes 3, and characters after the first are not looked
      // at.
      const uint8_t opcode = static_cast<uint8_t>(words[1][0] - '0');
      // Without a bar this is the end of the line, so the first image takes all the remaining
      // words.
      const auto bar = std::find(words.begin(), words.end(), "|");
      const auto first = Image(table, {words.begin() + 2, bar}, opcode != 2);
      // A second image has to be there for opcode 3 and must not be there for the others.
      if (!first || (opcode == 3) != (bar != words.end())) return false;
      auto& out = data[words[0] == "0" ? 0 : 1];
      out.push_back(opcode);
      out.insert(out.end(), first->begin(), first->end());
      if (opcode == 3) {
        const auto second = Image(table, {bar + 1, words.end()}, true);
        if (!second) return false;
        // The new image of an update is introduced by a byte of its own, after the opcode and the
        // old image.
        out.push_back(1);
        out.insert(out.end(), second->begin(), second->end());
      }
    }
    for (const size_t index : order_) {
      table_data_.insert(table_data_.end(), data[index].begin(), data[index].end());
      // Closes the table, and is written for a table without rows too: an empty input gives two
      // zero bytes.
      table_data_.push_back(0);
    }
    return true;
  }

  // Sends the whole synchronization in one go, then reads the answers in command order. GOODBYE
  // waits until all of them are read. A cut download leaves this loop and is finished by Resume().
  int Run(uint16_t port) {
    if (!conversation_.Connect(port)) return 1;
    ProtocolSender& send = conversation_.send();
    ResponseQueueItem* resp = nullptr;
    const SyssyncRow* upload[] = {&rows_[0], &rows_[1]};
    const SyssyncRow* check[] = {&rows_[2]};
    // Without --check the span is empty, so no check subscription is sent and none is expected in
    // the mismatch answer.
    const auto checks = options_.check ? std::span(check) : std::span(check, 0);
    // Filled by sendSubsProgress() and needed much later: it tells ReadSubscriptionMismatch() how
    // the progress was sent.
    bool explicit_progress = false;
    const ProgressReport report{.first_synchronization = !options_.progress};
    bool sent =
        send.sendHello(&resp, 1, "UTF-8", 0x11) && send.sendSetTimeOut(&resp, 60) &&
        send.sendUserInfo(&resp, options_.user, "v1", options_.remote_id, options_.password) &&
        send.sendSubs(&resp, upload, checks) &&
        send.sendSubsProgress(&resp, report, upload, checks, &explicit_progress) &&
        send.sendExplicitSubsLDT(&resp, upload) && send.sendRowpackFormat(&resp, 6) &&
        (options_.digest ? send.sendSchemaDigest(&resp, sorter_, 2)
                         : send.sendTables(&resp, sorter_, 2)) &&
        send.sendEmpty(&resp, TVCMD_START_TRANSACTION) && send.startRPTableData() &&
        send.writeRPTableData(table_data_) && send.doneRPTableData(&resp) &&
        send.sendEndTransaction(&resp, options_.offset) &&
        send.sendEmpty(&resp, TVCMD_START_ACTIONS) &&
        send.sendEmpty(&resp, TVCMD_DO_APPLY_UPLOAD) && send.sendEmpty(&resp, TVCMD_RECONNECT_ID) &&
        send.sendEmpty(&resp, TVCMD_FLUSH) && send.sendDoGenDownload(&resp, false);
    // `resp` still points to the entry of sendDoGenDownload() here. The handle has to be saved
    // before the next command overwrites `resp`, because a resumed download is asked for by it.
    const uint16_t download_handle = sent ? resp->_cmdHdl : 0;
    // These three commands come after the download, and Resume() counts on exactly three when it
    // collects the last entries of the queue.
    sent = sent && send.sendEmpty(&resp, TVCMD_FLUSH) && send.sendEmpty(&resp, TVCMD_END_ACTIONS) &&
           send.sendEmpty(&resp, TVCMD_FLUSH) && conversation_.Flush();
    if (!sent) return 1;

    // Stays empty when the server sends no download; the run then ends with 0 and prints no rows.
    std::optional<std::vector<uint8_t>> body;
    std::vector<uint8_t> reconnect_id;
    TVResponseId id{};
    while (!conversation_.Done()) {
      const ResponseQueueItem* expected = conversation_.Next(&id);
      if (expected == nullptr) return 1;
      TVResponseReader& reader = conversation_.reader();
      // Handled here and not in PrintSimple(), because the connection has to learn the timeout the
      // server answered with.
      if (id == TVRESP_TIMEOUT) {
        uint16_t seconds = 0;
        if (!ReadTimeout(reader, &seconds)) return 1;
        conversation_.connection().SetTimeoutFromServer(seconds);
        std::cout << "TIMEOUT " << seconds << '\n';
      } else if (id == TVRESP_SUB_MISMATCH) {
        SubscriptionMismatch mismatch;
        if (!ReadSubscriptionMismatch(reader, explicit_progress, 2, checks.size(), &mismatch)) {
          return 1;
        }
        std::cout << "SUB_MISMATCH";
        for (const auto* list : {&mismatch.upload, &mismatch.check}) {
          for (const auto& value : *list) {
            std::cout << " " << (value ? std::to_string(*value) : "none");
          }
        }
        std::cout << '\n';
      } else if (id == TVRESP_UPLOAD) {
        UploadResult upload_result;
        if (!ReadUploadResult(reader, 2, &upload_result)) return 1;
        std::cout << "UPLOAD";
        for (const int32_t generation : upload_result.generations) std::cout << " " << generation;
        std::cout << '\n';
      } else if (id == TVRESP_RECONNECT_ID) {
        // RECONNECT_ID was sent ahead of the download command, so the id is known by the time a
        // download can be cut.
        if (!ReadReconnectId(reader, &reconnect_id)) return 1;
        std::cout << "RECONNECT_ID " << reconnect_id.size() << '\n';
      } else if (id == TVRESP_ROWPACK_DOWNLOAD) {
        DownloadHeader header;
        if (!ReadDownloadHeader(reader, &header)) return 1;
        std::cout << "ROWPACK_DOWNLOAD " << header.row_count << " "
                  << header.next_last_download.date << ":" << header.next_last_download.seconds
                  << '\n';
        // The body is created in place, so what arrived before a cut is kept in it for Resume() to
        // add to.
        if (!ReadBody(body.emplace())) {
          if (!options_.cut) return 1;
          return Resume(port, reconnect_id, download_handle, *body);
        }
      } else if (!PrintSimple(reader, id)) {
        return 1;
      }
    }
    send.sendGoodbye(&resp);
    conversation_.Flush();
    // sendGoodbye() has added one more entry to the queue, and this reads its answer.
    if (conversation_.Next(&id) == nullptr || !PrintSimple(conversation_.reader(), id)) return 1;
    conversation_.Disconnect();
    return body ? PrintDownload(*body) : 0;
  }

 private:
  // Reads the rest of the current response into `body`; false when the connection failed.
  bool ReadBody(std::vector<uint8_t>& body) {
    uint8_t piece[3000];
    for (;;) {
      bool error = false;
      const size_t count = conversation_.reader().ReadData(piece, sizeof piece, &error);
      // Comes before the error check, because the bytes received before a failure are already
      // counted in the reader's resume point and will not be sent again.
      body.insert(body.end(), piece, piece + count);
      if (error) return false;
      // A short piece without an error marks the end of the response. A body of exactly 6000 bytes
      // takes three reads: 3000, 3000 and 0.
      if (count < sizeof piece) return true;
    }
  }

  // Goes on with a cut download on a new connection, where the reader says it stopped.
  int Resume(uint16_t port, const std::vector<uint8_t>& reconnect_id, uint16_t download_handle,
             std::vector<uint8_t>& body) {
    // Read before Disconnect(), which destroys the reader that knows these numbers.
    const uint32_t chunk = conversation_.reader().GetRestartChunkIndex();
    const uint16_t received = conversation_.reader().GetRestartBytesRead();
    std::vector<ResponseQueueItem> later;
    // The last three entries belong to the FLUSH, END_ACTIONS and FLUSH behind the download, whose
    // answers have not come yet. They are copied because Connect() empties the queue.
    for (size_t i = conversation_.queue().size() - 3; i < conversation_.queue().size(); ++i) {
      later.push_back(*conversation_.queue()[i]);
    }
    std::cout << "cut at chunk " << chunk << " byte " << received << " holding " << body.size()
              << '\n';
    conversation_.Disconnect();

    if (!conversation_.Connect(port)) return 1;
    ResponseQueueItem* resp = nullptr;
    if (!conversation_.send().sendRestartConnection(&resp, reconnect_id, download_handle, chunk,
                                                    received) ||
        !conversation_.Flush()) {
      return 1;
    }
    TVResponseId id{};
    if (conversation_.Next(&id) == nullptr || id != TVRESP_RESTART) return 1;
    RestartAnswer answer;
    if (!ReadRestartAnswer(conversation_.reader(), &answer)) return 1;
    // std::dec is put back at once, since std::hex would otherwise stay in force for the numbers
    // printed later.
    std::cout << "RESTART " << (answer.handle == later.back()._cmdHdl ? "last" : "other") << " "
              << std::hex << answer.value << std::dec << '\n';
    // The reader is told the same chunk and byte count as the server, so both go on from one
    // point, and ReadBody() appends to the bytes already held.
    if (!conversation_.reader().RestartResponse(download_handle, TVRESP_ROWPACK_DOWNLOAD, chunk,
                                                received) ||
        !ReadBody(body)) {
      return 1;
    }
    // These answers carry the handles of the first connection, which the new queue does not know,
    // so they are matched here and not by Next().
    for (const ResponseQueueItem& entry : later) {
      uint16_t handle = 0;
      if (!conversation_.reader().ReadResponse(true) ||
          !conversation_.reader().GetCmdHdl(&handle) ||
          !conversation_.reader().GetResponseId(&id) || handle != entry._cmdHdl) {
        return 1;
      }
      std::cout << GetProtocolResponseName(id) << '\n';
    }
    conversation_.send().sendGoodbye(&resp);
    conversation_.Flush();
    if (conversation_.Next(&id) == nullptr || !PrintSimple(conversation_.reader(), id)) return 1;
    conversation_.Disconnect();
    return PrintDownload(body);
  }

  int PrintDownload(const std::vector<uint8_t>& body) {
    ByteReader reader(body);
    // Uses the order of the upload; a table ends at its 0 opcode, and the next starts at the
    // following byte.
    for (const size_t index : order_) {
      if (!PrintTable(tables_[index], index, body, reader)) {
        std::cerr << "the download does not parse\n";
        return 1;
      }
    }
    // Bytes left over mean that the body was split into tables wrongly, even if all the records
    // parsed.
    if (!reader.at_end()) {
      std::cerr << "bytes after the download\n";
      return 1;
    }
    return 0;
  }

  Conversation& conversation_;
  SyncOptions options_;
  TableDef tables_[2];
  TableSorter sorter_;
  std::vector<size_t> order_;
  // Arrays and not literals, because _pubName is set from a char*. The sizes include the closing
  // zero: "pub_every" has nine characters and needs ten.
  char pub_every_[10] = "pub_every", pub_all_[8] = "pub_all", pub_check_[10] = "pub_check";
  SyssyncRow rows_[3];
  std::vector<uint8_t> table_data_;
};

}  // namespace

int main(int argc, char** argv) {
  // Starts after the program name, so args[i] is argv[i + 1]: the user name is args[3] and
  // argv[4].
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() < 3 || (args[1] != "compress" && args[1] != "plain")) {
    std::cerr << "usage: sync_conversation PORT compress|plain probe|sync ...\n";
    return 2;
  }
  const a_dezudid_info info{[](const char* text) -> short { return std::fputs(text, stderr) < 0; }};
  if (DEZudidInit(&info) != ADMINTOOL_OK) return 1;
  SyncOutput::AllocOutputObj(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false);
  // Stays 2 when neither mode below fits the arguments, which leads to the message about bad
  // arguments.
  int status = 2;
  {
    // The inner block destroys the printer and the connection before FreeOutputObj() and
    // DEZudidFini() take away what they use. Within it, `owner` comes before `conversation`, which
    // refers to it.
    const Printer printer;
    Owner owner;
    Conversation conversation(owner, args[1] == "compress");
    const auto port = static_cast<uint16_t>(std::stoi(std::string(args[0])));
    if (args[2] == "probe" && args.size() == 5) {
      status = Probe(conversation, port, argv[4], argv[5]);
    } else if (args[2] == "sync" && args.size() >= 6) {
      SyncOptions options{argv[4], argv[5], argv[6]};
      owner.remote_id = options.remote_id;
      bool ok = true;
      // The options start behind REMOTE_ID, which is args[5].
      for (size_t i = 6; ok && i < args.size(); ++i) {
        // An option that needs a value but stands last matches no branch with `valued`, and so
        // ends in the final else as an error.
        const bool valued = i + 1 < args.size();
        if (args[i] == "--digest") {
          options.digest = true;
        } else if (args[i] == "--cut") {
          options.cut = true;
        } else if (valued && args[i] == "--progress") {
          options.progress = std::stoull(std::string(args[++i]));
        } else if (valued && args[i] == "--check") {
          options.check = std::stoull(std::string(args[++i]));
        } else if (valued && args[i] == "--ldt") {
          const auto words = row_text::Split(args[++i], ':');
          // Both parts are required, so "--ldt 5" is refused and "--ldt 5:7" gives date 5 and 7 as
          // the second number.
          ok = words.size() == 2;
          if (ok) {
            options.last_download = {static_cast<a_date>(std::stoul(std::string(words[0]))),
                                     static_cast<uint32_t>(std::stoul(std::string(words[1])))};
          }
        } else if (valued && args[i] == "--offset") {
          options.offset = std::stoull(std::string(args[++i]));
        } else {
          ok = false;
        }
      }
      if (ok) {
        Sync sync(conversation, options);
        // The input is read to its end before the connection is opened, so a line that makes no
        // row gives status 2 without contacting the server.
        status = sync.ReadRows() ? sync.Run(port) : 2;
      }
    }
    if (status == 2) std::cerr << "bad arguments or input\n";
  }
  SyncOutput::FreeOutputObj();
  DEZudidFini(nullptr);
  return status;
}
