/* A host program that test_shared_library.py builds against the staged installation. */
#include <admintool/files.h>
#include <admintool/library.h>
#include <stdio.h>

static short show(const char* text) { return (short)printf("message: %s\n", text); }

int main(void) {
  const a_dezudid_info info = {show};
  an_erase_db older = {12000};
  older.errorrtn = show;

  printf("init %d\n", DEZudidInit(&info));
  printf("again %d\n", DEZudidInit(&info));
  printf("version %d\n", DEZudidVersion());
  printf("obsolete %d %d %d %d %d\n", DBCreateWriteFile(0), DBChangeWriteFile(0),
         DBStatusWriteFile(0), DBCompress(0), DBExpand(0));
  printf("older record %d\n", DBErase(&older));
  DEZudidFini(&info);
  return DEZudidFini(&info);
}
