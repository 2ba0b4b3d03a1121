// libpagefmtold: the page format of the stores before version 10. Their header fields, log names
// and stored pages are where the present format has them; only the version check differs.
#include "base/types.h"
#include "crypto/environment.h"
#include "storage/store/built_in_support.h"

namespace admintool {
namespace {

// This library has its own copy of the crypto environment, which nobody else starts.
class StartedCrypto {
 public:
  StartedCrypto() {
    DBQDCIError error;
    ok_ = QDCIEnv.Init(/*fipsmode=*/false, "QD Client", nullptr, error) == QDCI_OK;
  }
  StartedCrypto(const StartedCrypto&) = delete;
  StartedCrypto& operator=(const StartedCrypto&) = delete;
  ~StartedCrypto() { QDCIEnv.Fini(); }

  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class OlderToolSupport final : public QDToolSupport {
 public:
  using QDToolSupport::QDToolSupport;

  a_db_file_result GetDBAttributesWithPageId(a_dezudid_vars& vars, ByteView defpage,
                                             a_page_id expected, const char* key) override {
    const a_definition_page& page = DefinitionPage(defpage);
    if (page.head.id() != expected || expected._file_no == kMapFile) return FILE_NOT_DB;
    if (page.signature != kSignature) return FILE_WRONG_VERSION;
    if (const auto result = CopyHeaderFields(vars, page); result != FILE_OKAY) return result;
    DBQDCIError error;
    return InitEncryption(vars, page, key, error);
  }
};

}  // namespace
}  // namespace admintool

extern "C" ADMINTOOL_API admintool::IQDToolSupport* NewTS(admintool::IQDTools* tools) {
  static const admintool::StartedCrypto crypto;
  return crypto.ok() ? new admintool::OlderToolSupport(tools) : nullptr;
}
