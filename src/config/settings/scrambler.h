// Scrambled passwords and scrambled files. This is obfuscation, not encryption: there is no key,
// and whoever has this code can undo it. The formats are in docs/settings-files.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// A password in the EncryptedPassword form, and back. Text that is not of that form gives nothing.
std::string IniEncryptBlock(std::string_view password);
std::optional<std::string> IniDecryptBlock(std::string_view block);
inline std::optional<std::string> DecryptENP(std::string_view enp) { return IniDecryptBlock(enp); }

enum an_ini_file_encrypted_flag {
  INI_FILE_UNKNOWN = 0,
  INI_FILE_ENCRYPTED = 1,
  INI_FILE_NOT_ENCRYPTED = 2,
  INI_FILE_PROTECTED = 3,  // a stronger form, which nothing here produces
};

inline constexpr size_t kMaxScrambledText = 65528;
inline constexpr uint8_t kIniScramble = 1;

// The scrambled image of a file's text. Nothing if the text is longer than kMaxScrambledText or
// `flags` lacks kIniScramble.
std::optional<std::string> encryptIniFile(std::string_view text, uint8_t flags = kIniScramble);

// Replaces a sound scrambled image by its text. Anything else counts as plain and is left alone.
an_ini_file_encrypted_flag decryptIniFile(std::string& data);

// Whether the data begins like a scrambled image.
an_ini_file_encrypted_flag IsIniDataEncrypted(std::string_view data);
// The same for a file; INI_FILE_UNKNOWN if it is empty or cannot be read.
an_ini_file_encrypted_flag IsIniFileEncrypted(const std::string& filename);

}  // namespace admintool
