/*
 * Turns a provider's linked list of certificate fields into pairs of localized name and readable
 * value. Describe walks the list once and lets the field id decide whether the value is plain
 * text, a date structure or a decimal number in text form. The basic constraints arrive as two
 * separate fields, so they are held back and joined into one final entry. The list stays the
 * provider's and is handed back when Describe ends, and _langstr must be set before there are
 * fields to describe.
 */
#include "crypto/objects/certificate_handler.h"

#include <cstdio>
#include <cstdlib>

#include "locale/messages/lang_string.h"
#include "messages/crypto.h"
#include "messages/datetime.h"

namespace admintool {
namespace {

using enum CertificateField;

// By field id, up to the last field that is shown as it is.
constexpr uint32_t kFieldNames[] = {
    0,
    msg::kCertificateCountry,
    msg::kCertificateState,
    msg::kCertificateLocality,
    msg::kCertificateOrganization,
    msg::kCertificateUnit,
    msg::kCertificateCommonName,
    msg::kCertificateSerialNumber,
    msg::kCertificateValidFrom,
    msg::kCertificateValidUntil,
    msg::kCertificateIssuer,
    msg::kCertificateSignatureAlgorithm,
    msg::kCertificateKeyType,
    msg::kCertificateKeySize,
};

// In calendar order, because DateText indexes it with month - 1.
constexpr uint32_t kMonthNames[] = {
    msg::kJanuaryShort,   msg::kFebruaryShort, msg::kMarchShort,    msg::kAprilShort,
    msg::kMayShort,       msg::kJuneShort,     msg::kJulyShort,     msg::kAugustShort,
    msg::kSeptemberShort, msg::kOctoberShort,  msg::kNovemberShort, msg::kDecemberShort,
};

struct KeyUsage {
  unsigned long bit;
  uint32_t message;
};

// The order of the rows is the order of the words in the result, not that of the bits: for 0xA0,
// encipher-only (0x80) comes before certificate signing (0x20).
constexpr KeyUsage kKeyUsages[] = {
    {0x1, msg::kKeyUsageDigitalSignature}, {0x2, msg::kKeyUsageNonRepudiation},
    {0x4, msg::kKeyUsageKeyEncipherment},  {0x8, msg::kKeyUsageDataEncipherment},
    {0x10, msg::kKeyUsageKeyAgreement},    {0x80, msg::kKeyUsageEncipherOnly},
    {0x100, msg::kKeyUsageDecipherOnly},   {0x20, msg::kKeyUsageCertificateSigning},
    {0x40, msg::kKeyUsageCrlSigning},
};

// Reads up to the first character that is no digit, and gives 0 for text without a leading number.
unsigned long Decimal(const char* text) { return std::strtoul(text, nullptr, 10); }

std::string DateText(const UTLangStringBase& langstr, const a_qdci_datetime_field& date) {
  const bool named = date.month >= 1 && date.month <= std::size(kMonthNames);
  const std::string month = named ? langstr.GetString(kMonthNames[date.month - 1]) : "???";
  char text[kMessageBufferSize];
  // Minutes and seconds are padded but hours are not, as in "7, 2031  4:05:09" after the month. A
  // longer text is cut to the buffer.
  std::snprintf(text, sizeof text, "%s %u, %u  %u:%02u:%02u", month.c_str(), date.day, date.year,
                date.hour, date.minute, date.second);
  return text;
}

std::string KeyUsageText(const UTLangStringBase& langstr, unsigned long bits) {
  std::string text;
  for (const KeyUsage& usage : kKeyUsages) {
    if ((bits & usage.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += langstr.GetString(usage.message);
  }
  return text;
}

std::string AuthorityText(const UTLangStringBase& langstr, const char* authority,
                          const char* path_length) {
  if (Decimal(authority) == 0) return langstr.GetString(msg::kCertificateNotAuthority);
  // Nothing is put between the two parts, so a separator has to come from the message itself.
  return langstr.GetString(msg::kCertificateIsAuthority) +
         (path_length != nullptr ? path_length : langstr.GetString(msg::kCertificateNoPathLimit));
}

}  // namespace

std::vector<a_qdci_certificate_field_desc> DBQDCICertificateHandler::Describe() {
  const auto give_back = [this](a_qdci_certificate_field* list) {
    Forward(&qdci_certificate_handler_iface::free_fields_func, list);
  };
  // The list goes back through the provider's own function even if adding an entry throws. A null
  // list is not handed back.
  const std::unique_ptr<a_qdci_certificate_field, decltype(give_back)> fields(
      Forward(&qdci_certificate_handler_iface::describe_func), give_back);

  std::vector<a_qdci_certificate_field_desc> description;
  const auto add = [&](uint32_t name, std::string value) {
    description.push_back({_langstr->GetString(name), std::move(value)});
  };
  const char* authority = nullptr;
  const char* path_length = nullptr;
  for (const auto* field = fields.get(); field != nullptr; field = field->next) {
    // From here on the value can be dereferenced.
    if (field->value == nullptr) continue;
    const CertificateField id = field->name_id;
    const auto* text = static_cast<const char*>(field->value);
    // Must come before the range test, since both date ids lie inside that range and their
    // structures would be read as text.
    if (id == kValidFrom || id == kValidUntil) {
      add(kFieldNames[static_cast<size_t>(id)],
          DateText(*_langstr, *static_cast<const a_qdci_datetime_field*>(field->value)));
    } else if (id >= kCountry && id <= kKeySize) {
      add(kFieldNames[static_cast<size_t>(id)], text);
    } else if (id == kKeyUsage) {
      add(msg::kCertificateKeyUsage, KeyUsageText(*_langstr, Decimal(text)));
    } else if (id == kAuthority) {
      // Only the pointer is kept, into the provider's list, which lives until the return.
      authority = text;
    } else if (id == kPathLength) {
      path_length = text;
    }
  }
  // A path length without an authority field yields no entry.
  if (authority != nullptr) {
    add(msg::kCertificateConstraints, AuthorityText(*_langstr, authority, path_length));
  }
  return description;
}

}  // namespace admintool
