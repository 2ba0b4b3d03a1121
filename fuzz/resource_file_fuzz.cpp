// A language resource file of any content, with its texts used as formats.

#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"

// Opens the input as a resource file and, if that works, formats several message numbers from it
// for a UTF-8 and a UTF-16LE destination, without checking the results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  UTQDResFile file;
  if (!file.Open(ByteView(data, size))) return 0;
  file.GetVersion();

  UTLangStringBase strings(&Locale);
  strings.AppendResFile(&file);
  for (const CharsetInfo* charset : {UTLocale::UTF8(), UTLocale::UTF16LE()}) {
    strings.SetDestCharset(charset);
    for (const uint32_t id : {0, 1, 5000, 8643, 65535}) {
      // Whatever a format expands to has to fit these 41 bytes.
      char text[41];
      strings.FormatMiscLangStr(id, text, "text", -1, L"wide");
      strings.SQLFormatMiscLangStr(id, text, AsText({data, size}));
    }
  }
  return 0;
}
