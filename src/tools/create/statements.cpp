#include "tools/create/statements.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text/ascii.h"
#include "messages/create.h"
#include "report/exported.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

constexpr uint64_t kKilo = 1024;

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

bool IsSet(const char* text) { return text != nullptr && *text != '\0'; }

bool IsPlainWord(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '_';
  });
}

const char* UnitSuffix(int unit) {
  constexpr std::array kSuffixes = {"", " PAGES", " BYTES", " KB", " MB", " GB", " TB"};
  return unit >= DBSP_UNIT_PAGES && unit <= DBSP_UNIT_TERABYTES ? kSuffixes[unit] : "";
}

uint64_t InMegabytes(uint64_t size, int unit) {
  switch (unit) {
    case DBSP_UNIT_BYTES:
      return size / (kKilo * kKilo);
    case DBSP_UNIT_KILOBYTES:
      return size / kKilo;
    case DBSP_UNIT_GIGABYTES:
      return size * kKilo;
    case DBSP_UNIT_TERABYTES:
      return size * kKilo * kKilo;
    default:
      return size;
  }
}

// 0 for a unit that makes no sense here.
uint64_t InBytes(uint64_t size, int unit) {
  if (unit == DBSP_UNIT_BYTES) return size;
  if (unit == DBSP_UNIT_KILOBYTES) return size * kKilo;
  return unit == DBSP_UNIT_MEGABYTES ? size * kKilo * kKilo : 0;
}

class CreateStatement {
 public:
  explicit CreateStatement(const a_create_db& cdb) : cdb_(cdb) {}

  std::optional<std::string> Build() {
    text_ = "CREATE DATABASE " + QuoteLiteral(TextOrEmpty(cdb_.dbname)) + " \n";
    AddLog();
    AddTextRules();
    AddEncryption();
    if (IsSet(cdb_.dba_uid)) AddQuoted("DBA USER", cdb_.dba_uid);
    if (IsSet(cdb_.dba_pwd)) AddQuoted("DBA PASSWORD", cdb_.dba_pwd);
    if (!AddOptions()) return std::nullopt;
    if (cdb_.vq_params != nullptr && !AddColumnStore(*cdb_.vq_params)) return std::nullopt;
    return std::move(text_);
  }

 private:
  void Add(std::string_view clause) { text_.append("\t").append(clause).append(" \n"); }
  void Add(const std::string& words, std::string_view value) { Add((words + ' ').append(value)); }
  void AddQuoted(const std::string& words, const char* value) {
    if (value != nullptr) Add(words, QuoteLiteral(value));
  }

  bool Refuse(uint32_t message) const {
    MessageByID(cdb_.errorrtn, message, cdb_.dbname);
    return false;
  }

  void AddLog() {
    if (!IsSet(cdb_.logname)) return Add("LOG OFF");
    AddQuoted("LOG ON", cdb_.logname);
    if (IsSet(cdb_.mirrorname)) AddQuoted("MIRROR", cdb_.mirrorname);
  }

  void AddTextRules() {
    if (!cdb_.case_sensitivity_use_default) Add("CASE", cdb_.respect_case ? "RESPECT" : "IGNORE");
    if (const char accent = cdb_.accent_sensitivity) {
      Add("ACCENT", accent == 'y' ? "RESPECT" : accent == 'f' ? "FRENCH" : "IGNORE");
    }
    Add("PAGE SIZE", std::to_string(cdb_.page_size));
    AddQuoted("COLLATION", cdb_.default_collation);
    AddQuoted("NCHAR COLLATION", cdb_.nchar_collation);
    AddQuoted("ENCODING", cdb_.encoding);
  }

  void AddEncryption() {
    if (!cdb_.encrypt) return Add("ENCRYPTED OFF");
    Add(cdb_.encrypted_tables ? "ENCRYPTED TABLE ON" : "ENCRYPTED ON");
    AddQuoted("KEY", cdb_.encryption_key);
    AddQuoted("ALGORITHM", cdb_.encryption_algorithm);
  }

  bool AddOptions() {
    if (cdb_.db_size != 0) {
      Add("DATABASE SIZE", std::to_string(cdb_.db_size) + UnitSuffix(cdb_.db_size_unit));
    }
    if (cdb_.blank_pad == 1) Add("BLANK PADDING ON");
    Add("CHECKSUM", OnOff(cdb_.checksum));
    Add("TESSEL", OnOff(cdb_.tessel));
    if (cdb_.data_store_type != nullptr) {
      if (!IsPlainWord(cdb_.data_store_type)) return Refuse(msg::kDatabaseNotCreated);
      Add("STORE TYPE", cdb_.data_store_type);
    }
    if (cdb_.avoid_view_collisions) Add("HBX COMPATIBLE");
    if (cdb_.sys_proc_definer) Add("SYSTEM PROC AS DEFINER ON");
    return true;
  }

  bool AddSize(const std::string& words, uint32_t& size, int unit,
               uint64_t (*convert)(uint64_t, int), uint32_t complaint) {
    if (size == 0) return true;
    const uint64_t converted = convert(size, unit);
    if (converted == 0 || converted > UINT32_MAX) return Refuse(complaint);
    size = converted;
    Add(words, std::to_string(size));
    return true;
  }

  bool AddColumnStore(a_create_db_vq_ext& vq) {
    AddQuoted("VQ PATH", vq.vqpath);
    if (!AddSize("VQ SIZE", vq.vqsize, vq.vqsize_unit, InMegabytes, msg::kCreateBadStoreSize) ||
        !AddSize("VQ PAGE SIZE", vq.vqpgsize, vq.vqpgsize_unit, InBytes,
                 msg::kCreateBadStorePageSize) ||
        !AddSize("BLOCK SIZE", vq.vqblksize, vq.vqblksize_unit, InBytes,
                 msg::kCreateBadStoreBlockSize) ||
        !AddSize("VQ RESERVE", vq.vqreservesize, vq.vqreservesize_unit, InMegabytes,
                 msg::kCreateBadStoreReserve)) {
      return false;
    }
    AddQuoted("MESSAGE PATH", vq.vqmsgpath);
    AddQuoted("TEMPORARY PATH", vq.vqtmppath);
    return AddSize("TEMPORARY SIZE", vq.vqtmpsize, vq.vqtmpsize_unit, InMegabytes,
                   msg::kCreateBadTemporarySize) &&
           AddSize("TEMPORARY RESERVE", vq.vqtmpreservesize, vq.vqtmpreservesize_unit, InMegabytes,
                   msg::kCreateBadTemporaryReserve);
  }

  const a_create_db& cdb_;
  std::string text_;
};

}  // namespace

std::optional<std::string> CreateDatabaseStatement(const a_create_db& cdb) {
  return CreateStatement(cdb).Build();
}

std::string UpgradeStatement(const an_upgrade_db& uinfo) {
  constexpr unsigned kDefinerOn = 1, kDefinerOff = 2;
  std::string text = "ALTER DATABASE UPGRADE ";
  text += uinfo.tessel ? "TESSEL ON " : "TESSEL OFF ";
  if (uinfo.sys_proc_definer == kDefinerOn) text += "SYSTEM PROC AS DEFINER ON ";
  if (uinfo.sys_proc_definer == kDefinerOff) text += "SYSTEM PROC AS DEFINER OFF ";
  if (!uinfo.restart) text += "RESTART OFF ";
  return text;
}

}  // namespace admintool
