/* The basic types of the administration library's interface. */
#ifndef ADMINTOOL_TYPES_H
#define ADMINTOOL_TYPES_H

#include <stdint.h>

/* Marks a function that a shared library exports. */
#define ADMINTOOL_API __attribute__((visibility("default")))

/* A truth value: 0 is false, anything else true. */
typedef uint32_t a_bool;

/* A byte offset in the transaction-log stream, continuous across a chain of renamed logs.
 * All bits set means "no position". */
typedef uint64_t a_redo_pos;

/* Receives one NUL-terminated text, which is valid only during the call. The result matters only
 * for questions, where non-zero means yes. */
typedef short (*MSG_CALLBACK)(const char* text);

/* Called by the caller's own thread with the time, in milliseconds, that it may spend handling its
 * own events. Returning 0 asks the operation to shut down. */
typedef short (*MSG_QUEUE_CALLBACK)(uint32_t wait_ms);
/* Receives the text of a window title; its result is passed back to the operation. */
typedef short (*SET_WINDOW_TITLE_CALLBACK)(const char* title);
/* Moves a progress indicator: with `maximum` 0 to `position` percent, else to a new range. */
typedef short (*SET_PROGRESS_CALLBACK)(uint32_t position, uint32_t maximum);

#endif
