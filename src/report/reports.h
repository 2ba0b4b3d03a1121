// The fixed error reports that the operations share. For any other message use MessageByID, which
// this header brings along. A null callback receives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/types.h"
#include "locale/messages/output.h"

struct sql_communication_area;

namespace admintool {

// The caller's record is not of this library's version.
void BadVersion(uint16_t version, MSG_CALLBACK errorrtn);

// A size of 0 reports nothing.
void NoMemory(size_t size, MSG_CALLBACK errorrtn);

void NotADatabase(std::string_view dbname, MSG_CALLBACK errorrtn);
void NotADirectory(std::string_view dirname, MSG_CALLBACK errorrtn);

// `read_size` is what a read returned: negative with the reason in errno, or too few bytes.
void BadReadSize(int64_t read_size, MSG_CALLBACK errorrtn);

// The reason is in errno.
void CantMakeDirectory(std::string_view dirname, MSG_CALLBACK errorrtn);

// The client library's text for the area's error. Returns the callback's result.
short SQLErrorMessage(const sql_communication_area* sqlca, MSG_CALLBACK errorrtn);

}  // namespace admintool
