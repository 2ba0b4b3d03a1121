// What the program says about itself.
#pragma once

#include <string_view>

namespace admintool::dsnadmin {

void ShowBanner();

// The usage, and a line about `unknown_switch` unless that is empty.
void Usage(bool with_banner, std::string_view unknown_switch);

}  // namespace admintool::dsnadmin
