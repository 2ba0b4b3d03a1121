#include "net/stack_plan.h"

#include <algorithm>

#include "base/text/ascii.h"

namespace admintool {
namespace {

struct Protocol {
  const char* name;
  bool tls = false;
  bool http = false;
  const char* port = nullptr;
  const char* proxy_port = nullptr;
};

constexpr Protocol kProtocols[CSS_LAST_USER_STREAM_ID] = {
    {.name = "<null>"},
    {.name = "tcpip", .port = "2439"},
    {.name = "http", .http = true, .port = "80", .proxy_port = "8080"},
    {.name = "https", .tls = true, .http = true, .port = "443", .proxy_port = "8081"},
    {.name = "tls", .tls = true, .port = "2439"},
    {.name = "qdcistub", .tls = true},
};

class Planner {
 public:
  Planner(css_user_stream_id id, OptionList& options, CSSError& error)
      : id_(id), protocol_(kProtocols[id]), options_(options), error_(error) {}

  std::optional<StackPlan> Plan() {
    ReadFips();
    plan_.layers = {CSS_TCPIP_INTERNAL_STREAM_ID};
    const bool ecc = IsEcc("tls_type");
    if (protocol_.tls) AddTls(ecc);
    if (protocol_.http) plan_.layers.push_back(CSS_HTTP_INTERNAL_STREAM_ID);
    AddEndToEndEncryption();
    AddCompression();
    AddBuffer();
    AddDefaults();
    return error_.IsSet() ? std::nullopt : std::optional(plan_);
  }

 private:
  std::optional<std::string_view> Text(OptionNames names) {
    std::string_view value;
    return options_.GetValue(value, names) == OptionResult::kOk ? std::optional(value)
                                                                : std::nullopt;
  }

  // A misspelt value must not pass for "no".
  void ReadFips() {
    if (options_.GetValue(fips_, "fips") == OptionResult::kBadValue) {
      error_.Set(stream_error::kBadBoolean, 0, Text("fips").value_or(""));
    }
  }

  bool IsEcc(const char* option) {
    const std::string_view type = Text(option).value_or("rsa");
    const bool ecc = EqualsIgnoreCase(type, "ecc");
    if (!ecc && !EqualsIgnoreCase(type, "rsa")) error_.Set(stream_error::kUnknownType, 0, type);
    return ecc;
  }

  void AddTls(bool ecc) {
    plan_.layers.push_back(CSS_QDCI_INTERNAL_STREAM_ID);
    if (id_ == CSS_QDCI_USER_STREAM_ID) {
      plan_.qdci_impl = CSS_QDCI_GENERIC_IMPL;
    } else if (fips_) {
      plan_.qdci_impl =
          Text("identity_name") ? CSS_QDCI_RSA_FIPS_CAPI_IMPL : CSS_QDCI_RSA_FIPS_IMPL;
    } else {
      plan_.qdci_impl = ecc ? CSS_QDCI_ECC_IMPL : CSS_QDCI_RSA_IMPL;
    }
  }

  void AddEndToEndEncryption() {
    if (!Text("e2ee_public_key")) return;
    const auto rsa = fips_ ? CSS_RSA_FIPS_E2EE_INTERNAL_STREAM_ID : CSS_RSA_E2EE_INTERNAL_STREAM_ID;
    plan_.layers.push_back(IsEcc("e2ee_type") ? CSS_ECC_E2EE_INTERNAL_STREAM_ID : rsa);
  }

  void AddCompression() {
    const std::string_view method =
        Text("compression").value_or(Text("_default_compression").value_or("none"));
    if (EqualsIgnoreCase(method, "zlib")) {
      plan_.layers.push_back(CSS_ZLIB_INTERNAL_STREAM_ID);
    } else if (!EqualsIgnoreCase(method, "none")) {
      error_.Set(stream_error::kUnknownCompression, 0, method);
    }
  }

  // At the top, or directly above the layer that "_buffer_before" names.
  void AddBuffer() {
    if (!Text({"_write_buffer_size", "_read_buffer_size"})) return;
    auto below = plan_.layers.end() - 1;
    if (const auto name = Text("_buffer_before")) {
      below = std::ranges::find(plan_.layers, InternalStreamNameToId(*name));
    }
    if (below == plan_.layers.end()) return error_.Set(stream_error::kNoMemory);
    plan_.layers.insert(below + 1, CSS_BUFFER_INTERNAL_STREAM_ID);
  }

  void AddDefaults() {
    const auto has = [&](OptionNames names) {
      return options_.FindLast(names, OptionList::kMarkNothing) != nullptr;
    };
    const auto add = [&](const char* name, const char* value) {
      if (value != nullptr && options_.Append(name, value) != OptionResult::kOk) {
        error_.Set(stream_error::kNoMemory);
      }
    };
    if (has({"proxy_host", "proxy_port"})) add("_default_proxy_port", protocol_.proxy_port);
    if (!has("_default_port")) add("_default_port", protocol_.port);
    if (id_ == CSS_HTTPS_USER_STREAM_ID && !has("_using_https")) add("_using_https", "true");
  }

  css_user_stream_id id_;
  const Protocol& protocol_;
  OptionList& options_;
  CSSError& error_;
  bool fips_ = false;
  StackPlan plan_;
};

}  // namespace

css_user_stream_id StreamNameToId(std::string_view name) {
  for (uint32_t id = 1; id < std::size(kProtocols); ++id) {
    if (EqualsIgnoreCase(name, kProtocols[id].name)) return css_user_stream_id{id};
  }
  return CSS_INVALID_USER_STREAM_ID;
}

const char* StreamIdToName(css_user_stream_id id) {
  return kProtocols[id < CSS_LAST_USER_STREAM_ID ? id : CSS_INVALID_USER_STREAM_ID].name;
}

std::optional<StackPlan> createProtocolStack(std::string_view name, OptionList& options,
                                             CSSError& error) {
  const css_user_stream_id id = StreamNameToId(name);
  if (id != CSS_INVALID_USER_STREAM_ID) return Planner(id, options, error).Plan();
  error.Set(stream_error::kUnknownType, 0, name);
  return std::nullopt;
}

}  // namespace admintool
