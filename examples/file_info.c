/* Describes a database or log file without a server. */
#define _POSIX_C_SOURCE 200809L
#include <admintool/files.h>
#include <inttypes.h>
#include <limits.h>
#include <unistd.h>

#include "host.h"

static void show_position(const char* label, a_redo_pos position) {
  if (position != (a_redo_pos)-1) printf("%s: %" PRIu64 "\n", label, position);
}

static void show_offsets(const char* file) {
  a_offset_info offsets;
  if (!GetDBOffsetInfo(file, &offsets, print_error)) return;
  show_position("log start", offsets.redo_begin);
  show_position("log transfer truncation", offsets.ltm_trunc);
  show_position("log transfer sent", offsets.ltm_sent);
  show_position("replication truncation", offsets.remote_trunc);
  show_position("synchronization truncation", offsets.dbsync_trunc);
  printf("generation: %u\n", offsets.generation);
}

static int show_logs(const char* file, const char* key) {
  char log[PATH_MAX], mirror[PATH_MAX];
  a_log_file_info_reserved_struct more = {.signature = LOG_FILE_INFO_RESERVED_SIGNATURE,
                                          .version = LOG_FILE_INFO_RESERVED_VERSION_1,
                                          .min_store_version = STORE_VER_PRE_80};
  const a_log_file_info info = {.version = ADMINTOOL_VERSION,
                                .errorrtn = print_error,
                                .dbname = file,
                                .encryption_key = key,
                                .logname = log,
                                .logname_size = sizeof log,
                                .mirrorname = mirror,
                                .mirrorname_size = sizeof mirror,
                                .reserved = &more};
  const int result = DBLogFileInfo(&info);
  if (result != ADMINTOOL_OK) return result;
  printf("page size: %" PRIu32 "\n", more.db_page_size);
  printf("needs recovery: %s\n", more.db_needs_recovery ? "yes" : "no");
  if (*log) printf("log: %s\n", log);
  if (*mirror) printf("mirror: %s\n", mirror);
  return ADMINTOOL_OK;
}

static int file_info(int argc, char** argv) {
  static const char kUsage[] = "file_info [-k KEY] FILE";
  const char* key = NULL;
  for (int option; (option = getopt(argc, argv, "k:")) != -1; key = optarg) {
    if (option != 'k') return usage(kUsage);
  }
  if (optind != argc - 1) return usage(kUsage);
  const char* file = argv[optind];

  a_db_version_info created = {
      .version = ADMINTOOL_VERSION, .errorrtn = print_error, .filename = file};
  const int result = DBCreatedVersion(&created);
  if (result == ADMINTOOL_FAILED) print_error("This is no database or log file that can be read.");
  if (result != ADMINTOOL_OK) return result;

  printf("created by release: %d\n", created.created_version);
  if (IsDBLogFile(file, print_error) == ADMINTOOL_IS_LOG_FILE) puts("kind: transaction log");
  show_offsets(file);
  return show_logs(file, key);
}

int main(int argc, char** argv) { return run_tool(file_info, argc, argv); }
