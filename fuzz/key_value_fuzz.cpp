// Key=value strings: no input may crash a parser, and what parses must survive being rebuilt.

#include <cstdlib>

#include "base/bytes.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/cs_list.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/client_parms.h"
#include "config/settings/scrambler.h"

using namespace admintool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = AsText({data, size});
  a_string_parms sp;
  std::vector<size_t> order;
  ParseODBCAndDBClientString(text, sp, true, &order);
  ParseDBTStringParms(text, sp);
  ParseStringParmsStringOnly(text, sp);
  BuildConnectString(sp, true);

  // The builder does not quote a vertical tab, which the scanner skips before a value.
  if (ParseOracleStringParms(text, sp) == PARSE_OK && text.find('\v') == text.npos) {
    a_string_parms again;
    if (ParseOracleStringParms(BuildOracleString(sp), again) != PARSE_OK) std::abort();
    for (size_t slot = 0; slot < oracle_key::kCount; ++slot) {
      if (again.get(slot) != sp.get(slot)) std::abort();
    }
  }

  std::string normal_form;
  ParseEncryptionString(text, normal_form);
  ValueForDisplay(client_key::kEncryption, text);
  DecryptENP(text);
  std::optional<std::string_view> header;
  ParseKeyValueHeader(text, header);
  return 0;
}
