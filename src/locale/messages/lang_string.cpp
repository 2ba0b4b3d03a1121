#include "locale/messages/lang_string.h"

#include "base/text/ascii.h"
#include "locale/charset/os/char_functions.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

constexpr uint32_t kOldestAcceptedVersion = 160;

// By ls_init_return. They explain why no resource file is open, so they cannot come from one.
using InitErrorTexts = std::array<std::string_view, LS_INIT_VQ_ERROR + 1>;

constexpr InitErrorTexts InitError_EN = {
    "An error occurred loading the language resource file (%1).",
    "Language resource file (%1) version mismatch.",
    "",
    "Cannot find the language resource file (%1).",
    "An error occurred parsing the SQLLOCALE environment variable.",
    "Cannot find the language resource file (%1).",
    "An error occurred loading the language resource file (%1).",
};

constexpr std::pair<std::string_view, const InitErrorTexts*> ErrorMapTableMap[] = {
    {"en", &InitError_EN},
};

const InitErrorTexts& InitErrorsIn(const LanguageInfo& language) {
  for (const auto& [label, texts] : ErrorMapTableMap) {
    if (EqualsIgnoreCase(label, language.iso_label())) return *texts;
  }
  return InitError_EN;
}

}  // namespace

UTLangString OSLangString(&Locale);

std::string UTLangStringBase::GetInitErrorStr(ls_init_return result, const char* language,
                                              bool vq) {
  const LanguageInfo* english = UTLocale::English();
  const LanguageInfo* wanted =
      language ? UTLocale::GetLanguageInfoFromLabel(language) : UTLocale::FindOSLanguage();
  if (!wanted) wanted = english;
  vq = vq || result == LS_INIT_CANT_FIND_VQ_FILE || result == LS_INIT_VQ_ERROR;

  std::string names;
  if (wanted != english) {
    names = UTQDResFile::GetResourceFileBaseName(wanted->iso_label(), vq) + ", ";
  }
  names += UTQDResFile::GetResourceFileBaseName(english->iso_label(), vq);

  const size_t index = result <= LS_INIT_VQ_ERROR ? result : LS_INIT_ERROR;
  const InitErrorTexts& texts = InitErrorsIn(*wanted);
  std::string text = FormatText(texts[index], names);
  if (&texts != &InitError_EN) text += '\n' + FormatText(InitError_EN[index], names);
  return text;
}

ls_init_return UTLangString::Init(const char* language, const CharsetInfo* dest_charset, bool vq) {
  if (initialized_) return LS_INIT_OKAY;
  LSCharFunctions.init();

  const LanguageInfo* wanted = UTLocale::GetLanguageInfoFromLabel(language);
  if (!wanted) wanted = locale().OSLanguage();

  ls_init_return result = vq ? OpenSet(vq_set_, wanted, true) : LS_INIT_OKAY;
  if (result == LS_INIT_OKAY) result = OpenSet(main_set_, wanted, false);
  if (result != LS_INIT_OKAY) {
    Fini();
    return result;
  }
  SetDestCharset(dest_charset ? dest_charset : locale().OSCharset());
  initialized_ = true;
  return LS_INIT_OKAY;
}

void UTLangString::Fini() {
  for (MessageSet* set : {&vq_set_, &main_set_}) {
    set->wanted.Close();
    set->english.Close();
  }
  SetResFiles({});
  initialized_ = false;
}

// Either file will do. When neither opens, the wanted language's failure is the result.
ls_init_return UTLangString::OpenSet(MessageSet& set, const LanguageInfo* language, bool vq) {
  const ls_init_return result = do_open(set.wanted, language, vq);
  if (language == UTLocale::English()) return result;
  return do_open(set.english, UTLocale::English(), vq) == LS_INIT_OKAY ? LS_INIT_OKAY : result;
}

ls_init_return UTLangString::do_open(UTResFile& file, const LanguageInfo* language, bool vq) {
  const ls_init_return result = OpenAndCheck(file, language, vq);
  if (result == LS_INIT_OKAY) AppendResFile(&file);
  return result;
}

ls_init_return UTLangString::OpenAndCheck(UTResFile& file, const LanguageInfo* language, bool vq) {
  if (!file.Open(language, vq)) return vq ? LS_INIT_CANT_FIND_VQ_FILE : LS_INIT_CANT_FIND_FILE;
  if (!version_mismatch(file.GetVersion())) return LS_INIT_OKAY;
  file.Close();
  return LS_INIT_BAD_VERSION;
}

bool UTLangString::version_mismatch(uint32_t version) {
  return version != 0 && version < kOldestAcceptedVersion;
}

}  // namespace admintool
