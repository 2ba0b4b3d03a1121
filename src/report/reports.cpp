/*
 * Turns failures that the operations share into messages, handed with their details to the
 * caller's callback. The functions here return nothing, so the caller must still give its own
 * failure result.
 */
#include "report/reports.h"

#include <cerrno>

#include "locale/messages/lang_string.h"
#include "messages/report.h"

namespace admintool {

void BadVersion(uint16_t /*version*/, MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, msg::kBadVersion);
}

void NoMemory(size_t size, MSG_CALLBACK errorrtn) {
  if (size != 0) MessageByID(errorrtn, msg::kNoMemory, size);
}

void NotADatabase(std::string_view dbname, MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, msg::kNotADatabase, dbname);
}

void NotADirectory(std::string_view dirname, MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, msg::kNotADirectory, dirname);
}

void BadReadSize(int64_t read_size, MSG_CALLBACK errorrtn) {
  // A short count sets no errno, so that message carries no reason.
  if (read_size < 0) {
    MessageByID(errorrtn, msg::kReadFailed, OSLangString.Strerror(errno));
  } else {
    MessageByID(errorrtn, msg::kShortRead);
  }
}

// Call this before anything else that can change errno.
void CantMakeDirectory(std::string_view dirname, MSG_CALLBACK errorrtn) {
  MessageByID(errorrtn, msg::kCannotMakeDirectory, dirname, OSLangString.Strerror(errno));
}

}  // namespace admintool
