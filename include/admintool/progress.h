/* The progress callback of the operations that scan a transaction log. */
#ifndef ADMINTOOL_PROGRESS_H
#define ADMINTOOL_PROGRESS_H

#include <admintool/types.h>

typedef enum a_gui_status {
  UPDATE_GUI_SET_INDICATOR = 0, /* the work runs from `begin_or_where` to `end` */
  UPDATE_GUI_UPD_INDICATOR = 1, /* the work has reached `begin_or_where` */
  UPDATE_GUI_SET_MESSAGE = 2,   /* `text` says what is being done */
  UPDATE_GUI_SET_TITLE = 3,     /* `text` names the run */
  UPDATE_GUI_CHECK_SHUTDOWN = 4
} a_gui_status;

/* The caller's own record, which the library only passes back. */
typedef struct a_update_gui_parms a_update_gui_parms;

typedef a_bool UPDATE_GUI_PROC(a_update_gui_parms* parms, a_gui_status status,
                               uint64_t begin_or_where, uint64_t end, const char* text);

#endif
