// The line with which a tool introduces itself. Each result is at most 255 bytes long.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace admintool {

class UTLangStringBase;

// The application's name (a message number), the separator, then as GetBanner_ver.
std::string GetBanner(const UTLangStringBase& strings, uint32_t app_name, std::string_view version,
                      bool debug = false, bool beta = false);

// The same directly after the product's name, or after what `banner` already holds.
std::string GetBanner_p(const UTLangStringBase& strings, uint32_t product_name, uint32_t app_name,
                        std::string_view version, bool debug = false, bool beta = false);
void AppendAppBanner(const UTLangStringBase& strings, uint32_t app_name, std::string_view version,
                     bool debug, bool beta, std::string& banner);

// One text alone.
std::string GetBanner_str(const UTLangStringBase& strings, uint32_t id);

// The version with the debug and beta markers.
std::string GetBanner_ver(const UTLangStringBase& strings, std::string_view version,
                          bool debug = false, bool beta = false);

}  // namespace admintool
