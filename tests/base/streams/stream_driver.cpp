// Copies a file through a chain of input streams and a chain of output streams.
//
// Usage: stream_driver PIECE SOURCE DESTINATION INPUT-LAYERS OUTPUT-LAYERS
//
// Each list of layers is named outward from its file, with blanks between: "buffer=SIZE", "count"
// or "zip=ALGORITHM". Prints what the counters saw, and exits with 1 if a layer reports a failure.
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/streams/buffering_streams.h"
#include "base/streams/counting_streams.h"
#include "base/streams/file_streams.h"
#include "base/streams/zip_streams.h"

namespace admintool {
namespace {

bool Conclude(UTIStreamBuffer&) { return true; }
bool Conclude(UTOStreamBuffer& stream) { return stream.flush(); }
bool Conclude(UTZipIStream& stream) { return !stream.is_error(); }
bool Conclude(UTZipOStream& stream) { return stream.finish(); }

template <typename Counter>
bool Conclude(Counter& counter) {
  return std::printf("%zu\n", counter.get_count()) > 0;
}

template <typename Stream, typename Buffer, typename Counter, typename BufferedCounter,
          typename Zip>
class Chain {
 public:
  Chain(Stream& file, const char* layers) : file_(file) {
    std::istringstream names(layers);
    for (std::string name; names >> name;) {
      const int number = std::atoi(name.c_str() + name.find('=') + 1);
      if (name.starts_with("buffer")) {
        Push<Buffer>(top(), buffers_.emplace_back(number).data(), number);
      } else if (name.starts_with("zip")) {
        Push<Zip>(top(), static_cast<UTZipAlgorithm>(number));
      } else if (auto* buffered = top().get_buffered()) {
        Push<BufferedCounter>(*buffered);
      } else {
        Push<Counter>(top());
      }
    }
  }

  Stream& top() { return layers_.empty() ? file_ : *layers_.back().stream; }

  // Takes the layers off, outermost first; false if any failed.
  bool Close() {
    bool ok = true;
    for (; !layers_.empty(); layers_.pop_back()) ok = layers_.back().conclude() && ok;
    return ok;
  }

 private:
  struct Layer {
    std::unique_ptr<Stream> stream;
    std::function<bool()> conclude;
  };

  template <typename T, typename... Arguments>
  void Push(Arguments&&... arguments) {
    auto stream = std::make_unique<T>(arguments...);
    T& layer = *stream;
    layers_.push_back({std::move(stream), [&layer] { return Conclude(layer); }});
  }

  Stream& file_;
  std::deque<std::vector<char>> buffers_;
  std::vector<Layer> layers_;
};

int Copy(char** arguments) {
  PosixIStream source;
  PosixOStream destination;
  if (!source.open(arguments[1], O_RDONLY, 0) ||
      !destination.open(arguments[2], O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    return 2;
  }
  Chain<UTIStream, UTIStreamBuffer, UTIStreamCounter, UTBufferedIStreamCounter, UTZipIStream> input(
      source, arguments[3]);
  Chain<UTOStream, UTOStreamBuffer, UTOStreamCounter, UTBufferedOStreamCounter, UTZipOStream>
      output(destination, arguments[4]);

  // Carries on after the output has failed, as a careless writer would.
  std::vector<char> piece(std::atoi(arguments[0]));
  while (const size_t length = input.top().get(piece.data(), piece.size()))
    output.top().put(piece.data(), length);

  const bool read = input.Close() && !source.is_error();
  const bool written = output.Close() && destination.close();
  return read && written ? 0 : 1;
}

}  // namespace
}  // namespace admintool

int main(int argc, char** argv) { return argc == 6 ? admintool::Copy(argv + 1) : 2; }
