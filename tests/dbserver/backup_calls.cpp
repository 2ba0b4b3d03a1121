// Makes the calls that its standard input asks for, on one connection, and prints a line for each.
//
//   OPERATION FILE PAGE ROOM    db_backup, with one long binary of ROOM bytes
//   delete PATH                 db_delete_file
//   sql STATEMENT               an immediate statement
//
// The line has the SQL code, the indicator, sqlerrd[1] to [3], the bytes in hexadecimal between
// brackets, and sqlerrmc.

#include <sqlca.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "base/bytes.h"

namespace {

constexpr int kScanValues = 5;
constexpr int kScanValueSize = 8;

SQLCA ca;

void Print(int indicator, std::string_view bytes) {
  std::printf("%d %d %d %d %d [", ca.sqlcode, indicator, ca.sqlerrd[1], ca.sqlerrd[2],
              ca.sqlerrd[3]);
  for (const unsigned char byte : bytes) std::printf("%02x", byte);
  std::printf("] %s\n", ca.sqlerrmc);
  (void)std::fflush(stdout);
}

void Backup(int operation, int file, unsigned page, int room) {
  const bool starts_scan = operation == BACKUP_OP_SCAN_START;
  const std::unique_ptr<SQLDA, void (*)(SQLDA*)> output(alloc_sqlda(starts_scan ? kScanValues : 1),
                                                        free_filled_sqlda);
  const std::span variables(output->sqlvar, output->sqld);
  for (SQLDA_VARIABLE& variable : variables) {
    variable.sqltype = (starts_scan ? DT_BINARY : DT_LONGBINARY) | DT_NULLS_ALLOWED;
    variable.sqllen = starts_scan ? kScanValueSize : room;
  }
  fill_sqlda_ex(output.get(), FILL_KEEP_LONG_TYPES);
  db_backup(&ca, operation, file, page, starts_scan || room > 0 ? output.get() : nullptr);
  if (ca.sqlcode < 0 || (!starts_scan && room == 0)) return Print(0, "");

  std::string bytes;
  for (const SQLDA_VARIABLE& variable : variables) {
    const char* data = static_cast<const char*>(variable.sqldata);
    if (starts_scan) {
      bytes.append(data + sizeof(uint16_t), admintool::LoadLittle<uint16_t>(data));
    } else {
      bytes.append(data + SQL_LONG_HEADER_SIZE,
                   admintool::LoadLittle<uint32_t>(data + sizeof(uint32_t)));
    }
  }
  Print(*variables[0].sqlind, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !db_init(&ca)) return 1;
  db_string_connect(&ca, argv[1]);
  Print(0, "");
  for (std::string word; std::cin >> word;) {
    if (word == "delete" || word == "sql") {
      std::string rest;
      std::getline(std::cin >> std::ws, rest);
      if (word == "delete") {
        db_delete_file(&ca, rest.c_str());
      } else {
        dbpp_execute_imm(&ca, rest.c_str(), 0);
      }
      Print(0, "");
      continue;
    }
    int file = 0, room = 0;
    unsigned page = 0;
    std::cin >> file >> page >> room;
    Backup(std::stoi(word), file, page, room);
  }
  db_string_disconnect(&ca, "");
  return db_fini(&ca) ? 0 : 1;
}
