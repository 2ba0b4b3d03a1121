// The language strings: numbered texts from the resource files, in the caller's character set.
//
//   OSLangString.Format(msg::kCannotOpenFile, name, OSLangString.Strerror(errno))
//
// To hand a message to a callback, see output.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/failure/error_code.h"
#include "base/thread/mutex.h"
#include "locale/charset/converter/converter.h"
#include "locale/messages/format.h"
#include "locale/messages/resource_file.h"

namespace admintool {

// The customary size of a buffer for one message, terminator included.
inline constexpr size_t kMessageBufferSize = 256;

enum ls_init_return {
  LS_INIT_ERROR = 0,
  LS_INIT_BAD_VERSION = 1,
  LS_INIT_OKAY = 2,
  LS_INIT_CANT_FIND_FILE = 3,
  LS_INIT_PARSING_ERROR = 4,
  LS_INIT_CANT_FIND_VQ_FILE = 5,
  LS_INIT_VQ_ERROR = 6,
};

// Looks texts up in a list of files that others own. Any number of threads may use the const
// members, as long as none changes the object.
//
// A number without a text gives an empty one. The forms that take a buffer cut the text to fit,
// terminate it and return its length in bytes; VFormatMiscLangStr first shortens the inserted texts
// (fitted_args.h), so that the message's own words survive. Those that return a string cut nothing.
class UTLangStringBase {
 public:
  static constexpr size_t kMaxResFiles = 4;

  explicit UTLangStringBase(const UTLocale* locale);

  // The text as it stands, with its "%" references.
  size_t GetString(uint32_t id, std::span<char> buffer) const;
  std::string GetString(uint32_t id) const;

  // The text with its arguments (see format.h).
  template <typename... Args>
  std::string Format(uint32_t id, const Args&... args) const {
    return VFormat(id, PackArgs(args...));
  }
  template <typename... Args>
  size_t FormatMiscLangStr(uint32_t id, std::span<char> buffer, const Args&... args) const {
    return VFormatMiscLangStr(id, buffer, PackArgs(args...));
  }
  std::string VFormat(uint32_t id, MessageArgs args) const;
  size_t VFormatMiscLangStr(uint32_t id, std::span<char> buffer, MessageArgs args) const;
  size_t ArrayFormatMiscLangStr(uint32_t id, std::span<char> buffer,
                                std::span<const char* const> texts) const;
  size_t SQLFormatMiscLangStr(uint32_t id, std::span<char> buffer, std::string_view texts) const;

  // The texts of error numbers. Only a database-file error with a message of its own uses `args`;
  // DBInitErrorParmType (error_text.h) says what they stand for.
  std::string Strerror(int errno_value) const;
  template <typename... Args>
  std::string FormatErrorMessage(const UTErrorCode& error, const Args&... args) const {
    return VFormatErrorMessage(error, PackArgs(args...));
  }
  std::string VFormatErrorMessage(const UTErrorCode& error, MessageArgs args) const;
  std::string GetORVConvRetString(ORV_CONV_RET result) const;
  static uint32_t GetStrerrorStringID(int errno_value);

  // Why Init failed, from built-in texts. A null `language` is the operating system's.
  static std::string GetInitErrorStr(ls_init_return result, const char* language = nullptr,
                                     bool vq = false);

  // The files, in the order in which they are asked. Files beyond kMaxResFiles are not taken.
  std::span<UTResFile* const> GetResFiles() const { return {res_.data(), nres_}; }
  void SetResFiles(std::span<UTResFile* const> files);
  bool AppendResFile(UTResFile* file);

  // The path of the first file that can still be found; empty when there is none.
  std::string GetResourcePath() const;
  const LanguageInfo* GetLanguage() const { return langinfo_; }
  void* GetDLLHandle() const;

  // The character set in which texts are delivered, and that of text arguments. Null means that
  // they are not converted.
  const CharsetInfo* DestCharset() const { return dest_csinfo_; }
  const CharsetInfo* ArgCharset() const { return arg_csinfo_; }
  void SetDestCharset(const CharsetInfo* charset);
  void SetArgCharset(const CharsetInfo* charset);

  // Sets the converters up afresh; needed after a file of the list is opened or closed.
  void reset();

 protected:
  const UTLocale& locale() const { return *locale_; }

 private:
  const UTResFile* FirstOpenFile() const;
  size_t do_get_string(uint32_t id, std::span<char> buffer) const;
  ArgConversion arg_conversion() const;
  bool delivers_utf16() const;
  std::string FormatUtf16(std::string_view format, MessageArgs args) const;
  // Formats into the buffer and cuts what does not fit.
  size_t FormatInto(std::span<char> buffer, std::string_view format, MessageArgs args) const;

  const UTLocale* locale_;
  std::array<UTResFile*, kMaxResFiles> res_{};
  size_t nres_ = 0;
  const LanguageInfo* langinfo_ = nullptr;
  const CharsetInfo* src_csinfo_ = nullptr;
  const CharsetInfo* dest_csinfo_ = nullptr;
  const CharsetInfo* arg_csinfo_ = nullptr;

  mutable Mutex mutex_;  // a converter keeps state between calls
  mutable CharsetConverter conv_;
  mutable CharsetConverter arg_conv_;
};

// Owns the files of one language, with the English ones behind them.
class UTLangString : public UTLangStringBase {
 public:
  using UTLangStringBase::UTLangStringBase;

  // A null or unknown `language` and a null `dest_charset` are the operating system's. With `vq`,
  // the analytic server's messages come first. Does nothing when it has already succeeded.
  ls_init_return Init(const char* language = nullptr, const CharsetInfo* dest_charset = nullptr,
                      bool vq = false);
  void Fini();

  static bool version_mismatch(uint32_t version);
  static ls_init_return OpenAndCheck(UTResFile& file, const LanguageInfo* language, bool vq);

 private:
  struct MessageSet {
    UTQDResFile wanted;
    UTQDResFile english;
  };

  ls_init_return OpenSet(MessageSet& set, const LanguageInfo* language, bool vq);
  ls_init_return do_open(UTResFile& file, const LanguageInfo* language, bool vq);

  bool initialized_ = false;
  MessageSet main_set_;
  MessageSet vq_set_;
};

// The process-wide language strings. Every text is empty until Init has succeeded.
extern UTLangString OSLangString;

}  // namespace admintool
