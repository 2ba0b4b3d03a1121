// Keeps passwords out of what the client logs. Masked characters become '*', so the length of a
// secret shows but not its text.
#pragma once

#include <string>
#include <string_view>

namespace admintool::sync {

// Whether an option of that name holds a secret: the synchronization passwords, authentication
// parameters, HTTP and proxy passwords and a plain password, by any of their names.
bool IsSecretOption(std::string_view name);

// An option text "name=value;..." with the values of secret options masked, also inside bracketed
// sub-lists such as an address. Everything else stays as written.
std::string MaskOptionSecrets(std::string_view options);

// How the echo of a command line shows `argument`, the value after `previous` (the switch before
// it, or empty). The key of an encrypted database is always masked; the connection string while
// `hide_conn_str`; passwords and authentication parameters, and the secrets inside extended
// options, while `hide_tv_pwd`.
std::string MaskArgument(std::string_view previous, std::string_view argument, bool hide_conn_str,
                         bool hide_tv_pwd);

}  // namespace admintool::sync
