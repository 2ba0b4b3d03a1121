#pragma once

#include <string>
#include <string_view>

namespace admintool {

// The statement as it may be shown: with asterisks for the value behind KEY, PASSWORD,
// IDENTIFIED BY and @encryption_key.
std::string MaskSecrets(std::string_view statement);

}  // namespace admintool
