// Finds the server that a connection string means, or starts it.
#pragma once

#include <string>
#include <string_view>

#include "dbclient/link.h"

namespace dbclient {

struct ConnectParameters {
  dbwire::Hello hello;
  std::string start_line;
  bool read_ahead = true;

  ConnectParameters() = default;
  ConnectParameters(ConnectParameters&&) = default;
  ~ConnectParameters();  // wipes the secrets
};

// Completes the string from SQLCONNECT and the data source.
Result<ConnectParameters> ParseParameters(std::string_view text);

struct Greeting {
  Link link;
  Reply reply;
};

// Says hello. Unless that makes a connection, the server has finished with the link on return.
Result<Greeting> Greet(const ConnectParameters& parameters);

}  // namespace dbclient
