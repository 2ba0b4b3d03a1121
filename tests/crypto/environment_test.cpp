/*
 * Checks the crypto code with gtest, from the bare AES functions up to the encrypting streams,
 * comparing results, error codes and error parameters. The Crypto fixture gives its environment
 * callbacks that count blocks and mutexes, so each test built on it also fails if something is
 * still held after Fini. The provider tests steer which libraries are found, through environment
 * variables and an option, and expect the error to name the one at fault. The stream tests pass
 * bytes through a Tape in memory, whose room and read size can be limited.
 */
#include "crypto/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/text/ascii.h"
#include "crypto/algorithms/aes.h"
#include "crypto/algorithms/sha.h"
#include "crypto/encrypt_level.h"
#include "crypto/encrypting_streams.h"
#include "crypto/options.h"
#include "locale/messages/lang_string.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using Bytes = std::vector<uint8_t>;

// Needs an even number of digits, as each step reads two: "6b" gives 6 << 4 | 11, which is 107.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(HexDigitValue(hex[i]) << 4 | HexDigitValue(hex[i + 1]));
  }
  return bytes;
}

// The host's side: counts what is outstanding, and can refuse memory.
struct Host {
  int blocks = 0;
  int mutexes = 0;
  // Counts all mutexes of the host together, so taking a second one while another is held fails
  // the test, even if they are different mutexes.
  int held = 0;
  // The number of allocations that still succeed before one is refused. The test for zero comes
  // before the decrement, so 0 refuses the next request, 2 refuses the third, and those after the
  // refused one succeed again. From -1 the count only moves away from zero, so nothing is refused.
  int allocations_left = -1;

  static Host& Of(void* context) { return *static_cast<Host*>(context); }
};

// The context pointer is the Host itself. It also serves as the handle of each mutex, since only a
// non-null value is needed and nothing is really locked. A refused allocation is not counted as a
// block.
constexpr a_qdci_callbacks kCountingCallbacks = {
    .alloc_cb = [](void* host, size_t size) -> void* {
      if (Host::Of(host).allocations_left-- == 0) return nullptr;
      ++Host::Of(host).blocks;
      return std::malloc(size);
    },
    .free_cb = [](void* host, void* block) { --Host::Of(host).blocks, std::free(block); },
    .mutex_create_cb = [](void* host) { return ++Host::Of(host).mutexes, host; },
    .mutex_destroy_cb = [](void* host, void*) { --Host::Of(host).mutexes; },
    .mutex_get_cb = [](void* host, void*) { EXPECT_EQ(++Host::Of(host).held, 1); },
    .mutex_give_cb = [](void* host, void*) { --Host::Of(host).held; },
};

class Crypto : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(env.Init(false, "test", nullptr, err), QDCI_OK); }
  // Objects made in a test body are destroyed before this runs, so what is still counted after
  // Fini was left by the environment or leaked. Some tests call Fini themselves, so a second call
  // must do no harm.
  void TearDown() override {
    env.Fini();
    EXPECT_EQ(host.blocks, 0);
    EXPECT_EQ(host.mutexes, 0);
  }

  // Declared before env, which holds its address, and so destroyed after it.
  Host host;
  DBQDCIEnvironment env{&kCountingCallbacks, &host};
  DBQDCIError err;
  // Makes the cipher take the key bytes as they are, which the published vectors need. Without it
  // a key of another length, such as the three bytes of "key", is accepted too.
  a_qdci_user_option raw{"Format", "RAW"};
  const ByteView key = AsBytes("key");
};

TEST(Aes, TheStandardsBlockVectors) {
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (const auto& [size, expected] : {std::pair(16, "69c4e0d86a7b0430d8cdb78070b4c55a"),
                                       std::pair(24, "dda97ca4864cdfe06eaf70a0ec0d7191"),
                                       std::pair(32, "8ea2b7ca516745bfeafc49904b496089")}) {
    // Where the processor lacks the instructions, both rounds run the software code.
    for (const bool instructions : {false, DBQDCIEnvironment::IsAESNIAvailable()}) {
      AesKey context{.can_use_aesni_ins = instructions};
      ASSERT_TRUE(OxanAES_KeyInit(context, ByteView(key).first(size)));
      Bytes block = plain;
      // With an empty initial vector and one block there is nothing to chain, so CBC gives the
      // plain block cipher's result.
      OxanAES_EncryptCBC(context, {}, block);
      EXPECT_EQ(block, FromHex(expected));
      OxanAES_DecryptCBC(context, {}, block);
      EXPECT_EQ(block, plain);
    }
  }
}

TEST_F(Crypto, TheStandardsCbcVectorsInEveryImplementation) {
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  // Two blocks of 16 bytes and two bytes more, 34 in all.
  const Bytes plain =
      FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51aabb");
  const struct {
    std::string name;
    const char* key;
    const char* expected;  // the two bytes beyond the blocks stay as they are
  } kCases[] = {
      {"AES128", "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2aabb"},
      {"AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7daabb"},
  };
  for (const auto& test : kCases) {
    // The suffix picks the algorithm by name, and the method is passed through the environment:
    // the default choice, the software code, and the FIPS variant must all give the same bytes.
    for (const auto& [suffix, method] : {std::pair("", ""), {"", "sw"}, {"_FIPS", ""}}) {
      // Has to be set before the cipher is created, so that the choice of implementation can see
      // it.
      const test::ScopedEnv setting("AES_METHOD", method);
      const auto cipher =
          env.CreateBlockEncrypter((test.name + suffix).c_str(), FromHex(test.key), &raw, err);
      ASSERT_TRUE(cipher) << err.GetCode();
      Bytes data = plain;
      ASSERT_EQ(cipher->Encrypt(data, iv), QDCI_OK);
      EXPECT_EQ(data, FromHex(test.expected));
      ASSERT_EQ(cipher->Decrypt(data, iv), QDCI_OK);
      // Less than one block is no error and changes nothing, while a 15-byte initial vector is
      // refused before the data is touched. The comparison with plain at the end covers both, and
      // the decryption before them.
      ASSERT_EQ(cipher->Encrypt(MutableByteView(data).first(15), iv), QDCI_OK);
      EXPECT_EQ(cipher->Encrypt(data, ByteView(iv).first(15)), QDCI_ERROR);
      EXPECT_EQ(cipher->GetLastError().GetCode(), QdciErrUnknown);
      EXPECT_EQ(data, plain);
    }
  }
}

TEST_F(Crypto, RefusalsSayWhy) {
  // The object is created while the argument is evaluated, so err is read only afterwards. It is
  // read only when no object came back.
  const auto code = [&](const auto& object) { return object ? QdciErrOK : err.GetCode(); };
  EXPECT_EQ(code(env.CreateBlockEncrypter("DES", key, nullptr, err)), 21u);
  EXPECT_EQ(code(env.CreateBlockEncrypterWithID(2, {}, nullptr, err)), 29u);
  EXPECT_EQ(code(env.CreateBlockHasher(nullptr, err)), 22u);
  EXPECT_EQ(code(env.CreatePasswordHasherWithID(hash_id::kMd5, err)), 22u);
  EXPECT_EQ(code(env.CreateStream(nullptr, nullptr, "dsa", err)), 21u);
  // One byte more than a 128-bit raw key can have. The limit of 16 becomes the error's parameter,
  // which the texts below show.
  EXPECT_EQ(code(env.CreateBlockEncrypter(nullptr, Bytes(17), &raw, err)), 37u);

  ASSERT_EQ(OSLangString.Init(), LS_INIT_OKAY);
  EXPECT_EQ(err.GetString(OSLangString), "The encryption key is longer than 16 bytes.");
  // A parameter given here takes the place of the one stored in the error.
  EXPECT_EQ(err.GetString(OSLangString, "32"), "The encryption key is longer than 32 bytes.");
  // A code without a message of its own falls back to the general text, which shows the second
  // number, 7.
  a_qdci_error beyond{39, 7};
  err._CloneFrom(&beyond);
  // Copying an error onto itself must keep its contents, as the next line shows.
  err.CloneFrom(&err);
  EXPECT_EQ(err.GetString(OSLangString), "An encryption operation failed (code 7).");

  // Refuses just the next allocation, so the hasher cannot be made. The counter is below zero
  // afterwards and the later calls get memory again.
  host.allocations_left = 0;
  EXPECT_EQ(code(env.CreateBlockHasher("MD5", err)), 1u);
  env.disableFIPS();
  EXPECT_EQ(code(env.CreateBlockHasherWithID(hash_id::kSha1Fips, err)), 31u);
  env.Fini();
  // After Fini the same request fails for want of an initialized environment, not for its name.
  EXPECT_EQ(code(env.CreateBlockHasher("MD5", err)), 38u);
}

TEST_F(Crypto, HashersCheckTheirOutput) {
  Bytes output(64);
  const auto sha1 = env.CreateBlockHasher("SHA1", err);
  ASSERT_EQ(sha1->BeginHash(), QDCI_OK);
  // A SHA-1 digest has 20 bytes, so 16 are too few.
  EXPECT_EQ(sha1->EndHash(MutableByteView(output).first(16)), QDCI_ERROR);
  EXPECT_EQ(sha1->GetLastError().GetCode(), QdciErrUnknown);

  const auto password = env.CreatePasswordHasher(err);
  // The password hasher wants the exact size: 64 bytes are refused although they would hold the
  // digest, and 32 are accepted.
  EXPECT_EQ(password->Hash(key, output), QDCI_ERROR);
  Sha256Digest digest;
  ASSERT_EQ(password->Hash(key, digest), QDCI_OK);
  EXPECT_EQ(digest, UT_SHA256_Hash(key));
}

TEST_F(Crypto, FipsModeSendsAllButTheCrcAndTheUnnamedCipherToItsProvider) {
  EXPECT_TRUE(env.IsBlockHasherAlgorithmSupported(hash_id::kMd5));
  EXPECT_FALSE(env.IsBlockHasherAlgorithmSupported("MD5"));
  ASSERT_TRUE(env.IsFIPSAvailable() && env.IsRSAAvailable() && env.IsECCAvailable());

  // Starts the environment again in FIPS mode without a Fini between; the answers for the same
  // names change with the mode.
  ASSERT_EQ(env.Init(true, "test", nullptr, err), QDCI_OK);
  EXPECT_STREQ(env.CreateBlockEncrypter("AES", key, nullptr, err)->GetDLLName(), "libcryptfips.so");
  // Without a name the cipher comes from no provider library, even in FIPS mode, so there is no
  // library name to tell.
  EXPECT_EQ(env.CreateBlockEncrypter(nullptr, key, nullptr, err)->GetDLLName(), nullptr);
  EXPECT_TRUE(env.CreateBlockHasher("CRC32", err));
  EXPECT_TRUE(env.IsBlockHasherAlgorithmSupported("MD5"));
  EXPECT_TRUE(env.IsStreamAlgorithmSupported("rsa"));
  EXPECT_FALSE(env.IsStreamAlgorithmSupported(stream_id::kEcc));
}

// The test build's provider libraries, each wrong in one way, put in the stub's slot.
class CryptoProviders : public testing::Test {
 protected:
  struct Case {
    const char* library;
    uint64_t code;
    // The first parameter expected in the error; nullopt means that it has none.
    std::optional<std::string> text;
  };

  // The option keeps only the pointer, so the name must outlive the environment's use of it. The
  // string literals in the tests do.
  void Start(const char* library) {
    option.opt_value = library;
    ASSERT_EQ(env.Init(false, "test", &option, err), QDCI_OK);
  }

  // ADMINTOOL_BUILD must be set. The order of these members matters: search needs drivers, and env
  // is destroyed before the settings it ran under.
  const std::string drivers = std::string(std::getenv("ADMINTOOL_BUILD")) + "/drivers";
  const test::ScopedEnv search{"LD_LIBRARY_PATH", drivers};
  const test::ScopedEnv stub{"VQ_USE_QDCI_STUB", ""};
  DBQDCIEnvironment env{&qdci_callbacks, nullptr};
  DBQDCIError err;
  a_qdci_user_option option{"DLL_NAME", nullptr};
};

TEST_F(CryptoProviders, FaultyLibrariesAreRefusedEachTime) {
  // The outdated library is found and then turned down, so its error tells the full path, while
  // the other errors with code 26 tell only the name that was asked for.
  const Case kCases[] = {
      {"libabsent.so", 26, "libabsent.so"},
      {"libprovider_OLD_VERSION.so", 27, drivers + "/libprovider_OLD_VERSION.so"},
      {"libprovider_NO_ERROR_TABLE.so", 26, "libprovider_NO_ERROR_TABLE.so"},
      {"libprovider_REFUSES_TABLE.so", 26, "libprovider_REFUSES_TABLE.so"},
      {"libprovider_NO_OBJECTS.so", 38, std::nullopt},
  };
  for (const auto& test : kCases) {
    Start(test.library);
    // The second attempt must fail in the same way, so a failed load may not leave a half-filled
    // table behind that a later request would take for a good one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(env.CreateBlockHasher("MD5", err));
      EXPECT_EQ(err.GetCode(), test.code) << test.library;
      EXPECT_EQ(err.GetParm(0), test.text);
    }
    env.Fini();
  }
}

// A wrapper answers for the entries that its provider lacks, and then tells the provider's own
// error when the provider can tell it.
TEST_F(CryptoProviders, WrappersStandInForMissingEntries) {
  const Case kCases[] = {
      {"libprovider_BARE_CIPHER.so", QdciErrUnknown, std::nullopt},
      {"libprovider_PARTIAL_CIPHER.so", QdciErrBadOption, "format"},
  };
  for (const auto& test : kCases) {
    Start(test.library);
    auto cipher = env.CreateBlockEncrypter("AES", AsBytes("key"), nullptr, err);
    ASSERT_TRUE(cipher) << test.library;
    // The provider has no entries for these, so the wrapper answers with zeros instead of calling
    // through a null pointer.
    EXPECT_EQ(cipher->GetBlockSize(), 0u);
    EXPECT_EQ(cipher->GetAlgorithmID(), 0);
    uint8_t block[16] = {};
    EXPECT_EQ(cipher->Encrypt(block, 7), QDCI_ERROR);
    const DBQDCIError& last = cipher->GetLastError();
    EXPECT_EQ(last.GetCode(), test.code) << test.library;
    EXPECT_EQ(last.GetParm(0), test.text);
    // The cipher was made by the environment and has to go before Fini, which the end of the loop
    // body would be too late for.
    cipher.reset();
    env.Fini();
  }
}

// An installation that holds only some of the provider libraries, and nothing else to search.
class PartialInstallation {
 public:
  // The members are ready before this body runs: the real installation has been read into stage_,
  // and VQDIR16 already points to the temporary one, which gets links to the chosen libraries
  // alone.
  explicit PartialInstallation(std::initializer_list<std::string_view> libraries) {
    std::filesystem::create_directory(root_ / "lib64");
    for (const std::string_view library : libraries) {
      std::filesystem::create_symlink(stage_ + "/lib64/" + std::string(library),
                                      root_ / ("lib64/" + std::string(library)));
    }
  }

 private:
  // Has to stay the first member, because installation_ replaces the variable that is read here.
  // In the other order the links would point into the empty directory itself.
  const std::string stage_ = std::getenv("VQDIR16");
  const test::TempDir root_;
  const test::ScopedEnv installation_{"VQDIR16", root_.path()};
  const test::ScopedEnv library_path_{"LD_LIBRARY_PATH", std::nullopt};
  const test::ScopedEnv path_{"PATH", "/usr/bin:/bin"};
};

TEST_F(Crypto, MissingProvidersAreNamed) {
  using Failure = std::pair<uint64_t, std::optional<std::string>>;
  // Success gives an empty pair, code 0 and no parameter, so an unexpected success shows up as a
  // mismatch too.
  const auto failure = [&](bool succeeded) {
    return succeeded ? Failure() : Failure(err.GetCode(), err.GetParm(0));
  };
  const Bytes no_certificate(10);
  {
    const PartialInstallation installation({"libcryptecc.so"});
    EXPECT_FALSE(env.IsRSAAvailable() || env.IsFIPSAvailable());
    EXPECT_EQ(failure(env.Init(true, "test", nullptr, err) == QDCI_OK),
              Failure(25, "libcryptfips.so"));
    ASSERT_EQ(env.Init(false, "test", nullptr, err), QDCI_OK);
    EXPECT_EQ(failure(env.CreateStream(nullptr, nullptr, "rsa", err) != nullptr),
              Failure(26, "libcryptrsa.so"));
    EXPECT_TRUE(env.CreateStream(nullptr, nullptr, "ecc", err));
    // The RSA provider is missing, so the ECC provider reads the certificate.
    EXPECT_EQ(failure(env.CreateCertificateHandler(no_certificate, OSLangString, err) != nullptr),
              Failure(3, std::nullopt));
    c_encrypt_level fips("tls", "fips=yes");
    EXPECT_EQ(failure(env.ValidateStreamEncryption(fips, err)), Failure(25, "libcryptfips.so"));
  }
  {
    // FIPS mode needs two libraries. With the first one present, the error must name the second.
    const PartialInstallation installation({"libcryptrsa.so", "libcryptfips.so"});
    EXPECT_EQ(failure(env.Init(true, "test", nullptr, err) == QDCI_OK),
              Failure(25, "libsbgse2.so"));
    // Without FIPS mode the start succeeds, and the lack shows only when a FIPS cipher is asked
    // for.
    ASSERT_EQ(env.Init(false, "test", nullptr, err), QDCI_OK);
    EXPECT_EQ(failure(env.CreateBlockEncrypterWithID(cipher_id::kAes128Fips, key, nullptr, err) !=
                      nullptr),
              Failure(25, "libsbgse2.so"));
  }
  {
    // Both providers that can read certificates are gone, and the error names the ECC one, which
    // is tried last.
    const PartialInstallation installation({});
    ASSERT_EQ(env.Init(false, "test", nullptr, err), QDCI_OK);
    EXPECT_EQ(failure(env.CreateCertificateHandler(no_certificate, OSLangString, err) != nullptr),
              Failure(26, "libcryptecc.so"));
  }
  const PartialInstallation installation({"libcryptfips.so", "libsbgse2.so"});
  EXPECT_EQ(env.Init(true, "test", nullptr, err), QDCI_OK);
}

TEST_F(Crypto, StartingAgainLeavesNothingBehind) {
  const a_qdci_conn_callbacks transport{};
  // SetUp has already started the environment, so the first round starts it twice in a row and the
  // second starts it after a Fini.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(env.Init(false, "test", nullptr, err), QDCI_OK);
    for (const char* name : {"rsa", "ecc_tls", "rsa_tls_fips"}) {
      const auto stream = env.CreateStream(nullptr, nullptr, name, err);
      ASSERT_TRUE(stream) << name << ": " << err.GetCode();
      ASSERT_EQ(stream->Init(QDCI_CLIENT, nullptr), QDCI_OK) << name;
      EXPECT_TRUE(stream->CreateConn(&transport, nullptr, nullptr, err)) << name;
      // Shows that memory really comes from the counting callbacks; otherwise the zeros below
      // would prove nothing.
      EXPECT_GT(host.blocks, 0);
    }
    env.Fini();
    EXPECT_EQ(host.blocks, 0);
    EXPECT_EQ(host.mutexes, 0);
  }
}

TEST_F(Crypto, Levels) {
  const struct {
    const char* text;
    // The parser's verdict and the environment's are separate: "tls(tls_type=ecc)" is not accepted
    // by set_level, yet it validates as level 2.
    bool accepted;
    const char* name;
    uint64_t validation;
    // Read after validation, which may change the level.
    uint32_t validated_level;
  } kCases[] = {
      {"tls", true, "rsa_tls", 0, 3},
      {"TLS(fips=yes),none", true, "rsa_tls_fips", 0, 4},
      {"tls(tls_type=ecc)", false, "Unknown", 0, 2},
      {"tls(tls_type=ecc;FIPS=yes)", false, "Unknown", 33, 0},
      {"simple", true, "simple", 21, 1},
      {"rc4", false, "none", 21, 0},
  };
  for (const auto& test : kCases) {
    c_encrypt_level parsed(c_encrypt_level::kNone, nullptr);
    EXPECT_EQ(parsed.set_level(test.text), test.accepted) << test.text;
    EXPECT_EQ(parsed.getErrorStr().has_value(), !test.accepted);
    // Starts with other contents, so that the assignment has to replace the level and the text.
    c_encrypt_level level("simple", "left over");
    level = parsed;
    EXPECT_STREQ(level.get_level_name(), test.name);
    EXPECT_EQ(env.ValidateStreamEncryption(level, err), test.validation == 0) << test.text;
    EXPECT_EQ(err.GetCode(), test.validation);
    EXPECT_EQ(level.get_level(), test.validated_level);
    if (test.validation == 0) {
      EXPECT_EQ(env.CreateStream(nullptr, nullptr, level, err)->GetAlgorithmID(),
                level.get_level());
    }
  }
}

TEST(CryptoOptions, KeepTheirOrderOrNameTheFailingKey) {
  QdciOptions options;
  // The semicolons within parentheses and quotes do not split the list. The parentheses stay in
  // the value and the quotes go.
  ASSERT_EQ(ParseQDCIOptionString("a=(1;2); b='x;y';A=3", options), PARSE_OK);
  // Names match without regard to case and the first match wins, so "A" finds a and not the later
  // A=3. The lookup marks just that option as used.
  EXPECT_STREQ(_QDCI_getOption(options.get(), "A"), "(1;2)");
  EXPECT_STREQ(options->next->opt_value, "x;y");
  EXPECT_TRUE(options->used && !options->next->used);

  std::string key;
  EXPECT_EQ(ParseQDCIOptionString("a=1;b='open", options, &key), PARSE_MISSING_QUOTE);
  EXPECT_EQ(key, "b");
  // A failed parse leaves no options, neither those of the earlier call nor the a=1 before the
  // fault.
  EXPECT_FALSE(options);
}

// Takes bytes until its room is used up, and gives them back, at most `piece` at a time.
class Tape : public UTOStream, public UTIStream {
 public:
  std::string bytes;
  size_t room = SIZE_MAX;
  size_t piece = SIZE_MAX;

 private:
  size_t do_put(const uint8_t* data, size_t count) override {
    // Takes only what still fits: with room for 10 and 8 bytes held, a put of 5 returns 2. The
    // room must not be set below what is already held.
    count = std::min(count, room - bytes.size());
    bytes += AsText({data, count});
    return count;
  }
  size_t do_get(uint8_t* buffer, size_t count) override {
    // May return less than asked for while more is left; only an empty tape returns 0.
    count = bytes.copy(reinterpret_cast<char*>(buffer), std::min(count, piece));
    bytes.erase(0, count);
    return count;
  }
};

class EncryptingStreams : public Crypto {
 protected:
  static constexpr uint16_t kChunk = 32;
  const std::string plain = std::string(70, 'p');  // three chunks and the count: 98 bytes

  bool Encrypt(Tape& tape, std::string_view text) {
    EncryptOStream stream(tape, env, "AES", "key", 5, kChunk);
    EXPECT_TRUE(stream.Init(err));
    size_t taken = 0;
    // Single bytes make the stream gather its chunks itself. The last chunk and the count are
    // written by finish, so errors are judged only after it.
    for (const char c : text) taken += stream.put(c);
    stream.finish();
    EXPECT_TRUE(stream.is_error() ? stream.eof() : taken == text.size());
    return !stream.is_error();
  }

  // What the stream delivers, and whether it ended with an error.
  std::pair<std::string, bool> Read(std::string bytes, size_t piece = SIZE_MAX) {
    Tape tape;
    tape.bytes = std::move(bytes);
    tape.piece = piece;
    DecryptIStream stream(tape, env, cipher_id::kAes128, "key", 5, kChunk);
    EXPECT_TRUE(stream.Init(err));
    // Larger than any text used here, so one call reads up to the end or the error.
    std::string text(200, '\0');
    text.resize(stream.get(text.data(), text.size()));
    return {text, stream.is_error()};
  }

  std::optional<std::string> Decrypt(std::string bytes) {
    auto [text, failed] = Read(std::move(bytes));
    return failed ? std::nullopt : std::optional(text);
  }
};

TEST_F(EncryptingStreams, NothingGivesNoBytesAndAnOddChunkSizeNoStream) {
  Tape tape;
  EXPECT_TRUE(Encrypt(tape, ""));
  EXPECT_EQ(tape.bytes, "");
  EXPECT_EQ(Decrypt(""), "");

  // 100 is no multiple of the 16-byte cipher block. Init then fails without setting an error, and
  // the stream takes no data.
  EncryptOStream odd(tape, env, "AES", "key", 5, 100);
  EXPECT_FALSE(odd.Init(err));
  EXPECT_FALSE(err.isError());
  EXPECT_EQ(odd.put("data"), 0u);
}

TEST_F(EncryptingStreams, AFullDestinationACutSourceAndABadCountAreErrors) {
  Tape whole;
  ASSERT_TRUE(Encrypt(whole, plain));
  EXPECT_EQ(Decrypt(whole.bytes), plain);
  // Tries every length from 1 to 97, first as the room for writing and then as the place of the
  // cut.
  for (size_t size = 1; size < whole.bytes.size(); ++size) {
    Tape small;
    small.room = size;
    EXPECT_FALSE(Encrypt(small, plain)) << size;
    // Two bytes into a chunk there is no telling ciphertext from a count.
    if (size % kChunk != 2) {
      EXPECT_FALSE(Decrypt(whole.bytes.substr(0, size))) << size;
    }
  }
  // The count stands low byte first behind the 96 bytes of chunks and tells how much of the last
  // chunk is text, so only 1 to 32 make sense; 0 and 33 lie just outside.
  for (const char count : {0, kChunk + 1}) {
    EXPECT_FALSE(Decrypt(whole.bytes.substr(0, 3 * kChunk) + count + '\0'));
  }
}

TEST_F(EncryptingStreams, ShortReadsAreNoEnd) {
  Tape whole;
  ASSERT_TRUE(Encrypt(whole, plain));
  // 35 is more than a chunk and the count together, so one read can also span the end of a chunk.
  for (const size_t piece : {1, 2, 7, kChunk + 3}) {
    EXPECT_EQ(Read(whole.bytes, piece), std::pair(plain, false)) << piece;
  }
}

// What is delivered is plain text from whole chunks, never filler. (A tail of a chunk or more
// behind the count reads as further chunks, as the format has no other mark of its end.)
TEST_F(EncryptingStreams, ADamagedTailDeliversNothingOfItsChunk) {
  Tape whole;
  ASSERT_TRUE(Encrypt(whole, plain));
  const std::string upto_last_chunk = plain.substr(0, 2 * kChunk);
  // These results fit a reader that gives out a chunk only when 34 more bytes, a chunk and a
  // count, lie behind it. Even 31 extra bytes leave 33 behind the third chunk, so only the first
  // two come out.
  for (size_t extra = 1; extra < kChunk; ++extra) {
    for (const size_t piece : {SIZE_MAX, size_t{5}}) {
      EXPECT_EQ(Read(whole.bytes + std::string(extra, 'x'), piece),
                std::pair(upto_last_chunk, true))
          << extra << " bytes too many, read " << piece << " at a time";
    }
  }
  // Cut, the stream loses the chunk before the cut too: it might have been the last.
  for (const size_t size : {3 * kChunk, 2 * kChunk + 5}) {
    // With 96 bytes, 32 lie behind the second chunk, and with 69 only 5, so just the first chunk
    // is delivered.
    EXPECT_EQ(Read(whole.bytes.substr(0, size)), std::pair(plain.substr(0, kChunk), true)) << size;
  }
}

}  // namespace
}  // namespace admintool
