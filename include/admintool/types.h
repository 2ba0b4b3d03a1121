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

#endif
