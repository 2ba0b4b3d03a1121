#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbserver/types/status.h"

namespace admintool {
class CharsetConverter;
class CharsetInfo;
}  // namespace admintool

namespace dbserver {

// Converts one way between two character sets. The converter is made at its first use.
class Recoder {
 public:
  Recoder();
  ~Recoder();

  void Set(const admintool::CharsetInfo* to, const admintool::CharsetInfo* from);
  bool is_identity() const { return to_ == from_; }

  // The result is `text` itself, or valid until the next call. What the destination cannot hold is
  // replaced.
  std::string_view operator()(std::string_view text) {
    return is_identity() ? text : Convert(text);
  }
  // Whether the last conversion replaced anything.
  bool was_lossy() const { return lossy_; }

 private:
  std::string_view Convert(std::string_view text);

  const admintool::CharsetInfo* to_ = nullptr;
  const admintool::CharsetInfo* from_ = nullptr;
  std::unique_ptr<admintool::CharsetConverter> converter_;
  std::string buffer_;
  bool lossy_ = false;
};

// The character sets of one connection, between which and the database's all text is converted.
class ConnectionCharsets {
 public:
  using Charset = const admintool::CharsetInfo*;

  // Those of a client that wants no conversion.
  explicit ConnectionCharsets(Charset database);

  // The label "NONE" means the database's own.
  Status Set(bool national, std::string_view label);
  Charset Of(bool national) const { return sides_[national].charset; }

  // `national` and the arguments that begin with it choose between CHAR and NCHAR.
  Recoder& ToClient(bool national_client, bool national_value) {
    return sides_[national_client].to_client[national_value];
  }
  Recoder& FromClient(bool national_client, bool national_value) {
    return sides_[national_client].from_client[national_value];
  }

 private:
  struct Side {
    Charset charset = nullptr;
    Recoder to_client[2];
    Recoder from_client[2];
  };

  Charset Own(bool national) const;
  void Set(bool national, Charset charset);

  Charset database_;
  Side sides_[2];
};

}  // namespace dbserver
