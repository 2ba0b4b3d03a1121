/*
 * Turns a Hello into bytes and back. Both directions walk the same two tables of member pointers,
 * so the order of the flags and texts is stated once and cannot differ between them.
 */
#include "dbwire/protocol.h"

#include <array>

namespace dbwire {
namespace {

// The order here is the order on the wire: moving or inserting an entry would break peers built
// with the old table.
constexpr std::array kHelloTexts = {
    &Hello::server_name,       &Hello::database_name, &Hello::database_file,
    &Hello::database_switches, &Hello::database_key,  &Hello::user,
    &Hello::password,          &Hello::new_password,  &Hello::connection_name,
    &Hello::application,       &Hello::charset,       &Hello::os_charset,
    &Hello::working_directory};
constexpr std::array kHelloFlags = {&Hello::auto_start, &Hello::auto_stop, &Hello::unconditional};

}  // namespace

void WriteHello(ByteWriter& out, const Hello& hello) {
  out.Write(kProtocolVersion);
  out.Write(static_cast<uint8_t>(hello.purpose));
  out.Write(hello.client_id);
  out.Write(hello.thread);
  for (const auto flag : kHelloFlags) WriteFlag(out, hello.*flag);
  for (const auto text : kHelloTexts) WriteText(out, hello.*text);
}

Hello ReadHello(ByteReader& in) {
  Hello hello;
  const auto version = in.Read<uint32_t>();
  if (version < kOldestProtocolVersion || version > kProtocolVersion) in.Fail();
  hello.purpose = static_cast<Purpose>(in.Read<uint8_t>());
  // kStopServer is the last purpose, so a byte of 4 fails. Reading goes on after a failure, so the
  // caller must check the reader before using the result.
  if (hello.purpose > Purpose::kStopServer) in.Fail();
  hello.client_id = in.Read<uint8_t>();
  hello.thread = in.Read<uint32_t>();
  for (const auto flag : kHelloFlags) hello.*flag = ReadFlag(in);
  for (const auto text : kHelloTexts) hello.*text = ReadText(in);
  return hello;
}

}  // namespace dbwire
