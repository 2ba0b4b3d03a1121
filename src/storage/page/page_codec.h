// Turns a page between its working form and the form in which it is stored: part of the header
// moved to the page's end, enciphered if need be, and closed by a checksum (docs/page-format.md).
//
// Everything works in place, on a page of the file's page size. `page_no` is the page's place in
// its file. Whether the page carries the id that belongs there is for the caller to check.
#pragma once

#include "storage/page/header_fields.h"

namespace admintool {

struct EncryptOptions {
  bool FixUp = true;            // check a table page for consistency
  bool file_encrypted = false;  // encipher whatever the file's scope
};

struct DecryptOptions {
  bool FixUp = true;
  bool file_encrypted = false;
  bool avoid_torn_page = false;    // after a bad checksum, still bring the page to working form
  bool verify_every_page = false;  // else page 0, and page 5 of a database, may have a bad checksum
};

// Working form to stored form. After a failure the page must not be written.
[[nodiscard]] bool DoEncrypt(const a_dezudid_vars& vars, MutableByteView page,
                             a_physical_page page_no, EncryptOptions options = {});

// Stored form to working form. After a failure the page must not be trusted.
[[nodiscard]] bool DoDecrypt(const a_dezudid_vars& vars, MutableByteView page,
                             a_physical_page page_no, DecryptOptions options = {});

// The checksum of a stored page, if the file or the page's `bits` ask for one. The bits are those
// within the page, wherever the stored form has them.
void GenChecksum(const a_dezudid_vars& vars, MutableByteView page, a_page_head_bits& bits);
bool VerifyChecksum(const a_dezudid_vars& vars, ByteView page, const a_page_head_bits& bits);

// Whether the footer holds the checksum of a stored page. Needs no key.
bool DoVerifyChecksum(const a_dezudid_vars& vars, ByteView page);

// Exchanges the header's bits, sequence number and free offset with the bytes before the footer,
// which the sector cipher leaves clear. It undoes itself.
void swap_header_new(MutableByteView page, size_t foot_size);

}  // namespace admintool
