/* Lists of names, as parameter records take them. */
#ifndef ADMINTOOL_NAMES_H
#define ADMINTOOL_NAMES_H

/* Allocate sizeof(a_name) + strlen(text) bytes for each element. */
typedef struct a_name {
  struct a_name* next; /* null in the last */
  char name[1];        /* the whole text lies here, terminated */
} a_name, *p_name;

#endif
