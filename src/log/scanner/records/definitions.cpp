#include "log/scanner/records/definitions.h"

#include <new>

#include "base/text/ascii.h"
#include "log/scanner/records/domains.h"
#include "log/scanner/records/row_skip.h"

namespace admintool {
namespace {

OwnedLogValue ReadName(RecordReader& reader) {
  return OwnedLogValue(IdentifierValue(reader.RL_ReadID()));
}

// An owner keeps the spelling with which the log first named it.
OwnedLogValue find_user(a_readlog_info& scan, const OwnedLogValue& name) {
  for (const OwnedLogValue& known : scan.creators) {
    if (EqualsIgnoreCase(known.data, name.data)) return known;
  }
  if (!scan.recovering) scan.creators.push_back(name);
  return name;
}

a_domain ReadDomain(a_readlog_info& scan, uint32_t message) {
  const uint16_t domain = scan.reader.RL_ReadShort();
  if (domain >= LAST_DOMAIN) {
    scan.Error(message, domain);
    scan.stream.FailAtLastByte();
  }
  return static_cast<a_domain>(domain);
}

// `extra` is the scale of a decimal, or says that a string's length counts characters.
void SetSize(a_log_column& column, uint32_t declared, uint16_t extra) {
  a_domain_def& domain = column.domain;
  if (domain.domain_id == DOMAIN_NUMERIC || domain.domain_id == DOMAIN_DECIMAL) {
    domain.precision = static_cast<uint8_t>(declared);
    domain.scale = static_cast<uint8_t>(extra);
    domain.length = static_cast<uint16_t>(domain.precision | domain.scale << 8);
  } else {
    domain.length = static_cast<uint16_t>(declared);
  }
  column.maxlength = domain.length;
  column.char_len_semantics = extra != 0 && HasDeclaredCharacters(domain.domain_id);
}

a_log_column ReadColumn(a_readlog_info& scan, uint32_t column_nbr) {
  RecordReader& reader = scan.reader;
  a_log_column column;
  column.column_nbr = column_nbr;
  column.column_name = ReadName(reader);
  const a_domain domain = column.domain.domain_id = ReadDomain(scan, msg::kLogBadColumnDomain);

  const uint32_t length = reader.RL_ReadLong();
  column.max_col_length =
      length > log_format::kMaxShortColumnLength ? log_format::kUnlimitedLength : length;
  const bool wide = scan.pages.header().wide_definitions;
  const uint32_t declared = wide ? reader.RL_ReadLong() : length;
  SetSize(column, declared, wide ? reader.RL_ReadShort() : 0);
  column.nullable = (reader.RL_ReadChar() & 1) != 0;

  column.needs_quotes = IsQuoted(domain);
  column.is_binary = IsBinary(domain) || IsNational(domain);
  if (IsNational(domain)) column.nchar_charset = NationalCharset(scan);
  return column;
}

// A table without a key is identified by all its columns.
void ReadKey(a_readlog_info& scan, a_log_table& table) {
  for (uint32_t left = scan.reader.RL_ReadShortOrLong(); left > 0; --left) {
    const uint32_t column_nbr = scan.reader.RL_ReadShortOrLong();
    CheckColumnNumber(scan, table, column_nbr);
    if (std::exchange(table.column_list[column_nbr].where, true)) suicide(kScanCorrupt);
    table.log_index.push_back(column_nbr);
  }
  table.primary_key = !table.log_index.empty();
  if (table.primary_key) return;
  table.log_all_columns = true;
  for (a_log_column& column : table.column_list) column.where = true;
}

OwnedLogValue ReadOptionalText(RecordReader& reader) {
  const std::optional<std::string> text = reader.read_string();
  return text ? OwnedLogValue(LogOpValueInitRef(*text)) : OwnedLogValue();
}

// An article that lists no columns has them all.
SetPtr ReadColumnSet(RecordReader& reader, uint32_t column_count) {
  uint32_t number = reader.RL_ReadSysNum();
  SetPtr columns(number == kNoSysNum ? SetFull(column_count) : SetEmpty(column_count));
  for (; columns && number != kNoSysNum; number = reader.RL_ReadSysNum()) {
    if (number < column_count) columns.reset(SetAddElement(columns.release(), number));
  }
  if (!columns) throw std::bad_alloc();
  return columns;
}

void ReadArticleDefinitions(RecordReader& reader, a_log_table& table) {
  for (a_pub_id pub_id; (pub_id = reader.RL_ReadSysNum()) != kNoSysNum;) {
    a_log_article& article = table.article_list.emplace_back();
    article.pub_id = pub_id;
    article.where = ReadOptionalText(reader);
    article.sub_by = ReadOptionalText(reader);
    article.column_set = ReadColumnSet(reader, static_cast<uint32_t>(table.column_list.size()));
    table.log_all_columns = true;
  }
}

void ReadSynchronizedColumns(RecordReader& reader, a_log_table& table) {
  for (uint32_t left = reader.RL_ReadLong(); left > 0; --left) {
    const uint32_t number = reader.RL_ReadLong();
    if (number < table.column_list.size()) table.column_list[number].included_in_sync = true;
  }
}

}  // namespace

a_log_table RL_ReadTableDefinition(a_readlog_info& scan, a_table_id table_id) {
  RecordReader& reader = scan.reader;
  a_log_table table;
  table.tid = table_id;
  table.creator_name = find_user(scan, ReadName(reader));
  table.table_name = ReadName(reader);
  const uint32_t column_count = reader.RL_ReadShortOrLong();
  for (uint32_t number = 0; number < column_count; ++number) {
    table.column_list.push_back(ReadColumn(scan, number));
    if (table.column_list.back().nullable) ++table.num_null_cols;
  }
  ReadKey(scan, table);
  ReadArticleDefinitions(reader, table);
  if (scan.pages.header().wide_definitions) ReadSynchronizedColumns(reader, table);
  table.value_shapes = ValueShapes(table.column_list);
  table.shaped_columns = table.column_list.size();
  return table;
}

a_log_proc RL_ReadProcedureDefinition(a_readlog_info& scan) {
  RecordReader& reader = scan.reader;
  a_log_proc procedure;
  procedure.pid = reader.RL_ReadProcIDShortOrLong();
  procedure.creator_name = find_user(scan, ReadName(reader));
  procedure.proc_name = ReadName(reader);
  const uint16_t count = reader.RL_ReadShort();
  for (uint32_t number = 0; number < count; ++number) {
    procedure.parm_list.push_back(
        {number, ReadName(reader), ReadDomain(scan, msg::kLogBadParameterType)});
  }
  return procedure;
}

const a_log_proc* RL_FindProc(a_readlog_info& scan, a_proc_id proc_id) {
  auto& tried = scan.trial.procedures;
  if (scan.recovering && tried.contains(proc_id)) return &tried[proc_id];
  return scan.operation.LogOpFindProcedure(proc_id);
}

void CheckColumnNumber(const a_readlog_info& scan, const a_log_table& table, uint32_t column_nbr) {
  if (column_nbr < table.column_list.size()) return;
  scan.Error(msg::kLogBadColumnNumber, column_nbr, table.table_name.data);
  suicide(kScanCorrupt);
}

const char* NationalCharset(a_readlog_info& scan) {
  return scan.charset_labels.insert(scan.pages.header().nchar_charset).first->c_str();
}

a_log_value IdentifierValue(const Log_ident& identifier) {
  a_log_value value = LogOpValueInitRef(identifier.name);
  value.identifier = true;
  value.needs_quotes = identifier.needs_quotes;
  return value;
}

}  // namespace admintool
