// Which provider serves a request, and the objects that the environment has it make.
#include <utility>

#include "base/text/ascii.h"
#include "base/text/yes_no.h"
#include "crypto/encrypt_level.h"
#include "crypto/environment.h"
#include "crypto/options.h"

namespace admintool {
namespace {

// What a level asks for: `name` is nothing when the level has no type, and `fips` is this level's
// own wish, apart from the environment's mode.
struct LevelAlgorithm {
  std::optional<std::string> name;
  bool fips = false;

  const char* c_str() const { return name ? name->c_str() : nullptr; }
};

// Turns a level into the algorithm name to look up. A type other than "tls" is its own name, while
// for "tls" the option `tls_type` names the algorithm. Type "tls" without options gives {"rsa",
// false}.
LevelAlgorithm _getAlgorithmName(const c_encrypt_level& level) {
  const std::optional<std::string>& type = level.get_algorithm();
  if (!type || !EqualsIgnoreCase(*type, "tls")) return {type};

  QdciOptions options;
  if (level.get_parms()) ParseQDCIOptionString(*level.get_parms(), options);
  const char* tls_type = _QDCI_getOption(options.get(), "tls_type");
  const char* fips = _QDCI_getOption(options.get(), "FIPS");
  // `name` becomes a string of its own here, so the result does not depend on `options`, which
  // ends with this function. A missing FIPS option, or one that is neither yes nor no, counts as
  // no.
  return {tls_type != nullptr ? tls_type : "rsa",
          fips != nullptr && ParseYesNo(fips).value_or(false)};
}

uint32_t LevelOfSlot(iface_index slot) {
  if (slot == ECC_IFACE) return c_encrypt_level::kEccTls;
  return slot == RSA_IFACE ? c_encrypt_level::kRsaTls : c_encrypt_level::kRsaTlsFips;
}

}  // namespace

// The order of the tests matters. The stub wins over FIPS, and both give a slot even for a null
// row, which leaves it to that provider to refuse the algorithm. Only past them does a null row
// mean no route, and so the caller's error for an unknown algorithm.
auto DBQDCIEnvironment::RouteFor(const a_qdci_algorithm* row, bool fips) const -> Route {
  if (_use_stub) return OTHER_IFACE;
  if (fips) return FIPS_IFACE;
  return row != nullptr ? Route(row->iface) : std::nullopt;
}

// A CRC protects no secret, so FIPS mode leaves it with the built-in provider.
auto DBQDCIEnvironment::RouteForHash(const a_qdci_algorithm* row) const -> Route {
  return RouteFor(row, _fips_mode && (row == nullptr || row->alg_id != hash_id::kCrc32));
}

// The common path of the Create methods: settle `err`, start the slot's provider on first use,
// then let the new object open itself through `entry`, the member of the provider's function table
// to call. `unknown` is the error reported when there is no route.
template <typename Object, typename Entry, typename... Arguments>
std::unique_ptr<Object> DBQDCIEnvironment::Create(Route route, a_dbqdci_error unknown, Entry entry,
                                                  DBQDCIError& err, Arguments... arguments) {
  err.Set(route ? QdciErrOK : unknown);
  if (!route || !_loadInterface(*route, err)) return nullptr;
  const std::shared_ptr<DBQDCIInterface>& slot = _interfaces[*route];
  auto object = std::make_unique<Object>(*this, slot, *route);
  return object->Open(entry, err, slot->environment(), arguments...) ? std::move(object) : nullptr;
}

template <typename Entry, typename Algorithm>
bool DBQDCIEnvironment::Supports(Route route, Entry query, Algorithm algorithm) {
  DBQDCIError ignored;
  const std::shared_ptr<DBQDCIInterface> slot = route ? _getInterface(*route) : nullptr;
  // The slot is null while the environment is stopped, and then the answer is no. The cause of a
  // failed load is dropped.
  if (!slot || (!slot->loaded() && !_loadInterface(*route, ignored))) return false;
  const auto ask = slot->_env_iface.*query;
  // A provider without this query counts as not supporting the algorithm.
  return ask != nullptr && ask(slot->environment(), algorithm);
}

std::unique_ptr<DBQDCIBlockEncrypter> DBQDCIEnvironment::CreateBlockEncrypter(
    const char* algorithm, ByteView key, a_qdci_user_option* options, DBQDCIError& err) {
  // A null name has no table row, so the slot is picked directly, and the null itself is passed on
  // when the object opens.
  const Route route = algorithm == nullptr
                          ? RouteForDefault(STATIC_IFACE)
                          : RouteFor(FindAlgorithm(EncAlgorithms, algorithm), _fips_mode);
  return Create<DBQDCIBlockEncrypter>(route, QdciErrBadEncryptionAlgorithm,
                                      &qdci_block_encrypter_iface::create_func, err, algorithm,
                                      key.data(), key.size(), options);
}

std::unique_ptr<DBQDCIBlockEncrypter> DBQDCIEnvironment::CreateBlockEncrypterWithID(
    a_qdci_byte alg_id, ByteView key, a_qdci_user_option* options, DBQDCIError& err) {
  return Create<DBQDCIBlockEncrypter>(RouteFor(FindAlgorithm(EncAlgorithms, alg_id), _fips_mode),
                                      QdciErrBadEncryptionAlgorithm,
                                      &qdci_block_encrypter_iface::create_with_id_func, err, alg_id,
                                      key.data(), key.size(), options);
}

std::unique_ptr<DBQDCIBlockHasher> DBQDCIEnvironment::CreateBlockHasher(const char* algorithm,
                                                                        DBQDCIError& err) {
  // There is no default hash. A null name must lose its route here, since under the stub or in
  // FIPS mode RouteFor gives a slot even without a row.
  const Route route =
      algorithm != nullptr ? RouteForHash(FindAlgorithm(HashAlgorithms, algorithm)) : std::nullopt;
  return Create<DBQDCIBlockHasher>(route, QdciErrBadHashAlgorithm,
                                   &qdci_block_hasher_iface::create_func, err, algorithm);
}

std::unique_ptr<DBQDCIBlockHasher> DBQDCIEnvironment::CreateBlockHasherWithID(a_qdci_byte id,
                                                                              DBQDCIError& err) {
  return Create<DBQDCIBlockHasher>(RouteForHash(FindAlgorithm(HashAlgorithms, id)),
                                   QdciErrBadHashAlgorithm,
                                   &qdci_block_hasher_iface::create_with_id_func, err, id);
}

std::unique_ptr<DBQDCIPasswordHasher> DBQDCIEnvironment::CreatePasswordHasher(DBQDCIError& err) {
  return Create<DBQDCIPasswordHasher>(RouteForDefault(_fips_mode ? FIPS_IFACE : STATIC_IFACE),
                                      QdciErrBadHashAlgorithm,
                                      &qdci_password_hasher_iface::create_func, err);
}

std::unique_ptr<DBQDCIPasswordHasher> DBQDCIEnvironment::CreatePasswordHasherWithID(
    a_qdci_byte id, DBQDCIError& err) {
  // This uses RouteFor and not RouteForHash, so the CRC exception does not hold for passwords: in
  // FIPS mode without the stub, each id goes to the FIPS provider.
  return Create<DBQDCIPasswordHasher>(RouteFor(FindAlgorithm(HashAlgorithms, id), _fips_mode),
                                      QdciErrBadHashAlgorithm,
                                      &qdci_password_hasher_iface::create_with_id_func, err, id);
}

std::unique_ptr<DBQDCIStream> DBQDCIEnvironment::CreateStreamWithID(
    const a_qdci_stream_callbacks* cb, void* stream_context, a_qdci_byte id, DBQDCIError& err) {
  return Create<DBQDCIStream>(RouteFor(FindAlgorithm(StreamAlgorithms, id), _fips_mode),
                              QdciErrBadEncryptionAlgorithm,
                              &qdci_stream_iface::create_with_id_func, err, cb, stream_context, id);
}

std::unique_ptr<DBQDCIStream> DBQDCIEnvironment::CreateStream(const a_qdci_stream_callbacks* cb,
                                                              void* stream_context,
                                                              const char* stream_name,
                                                              DBQDCIError& err) {
  const Route route = RouteFor(FindAlgorithm(StreamAlgorithms, stream_name), _fips_mode);
  // The route of a null name is thrown away here, because the stub and FIPS mode would have sent
  // it on to a provider.
  return Create<DBQDCIStream>(stream_name != nullptr ? route : std::nullopt,
                              QdciErrBadEncryptionAlgorithm, &qdci_stream_iface::create_func, err,
                              cb, stream_context, stream_name);
}

std::unique_ptr<DBQDCIStream> DBQDCIEnvironment::CreateStream(const a_qdci_stream_callbacks* cb,
                                                              void* stream_context,
                                                              const c_encrypt_level& enc,
                                                              DBQDCIError& err) {
  // This local must outlive the Create call, which is handed a pointer into its text.
  const LevelAlgorithm algorithm = _getAlgorithmName(enc);
  // A level can ask for FIPS while the environment runs without it, but it cannot switch the
  // environment's FIPS mode off.
  const Route route =
      RouteFor(FindAlgorithm(StreamAlgorithms, algorithm.c_str()), _fips_mode || algorithm.fips);
  return Create<DBQDCIStream>(algorithm.name ? route : std::nullopt, QdciErrBadEncryptionAlgorithm,
                              &qdci_stream_iface::create_func, err, cb, stream_context,
                              algorithm.c_str());
}

std::unique_ptr<DBQDCICertificateHandler> DBQDCIEnvironment::CreateCertificateHandler(
    ByteView certificate, const UTLangStringBase& langstr, DBQDCIError& err) {
  iface_index slot = _fips_mode ? FIPS_IFACE : RSA_IFACE;
  // RSA is tried first, and ECC stands in when the RSA provider does not load. The error of that
  // attempt does not survive, since Create sets `err` anew before it tries the second slot. The
  // stub has no say in this choice.
  if (slot == RSA_IFACE && !_loadInterface(slot, err)) slot = ECC_IFACE;
  auto handler = Create<DBQDCICertificateHandler>(slot, QdciErrUnknown,
                                                  &qdci_certificate_handler_iface::create_func, err,
                                                  certificate.data(), certificate.size());
  // Only the address is kept, so `langstr` must outlive the handler.
  if (handler) handler->_langstr = &langstr;
  return handler;
}

bool DBQDCIEnvironment::ValidateStreamEncryption(c_encrypt_level& encryption, DBQDCIError& err) {
  err.Clear();
  const LevelAlgorithm algorithm = _getAlgorithmName(encryption);
  const bool fips = _fips_mode || algorithm.fips;
  const a_qdci_algorithm* row = FindAlgorithm(StreamAlgorithms, algorithm.c_str());
  // Unlike in RouteFor, a missing row is an error here even in FIPS mode or with the stub.
  if (row == nullptr) {
    err.Set(QdciErrBadEncryptionAlgorithm);
  } else if (fips && row->iface == ECC_IFACE) {
    err.Set(QdciErrFipsNotSupportedByAlgorithm);
  } else if (fips && _fips_disabled) {
    err.Set(QdciErrFipsDisabled);
  } else if (fips && !IsFIPSAvailable()) {
    err.Set(QdciErrFipsNotAvailable, GetFIPSDLLName());
  }
  if (row == nullptr || err.isError()) return false;

  const iface_index slot = fips ? FIPS_IFACE : row->iface;
  if (!_loadInterface(slot, err)) return false;
  // A provider that cannot be asked is taken to support the algorithm, and the level keeps its
  // number. This must come before Supports, which answers no when the query is missing.
  if (_interfaces[slot]->_env_iface.stream_alg_func == nullptr) return true;
  // A refusal by the provider sets no error here, so callers must go by the result and not by
  // `err` alone.
  if (!Supports(slot, &qdci_env_iface::stream_alg_func, algorithm.c_str())) return false;
  // Only the number and its flags change; type and options stay. With FIPS asked for, `slot` is
  // FIPS_IFACE and the level becomes 4.
  encryption.set_level(LevelOfSlot(slot));
  return true;
}

bool DBQDCIEnvironment::IsBlockEncrypterAlgorithmSupported(a_qdci_byte id) {
  return Supports(RouteFor(FindAlgorithm(EncAlgorithms, id), _fips_mode),
                  &qdci_env_iface::block_enc_alg_id_func, id);
}

bool DBQDCIEnvironment::IsBlockEncrypterAlgorithmSupported(const char* name) {
  return name != nullptr && Supports(RouteFor(FindAlgorithm(EncAlgorithms, name), _fips_mode),
                                     &qdci_env_iface::block_enc_alg_func, name);
}

bool DBQDCIEnvironment::IsBlockHasherAlgorithmSupported(a_qdci_byte id) {
  // RouteForHash keeps this answer in line with CreateBlockHasherWithID, which picks its slot the
  // same way.
  return Supports(RouteForHash(FindAlgorithm(HashAlgorithms, id)),
                  &qdci_env_iface::block_hash_alg_id_func, id);
}

bool DBQDCIEnvironment::IsBlockHasherAlgorithmSupported(const char* name) {
  return name != nullptr && Supports(RouteForHash(FindAlgorithm(HashAlgorithms, name)),
                                     &qdci_env_iface::block_hash_alg_func, name);
}

bool DBQDCIEnvironment::IsStreamAlgorithmSupported(a_qdci_byte id) {
  return Supports(RouteFor(FindAlgorithm(StreamAlgorithms, id), _fips_mode),
                  &qdci_env_iface::stream_alg_id_func, id);
}

bool DBQDCIEnvironment::IsStreamAlgorithmSupported(const char* name) {
  return name != nullptr && Supports(RouteFor(FindAlgorithm(StreamAlgorithms, name), _fips_mode),
                                     &qdci_env_iface::stream_alg_func, name);
}

}  // namespace admintool
