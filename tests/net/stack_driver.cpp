// stack_driver PROTOCOL OPTIONS MODE [NUMBER]: holds one conversation. A failure prints
// "CODE: text" and ends with status 1.
//
//   echo SIZE      sends the input in counted messages of up to SIZE bytes, and prints the answers
//   lively SIZE    the same, keeping the connection alive at odd moments
//   duplex         awaits a line, while a second thread sends the input once the wait has begun
//   lively-wait    sends the input and awaits a line, while a second thread keeps the connection
//                  alive once the wait has begun
//   cancel         awaits a byte, and cancels the wait
//   send COUNT     sends so many bytes and awaits one
//   receive COUNT  sends one byte and awaits so many
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

#include "locale/messages/lang_string.h"
#include "net/factory.h"

using namespace admintool;

namespace {

std::string Input() { return {std::istreambuf_iterator<char>(std::cin), {}}; }

bool Echo(ClientSyncStream& stream, size_t largest, bool lively) {
  std::minstd_rand random;
  const auto up_to = [&](size_t most) { return 1 + random() % most; };
  const auto pause = [&] { return !lively || random() % 4 != 0 || stream.DoLiveness(); };
  const std::string input = Input();
  for (ByteView rest = AsBytes(input); !rest.empty();) {
    std::vector<uint8_t> message(std::min(rest.size(), up_to(largest)));
    uint8_t length[4];
    StoreLittle(length, static_cast<uint32_t>(message.size()));
    if (stream.Write(length) != sizeof length || !pause() ||
        stream.Write(rest.first(message.size())) != message.size() || !stream.Flush(true)) {
      return false;
    }
    for (MutableByteView room = message; !room.empty();) {
      const size_t piece = up_to(room.size());
      if (stream.Read(room.first(piece)) != piece || !pause()) return false;
      room = room.subspan(piece);
    }
    std::cout << AsText(message);
    rest = rest.subspan(message.size());
  }
  return true;
}

bool PrintLine(ClientSyncStream& stream) {
  uint8_t byte = 0;
  while (byte != '\n' && stream.Read({&byte, 1}) == 1) std::cout << byte;
  return byte == '\n';
}

bool Transfer(ClientSyncStream& stream, size_t to_send, size_t to_receive) {
  std::vector<uint8_t> block(64 * 1024);
  const auto next = [&](size_t left) {
    return MutableByteView(block).first(std::min(left, block.size()));
  };
  for (; to_send > 0; to_send -= next(to_send).size()) {
    if (stream.Write(next(to_send)) != next(to_send).size()) return false;
  }
  if (!stream.Flush(true)) return false;
  for (; to_receive > 0; to_receive -= next(to_receive).size()) {
    if (stream.Read(next(to_receive)) != next(to_receive).size()) return false;
  }
  return true;
}

bool Converse(ClientSyncStream& stream, CSSCallbacks& callbacks, const std::string& mode,
              size_t number) {
  if (mode == "echo" || mode == "lively") return Echo(stream, number, mode == "lively");
  if (mode == "send") return Transfer(stream, number, 1);
  if (mode == "receive") return Transfer(stream, 1, number);
  if (mode == "lively-wait") {
    struct Keeper {
      ClientSyncStream& stream;
      std::thread thread;
      bool kept = true;
    } keeper{stream};
    const CSSCallbacks::IsBlockingCB keep_alive = [](void* context) {
      auto& self = *static_cast<Keeper*>(context);
      if (!self.thread.joinable())
        self.thread = std::thread([&] { self.kept = self.stream.DoLiveness(); });
      return true;
    };
    const std::string input = Input();
    if (stream.Write(AsBytes(input)) != input.size() || !stream.Flush(true)) return false;
    callbacks.SetCallback(keep_alive, &keeper);
    const bool printed = PrintLine(stream);
    if (keeper.thread.joinable()) keeper.thread.join();
    callbacks.SetCallback(CSSCallbacks::IsBlockingCB{}, nullptr);
    return printed && keeper.kept;
  }

  const CSSCallbacks::IsBlockingCB cancel = [](void*) { return false; };
  const CSSCallbacks::IsBlockingCB let_another_write = [](void* context) {
    auto& shared = *static_cast<ClientSyncStream*>(context);
    std::thread([&] { shared.Write(AsBytes(Input())), shared.Flush(false); }).join();
    return true;
  };
  // One exchange first, so that any handshake is over.
  if (mode == "duplex" &&
      !(stream.Write(AsBytes("\n")) == 1 && stream.Flush(true) && PrintLine(stream))) {
    return false;
  }
  callbacks.SetCallback(mode == "cancel" ? cancel : let_another_write, &stream);
  return PrintLine(stream);
}

}  // namespace

int main(int argc, char** argv) {
  OSLangString.Init();
  CSSFactory factory;
  factory.RegisterBuiltInLayers();
  CSSCallbacks callbacks;
  CSSError error;
  OptionList options;
  options.Parse(argv[2]);

  bool succeeded = false;
  if (const auto instance = factory.CreateStream(argv[1], error, options, callbacks, nullptr)) {
    ClientSyncStream& stream = instance->GetStream();
    succeeded = stream.OpenConnection() &&
                Converse(stream, callbacks, argv[3], argc > 4 ? std::stoul(argv[4]) : 0);
    succeeded = stream.CloseConnection() && succeeded;
  }
  if (!succeeded) {
    std::cerr << error.GetCode() << ": " << error.CreateErrorString();
  } else if (const OptionListNode* unused = options.FindFirst(OptionListNode::kUnused)) {
    std::cerr << "unused: " << unused->name();
    return 1;
  }
  return succeeded ? 0 : 1;
}
