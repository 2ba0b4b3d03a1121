/* The settings that a database was created with. */
#ifndef ADMINTOOL_SYSINFO_H
#define ADMINTOOL_SYSINFO_H

#include <admintool/types.h>

typedef struct a_sysinfo {
  uint16_t page_size;
  char default_collation[11];
  unsigned valid_data : 1; /* the other fields have been filled */
  unsigned blank_padding : 1;
  unsigned case_sensitivity : 1;
  unsigned encryption : 1;
} a_sysinfo;

#endif
