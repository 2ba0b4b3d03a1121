/* libextenvrt: connects a language interpreter to the database server and feeds it calls.
 *
 * A process has one runtime and uses it from one thread. Unless stated otherwise a function returns
 * 0, or -1 when it fails; a null handle always fails. */
#ifndef EXTENVRT_H
#define EXTENVRT_H

#include <stddef.h>
#include <stdint.h>

#include <sqlda.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define EE_INTERFACE_VERSION 3

/* The codes that ee_get_string has a text for. */
#define EE_BAD_BODY 17405
#define EE_BAD_OPTION 17406
#define EE_BAD_ARG_LIST 17407
#define EE_UNKNOWN_KEY 17408
#define EE_PARSE_ERROR 18022

typedef struct an_ee_runtime* an_ee_handle;

/* The interpreter's side. `execute` may leave by longjmp, after which only ee_exit is in order. */
typedef struct a_language_loader {
  void* (*create_loader)(an_ee_handle runtime); /* the loader's handle; NULL for failure */
  int (*free_loader)(void* loader);
  int (*execute)(void* loader, const char* method_signature);
  int (*interrupt)(void* loader);
  int (*set_thread)(void* loader, void* thread);
} a_language_loader;

/* The data of a DT_LONGBINARY variable: this header, then `array_len` bytes. */
typedef struct an_ee_long_value {
  uint32_t array_len;
  uint32_t stored_len;
  uint32_t untrunc_len;
} an_ee_long_value;

/* ---- Life cycle, in the order of use ---- */

int ee_init(int version, const a_language_loader* loader);

/* How the server is to write method signatures: the letter for a data type (0 stands for all types
 * not named), and the characters that set off the return type and the arguments. */
int ee_set_type_map(int type, const char* letter);
int ee_set_return_separator(int separator);
int ee_set_arg_separator(int separator);

/* Logs in. `server` is the path of the socket on which the server awaits this process. */
int ee_connect(const char* server, const char* database, const char* user, const char* password);

/* Creates the loader, serves calls until told to stop, and frees the loader. */
int ee_mainloop(void);

/* Ends the runtime. Returns the status with which the server stopped it, 0 after ee_force_exit,
 * and -1 when the main loop did not end well. */
int ee_fini(void);

/* For a process that is ending in the middle of a call: delivers pending output, tells the server,
 * and ends the runtime without calling the loader. */
void ee_exit(void);

/* Makes the main loop return once the present call is answered. */
int ee_force_exit(an_ee_handle runtime);

/* ---- During a call ---- */

/* Converts the call's first `count` arguments to the types given (DT_BIT, DT_INT, DT_DOUBLE or
 * DT_LONGBINARY). With `has_return`, one more type and variable stand for the return value. The
 * descriptor lasts until the call ends or this is called again. A long value may be replaced by a
 * larger one from ee_malloc: the runtime frees the first and the last, the caller any between. */
int ee_get_args(an_ee_handle runtime, SQLDA** descriptor, int count, int has_return,
                const int* types);

/* The descriptor of the last ee_get_args of this call; NULL if there is none. */
SQLDA* ee_get_descriptor(an_ee_handle runtime);

/* Makes the descriptor's present values the call's output. */
int ee_set_output(an_ee_handle runtime);
int ee_set_error(an_ee_handle runtime, const char* text);

/* Adds to the call's page or log text. Returns `length`, or 0 when the server is gone. */
size_t ee_write_string(an_ee_handle runtime, const char* text, size_t length);

/* Sends a statement, in order with the text written, and does not wait: if the statement fails,
 * the server fails the call. */
int ee_execute(an_ee_handle runtime, const char* statement);

/* Runs a query and gives the columns of its first row as terminated texts, cut to fit; NULL
 * becomes the empty text. */
int ee_execute_any(an_ee_handle runtime, const char* query, int count, char* const* buffers,
                   const size_t* sizes);

/* The server's number for the calling connection; 0 if there is none. */
uint64_t ee_get_conn(an_ee_handle runtime);

/* The code installed in the database under `name`, to be released with ee_free; NULL if none. */
char* ee_get_class(an_ee_handle runtime, const char* name);

/* ---- At any time ---- */

int ee_get_string(int code, char* buffer, size_t size);
void* ee_malloc(size_t size);
void ee_free(void* block);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
