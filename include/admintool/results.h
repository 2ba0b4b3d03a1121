/* The interface version, and the results that the operations of the library share. */
#ifndef ADMINTOOL_RESULTS_H
#define ADMINTOOL_RESULTS_H

/* What the first field of a parameter record, `version`, must hold. */
#define ADMINTOOL_VERSION 16000

/* Each operation says which of these it gives, and when. */
enum {
  ADMINTOOL_OK = 0,
  ADMINTOOL_FAILED = 1, /* also a null record, or one of another version */
  ADMINTOOL_PROBLEMS_FOUND = 2,
  ADMINTOOL_FILE_ERROR = 3, /* a file or directory exists, is missing or cannot be used */
  ADMINTOOL_OUT_OF_MEMORY = 4,
  ADMINTOOL_STOPPED = 5, /* by the caller */
  ADMINTOOL_NO_CONNECTION = 9,
  ADMINTOOL_OBSOLETE = 14,
  ADMINTOOL_LOG_IN_USE = 15, /* a truncation point keeps the transaction log from being removed */
  ADMINTOOL_BAD_OPTIONS = 255
};

#endif
