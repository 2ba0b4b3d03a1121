#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "net/plug_ins.h"

namespace admintool {

// The protocol that a caller asks for.
enum css_user_stream_id : uint32_t {
  CSS_INVALID_USER_STREAM_ID = 0,
  CSS_TCPIP_USER_STREAM_ID = 1,
  CSS_HTTP_USER_STREAM_ID = 2,
  CSS_HTTPS_USER_STREAM_ID = 3,
  CSS_TLS_USER_STREAM_ID = 4,
  CSS_QDCI_USER_STREAM_ID = 5,
  CSS_LAST_USER_STREAM_ID = 6,
};

// Names are matched without regard to case; what is unknown is 0, or "<null>".
css_user_stream_id StreamNameToId(std::string_view name);
const char* StreamIdToName(css_user_stream_id id);

struct StackPlan {
  std::vector<css_internal_stream_id> layers;  // the bottom one first
  css_qdci_impl_id qdci_impl = CSS_QDCI_INVALID_IMPL;
};

// Decides what a stack for the protocol and these options holds, and adds the protocol's defaults
// to the options. Nothing, with the cause in `error`, when they make no sense.
std::optional<StackPlan> createProtocolStack(std::string_view name, OptionList& options,
                                             CSSError& error);

}  // namespace admintool
