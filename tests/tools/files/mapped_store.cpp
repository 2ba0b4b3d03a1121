// Stands in for libpagefmtold.so as a format that has map files. Their first page holds only the
// page size; page 2 is the real definition page.
#include "base/types.h"
#include "storage/store/built_in_support.h"

namespace admintool {
namespace {

class MappedStore final : public QDToolSupport {
 public:
  using QDToolSupport::QDToolSupport;

  uint32_t GetMappedDefPageNo() const override { return Pack({2, kMapFile}); }

  a_db_file_result GetDBAttributes(a_dezudid_vars& vars, ByteView defpage, uint32_t packed_page_no,
                                   const char* /*key*/) override {
    if (packed_page_no != kMapFilePageNo) return FILE_NOT_DB;
    return CopyHeaderFields(vars, DefinitionPage(defpage));
  }

  a_db_file_result GetLogNamesFromMapFile(const a_dezudid_vars& vars,
                                          StoredLogNames& names) override {
    const PageBuffer defpage = _tools->ReadDBPage(GetMappedDefPageNo());
    return defpage.empty() ? FILE_NOT_DB : GetLogNames(defpage, vars, names);
  }
};

}  // namespace
}  // namespace admintool

extern "C" ADMINTOOL_API admintool::IQDToolSupport* NewTS(admintool::IQDTools* tools) {
  return new admintool::MappedStore(tools);
}
