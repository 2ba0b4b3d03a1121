#include "dbserver/catalog/passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <optional>
#include <span>

#include "base/os/random.h"
#include "base/text/ascii.h"

namespace dbserver {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256$";
// The tools connect often, so this is a few milliseconds' worth. A stored hash names its own.
constexpr int kRounds = 10'000;
constexpr int kMaxRounds = 1'000'000;
constexpr size_t kSaltSize = 16;
constexpr size_t kDigestSize = 32;

struct Recipe {
  int rounds = kRounds;
  std::string_view salt;  // in hexadecimal, and used as such
};

std::string Hexadecimal(std::span<const uint8_t> bytes) {
  constexpr std::string_view kDigits = admintool::kLowerHexDigits;
  std::string text;
  for (const uint8_t byte : bytes) {
    text += {kDigits[byte / kDigits.size()], kDigits[byte % kDigits.size()]};
  }
  return text;
}

std::optional<std::string> Derive(std::string_view password, const Recipe& recipe) {
  std::array<uint8_t, kDigestSize> digest{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const uint8_t*>(recipe.salt.data()),
                        static_cast<int>(recipe.salt.size()), recipe.rounds, EVP_sha256(),
                        digest.size(), digest.data()) != 1) {
    return std::nullopt;
  }
  return Concat(kScheme, recipe.rounds, '$', recipe.salt, '$', Hexadecimal(digest));
}

std::optional<Recipe> RecipeOf(std::string_view hash) {
  if (!hash.starts_with(kScheme)) return std::nullopt;
  Recipe recipe{.rounds = 0};
  const char* end = hash.data() + hash.size();
  const std::string_view rest(std::from_chars(hash.data() + kScheme.size(), end, recipe.rounds).ptr,
                              end);
  if (recipe.rounds < 1 || recipe.rounds > kMaxRounds ||
      rest.size() != 2 * (1 + kSaltSize + kDigestSize)) {
    return std::nullopt;
  }
  recipe.salt = rest.substr(1, 2 * kSaltSize);
  return recipe;
}

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  std::array<uint8_t, kSaltSize> salt{};
  if (admintool::FillSystemRandom(salt)) {
    if (auto hash = Derive(password, {kRounds, Hexadecimal(salt)})) return std::move(*hash);
  }
  return Fail(Code::kInternal, "The password could not be hashed.");
}

bool IsPasswordHash(std::string_view hash) { return RecipeOf(hash).has_value(); }

bool PasswordMatches(std::string_view password, std::string_view hash) {
  const std::optional<std::string> derived = Derive(password, RecipeOf(hash).value_or(Recipe()));
  return IsPasswordHash(hash) && derived && derived->size() == hash.size() &&
         CRYPTO_memcmp(derived->data(), hash.data(), hash.size()) == 0;
}

}  // namespace dbserver
