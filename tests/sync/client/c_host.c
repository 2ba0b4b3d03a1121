/* A host that test_c_host.py builds against the staged installation: it fills a record from its
 * own command line and prints what a C compiler sees in it. */
#include <admintool/sync.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

static const char* text(const char* value) { return value ? value : "(null)"; }

int main(int argc, char** argv) {
  (void)argc;
  a_sync_db record;
  DbsyncParseCmdlineInfo info;
  unsigned bad = 0;
  uint32_t words[3];

  DbtvsyncInitCmdObj(&record);
  int result = DbtvsyncParseCmdline(&record, argv, &bad, &info);
  printf("result %d bad %u\n", result, bad);
  printf("size %zu retry at %zu\n", sizeof record, offsetof(a_sync_db, background_retry));
  memcpy(words, (const char*)&record + offsetof(a_sync_db, background_retry) + 4, sizeof words);
  printf("flags %08x %08x %08x\n", words[0], words[1], words[2]);
  printf("connect %s user %s width %u rows %u\n", text(record.connectparms), text(record.user_name),
         record.dl_insert_width, record.est_upld_row_cnt);
  printf("first %s %s\n", text(info.startup_opt), text(info.sync_opt));
  for (const a_syncpub* def = record.upload_defs; def; def = def->next) {
    printf("upload %s %s %s\n", text(def->pub_name), text(def->subscription), text(def->ext_opt));
  }
  DbtvsyncFreeCmdMem(&record);
  printf("after free %p %p\n", (void*)record.upload_defs, (void*)record.last_upload_def);
  return 0;
}
