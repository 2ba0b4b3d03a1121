/*
 * Turns pages from a working form into a stored form, with a checksum and, if the database has
 * one, a cipher, and back again. Create and Open fill vars_, which the other methods then read. A
 * page to be written goes through Format and then Encode; one that was read goes through Decode,
 * or through Verify where it may stay in its stored form. One lock for the whole process guards
 * the crypto environment while a codec is made, and one in each codec guards its cipher.
 */
#include "dbserver/store/page_codec.h"

#include <algorithm>
#include <cstring>

#include "base/text/ascii.h"
#include "crypto/algorithm_tables.h"
#include "crypto/environment.h"
#include "locale/datetime/clock.h"
#include "storage/page/new_pages.h"
#include "storage/page/page_codec.h"

namespace dbserver {
namespace {

using namespace admintool;

// The environment takes no lock of its own, and loads providers at their first use.
std::unique_lock<std::mutex> UseCryptoEnvironment() {
  // Declared before `use`, so it is destroyed after it. The lock goes to the caller, who must hold
  // it for as long as it works with the environment.
  static std::mutex mutex;
  static struct Use {
    bool started = false;
    ~Use() {
      if (started) QDCIEnv.Fini();
    }
  } use;
  std::unique_lock lock(mutex);
  DBQDCIError error;
  // If this fails, so does the making of every cipher.
  use.started = use.started || QDCIEnv.Init(false, "QD Server", nullptr, error) == QDCI_OK;
  return lock;
}

// Without a name the key decides: no key gives the simple cipher, a key gives AES. A key together
// with the name "simple" is refused rather than ignored, and an unknown name fails here, before
// any page is made.
Result<uint8_t> ChooseAlgorithm(const StoreOptions& options) {
  if (!options.encrypted) return kNoCipher;
  const bool simple = options.algorithm.empty() ? options.key.empty()
                                                : EqualsIgnoreCase(options.algorithm, "simple");
  if (simple && !options.key.empty()) {
    return Fail(Code::kBadEncryptionKey, "The simple cipher takes no key.");
  }
  if (simple) return kOlderCipher;
  const uint8_t id = options.algorithm.empty()
                         ? cipher_id::kAes128
                         : AlgorithmId(EncAlgorithms, options.algorithm.c_str());
  if (id != kNoAlgorithm) return id;
  return Fail(Code::kNotImplemented, "There is no cipher named '", options.algorithm, "'.");
}

// The pointer borrows from `key`, which must outlive its use. Null stands for no key.
const char* KeyOrNull(const std::string& key) { return key.empty() ? nullptr : key.c_str(); }

Status Explain(a_db_file_result result, const std::string& path) {
  switch (result) {
    case FILE_OKAY:
      return {};
    case FILE_MISSING_ENCRYPTION_KEY:
      return Fail(Code::kBadEncryptionKey, "The database '", path, "' needs an encryption key.");
    case FILE_WRONG_ENCRYPTION_KEY:
      return Fail(Code::kBadEncryptionKey, "The encryption key of '", path, "' is another.");
    case FILE_NOT_DB:
    case FILE_BAD_DB:
      return Fail(Code::kIoError, "The file '", path, "' is not a database.");
    case FILE_WRONG_VERSION:
      return Fail(Code::kIoError, "The database '", path, "' is unfinished or of another format.");
    default:
      return Fail(Code::kIoError, "The cipher of the database '", path, "' is not available.");
  }
}

Status Damaged(a_page_id id, const std::string& path) {
  return Fail(Code::kIoError, "Page ", id._page_no, " of the file '", path, "' is damaged.");
}

}  // namespace

Result<std::unique_ptr<PageCodec>> PageCodec::Create(const StoreOptions& options,
                                                     PageBuffer& first_page) {
  const NewFile file{.creation_date = jdate_to_db(jnow()),
                     .algorithm = TRY(ChooseAlgorithm(options)),
                     .scope = options.encrypted_tables_only ? cipher_scope::kMarkedPages
                                                            : cipher_scope::kEveryPage,
                     .key = KeyOrNull(options.key)};
  std::unique_ptr<PageCodec> codec(new PageCodec);
  first_page.resize(options.page_size);
  const auto environment = UseCryptoEnvironment();
  TRY(Explain(FormatDefinitionPage(first_page, file, codec->vars_), options.path));
  return codec;
}

Result<std::unique_ptr<PageCodec>> PageCodec::Open(const DiskFile& file, const std::string& key,
                                                   PageBuffer& first_page) {
  constexpr a_page_id kFirst{0, kMainFile};
  std::unique_ptr<PageCodec> codec(new PageCodec);
  a_dezudid_vars& vars = codec->vars_;
  // The page size stands in the page itself, so the first read takes as much as the largest
  // definition page could need. What the file does not fill stays zero.
  first_page.assign(MaxDefPageSize(), 0);
  TRY(file.ReadSome(0, first_page));
  TRY(Explain(DoVerifyDefPage(nullptr, DefinitionPage(first_page), kFirst, false), file.path()));
  TRY(Explain(CopyCommonHeaderInfo(vars, DefinitionPage(first_page)), file.path()));

  // The checksum comes first, or damage to the proof of the key would pass for a wrong key.
  first_page.resize(vars.Page_size);
  // Reads the page again, now at its true size, which CopyCommonHeaderInfo has just put into vars.
  TRY(codec->ReadStored(file, kFirst, first_page));
  const auto environment = UseCryptoEnvironment();
  TRY(Explain(GetDBAttributesWithPageId(vars, DefinitionPage(first_page), kFirst, KeyOrNull(key)),
              file.path()));
  // Set whatever the file's own attributes say, and after the calls that fill vars from them.
  vars.SetHasChecksums(true);
  return codec;
}

// Without encryption the returned lock holds no mutex, so threads can work on plain pages side by
// side.
std::unique_lock<std::mutex> PageCodec::LockCipher() const {
  return encrypts() ? std::unique_lock(cipher_mutex_) : std::unique_lock<std::mutex>();
}

void PageCodec::Format(MutableByteView page, a_page_id id, a_page_type type, ByteView body) const {
  // This comes first, since the lines below change the head that it lays out. The body must fit
  // into the page's body; its size is not checked here.
  FormatPage(page, id, type);
  // Every page written passes here; ranges::copy would move the body a byte at a time.
  if (!body.empty()) std::memcpy(PageBody(page).data(), body.data(), body.size());
  a_page_head& head = MutablePageHead(page);
  head._bits.checksum = 1;
  head._bits.content_encrypted = vars_.SupportsEncryptedTables();
  // Marks where the body ends: one of 100 bytes gives kPageHeadSize + 100.
  if (type == TRANSACTION_LOG_PAGE) head._avail2 = kPageHeadSize + body.size();
}

Status PageCodec::Encode(MutableByteView page) const {
  const auto lock = LockCipher();
  // The page number comes from the page's own head, so the page must have been through Format
  // first. The work is done in place.
  if (DoEncrypt(vars_, page, PageHead(page)._page_no)) return {};
  return Fail(Code::kIoError, "The database's cipher has failed.");
}

Status PageCodec::Make(MutableByteView page, a_page_id id, a_page_type type, ByteView body) const {
  Format(page, id, type, body);
  return Encode(page);
}

Status PageCodec::Decode(MutableByteView page, a_page_id id, const std::string& path) const {
  const auto lock = LockCipher();
  const bool intact =
      DoDecrypt(vars_, page, id._page_no, {.avoid_torn_page = true, .verify_every_page = true});
  // The id is compared only after deciphering, since the cipher covers it. This catches an intact
  // page that lies in the wrong place.
  return intact && PageHead(page).id() == id ? Status() : Damaged(id, path);
}

// Works on the stored bytes without deciphering them, and so takes no lock. `pages` must be a
// whole number of pages: with 4096-byte pages and `first` at page 8, 12288 bytes are checked as
// pages 8, 9 and 10. Page 0 has its id compared even in an encrypted database.
Status PageCodec::Verify(ByteView pages, a_page_id first, const std::string& path) const {
  for (a_page_id id = first; !pages.empty(); ++id._page_no) {
    const ByteView page = pages.first(page_size());
    // The cipher covers the id.
    const bool misplaced = (!encrypts() || id._page_no == 0) && PageHead(page).id() != id;
    if (misplaced || !DoVerifyChecksum(vars_, page)) return Damaged(id, path);
    pages = pages.subspan(page_size());
  }
  return {};
}

Status PageCodec::ReadStored(const DiskFile& file, a_page_id first, MutableByteView pages) const {
  // Widened before multiplying, as the offset can pass 32 bits: page 2000000 of 4096 bytes begins
  // at 8192000000.
  TRY(file.Read(uint64_t{first._page_no} * page_size(), pages));
  return Verify(pages, first, file.path());
}

}  // namespace dbserver
