// Language resource files: the numbered texts of one language. docs/messages.md gives the format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/files/memory_map.h"
#include "base/text/zstring.h"

namespace admintool {

class CharsetInfo;
class LanguageInfo;

// Any number of threads may read an open file. `vq` selects the analytic server's message set.
class UTResFile {
 public:
  virtual ~UTResFile() = default;

  // Closes the file that is open. After a failure none is.
  virtual bool Open(ZString path) = 0;
  // These look for the language's file in the installation.
  bool Open(std::string_view language_label, bool vq);
  bool Open(const LanguageInfo* language, bool vq);
  virtual void Close() = 0;

  // The shared library that holds the texts, if one does.
  virtual void* GetDLLHandle() const = 0;

  // Copies the text, cut to fit and terminated, and returns its length. Without a text the result
  // is 0 and the buffer is left alone.
  virtual size_t GetString(uint32_t id, std::span<char> buffer) const = 0;

  // The same in UTF-16 code units, for a file that can deliver them.
  virtual bool UTF16Supported() const = 0;
  virtual size_t GetStringUTF16(uint32_t id, std::span<char16_t> buffer) const = 0;

  virtual std::string get_resource_file_base_name(std::string_view iso_label, bool vq) const = 0;

  // The full path of a language's file; empty when it is not installed.
  std::string find_resource_file(std::string_view iso_label, bool vq) const;

  // 0 when the file does not say.
  uint32_t GetVersion() const;

  bool IsOpen() const { return is_open_; }
  const CharsetInfo* GetSrcCharset() const { return src_csinfo_; }  // null when unknown
  const LanguageInfo* GetLanguage() const { return langinfo_; }     // null unless opened for one

 protected:
  bool is_open_ = false;
  const CharsetInfo* src_csinfo_ = nullptr;

 private:
  const LanguageInfo* langinfo_ = nullptr;
};

// A resource file mapped into memory. Only the low 16 bits of a number count, and an index entry or
// a text that reaches outside the file reads as a missing text.
class UTQDResFile final : public UTResFile {
 public:
  static std::string GetResourceFileBaseName(std::string_view iso_label, bool vq);

  using UTResFile::Open;
  bool Open(ZString path) override;
  // Reads an image that the caller keeps alive until Close.
  bool Open(ByteView image);
  void Close() override;

  void* GetDLLHandle() const override { return nullptr; }
  size_t GetString(uint32_t id, std::span<char> buffer) const override;
  bool UTF16Supported() const override { return false; }
  size_t GetStringUTF16(uint32_t id, std::span<char16_t> buffer) const override;

  std::string get_resource_file_base_name(std::string_view iso_label, bool vq) const override {
    return GetResourceFileBaseName(iso_label, vq);
  }

 private:
  std::string_view FindText(uint32_t id) const;

  std::optional<MappedFile> mapping_;
  ByteView image_;
  ByteView level_bits_;  // the header's entries for the levels in use
  uint32_t root_offset_ = 0;
};

}  // namespace admintool
