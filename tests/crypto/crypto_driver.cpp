// Runs one crypto operation from standard input to standard output. A failure prints "CODE: text"
// and ends with status 1.
//
//   encrypt|decrypt ALGORITHM KEY SALT CHUNK_SIZE
//   hash ALGORITHM LENGTH...
//   describe
//   connect ALGORITHM PORT OPTIONS     sends the input as it is, and prints one line of answer
//   serve ALGORITHM OPTIONS            echoes one line on the socket that is standard input
#include <arpa/inet.h>
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <thread>

#include "crypto/encrypting_streams.h"
#include "crypto/options.h"
#include "locale/messages/lang_string.h"

using namespace admintool;

namespace {

using Arguments = std::vector<std::string>;

struct Failure {
  std::string text;
};

// The exception leaves the command function, destroying its objects on the way, and main prints
// the text and sets the status.
void Require(bool succeeded, const DBQDCIError& err) {
  if (!succeeded) throw Failure{std::to_string(err.GetCode()) + ": " + err.GetString(OSLangString)};
}

std::string Input() { return {std::istreambuf_iterator<char>(std::cin), {}}; }

class StandardOutput : public UTOStream {
  size_t do_put(const uint8_t* bytes, size_t count) override {
    return std::cout.rdbuf()->sputn(reinterpret_cast<const char*>(bytes), count);
  }
};

// sgetn waits until it has count bytes or the input ends, so a short count here means the end.
class StandardInput : public UTIStream {
  size_t do_get(uint8_t* buffer, size_t count) override {
    return std::cin.rdbuf()->sgetn(reinterpret_cast<char*>(buffer), count);
  }
};

void Encrypt(const Arguments& in) {
  DBQDCIError err;
  StandardOutput output;
  EncryptOStream stream(output, QDCIEnv, in[0].c_str(), in[1], std::stoul(in[2]), std::stoi(in[3]));
  Require(stream.Init(err), err);
  stream.put(Input());
}

void Decrypt(const Arguments& in) {
  DBQDCIError err;
  StandardInput input;
  StandardOutput output;
  DecryptIStream stream(input, QDCIEnv, AlgorithmId(EncAlgorithms, in[0].c_str()), in[1],
                        std::stoul(in[2]), std::stoi(in[3]));
  Require(stream.Init(err), err);
  // The check has to follow the copying, because damaged input is found only while it is read.
  stream.safe_append_to(output);
  Require(!stream.is_error(), err);
}

// Prints the digest of each of several beginnings of the input, added in three uneven parts.
void Hash(const Arguments& in) {
  DBQDCIError err;
  const auto hasher = QDCIEnv.CreateBlockHasher(in[0].c_str(), err);
  Require(hasher != nullptr, err);
  const std::string input = Input();
  for (size_t i = 1; i < in.size(); ++i) {
    const ByteView data = AsBytes(input).first(std::stoul(in[i]));
    // The + 1 lets a part take all that is left and keeps the divisor above zero for empty data.
    // With 10 bytes, first lies in 0 to 10; if it is 4, second lies in 0 to 6 and the third part
    // takes the rest.
    const size_t first = std::rand() % (data.size() + 1);
    const size_t second = std::rand() % (data.size() - first + 1);
    std::vector<uint8_t> digest(hasher->GetMaxHashSize());
    Require(!hasher->BeginHash() && !hasher->AddData(data.first(first)) &&
                !hasher->AddData(data.subspan(first, second)) &&
                !hasher->AddData(data.subspan(first + second)) && !hasher->EndHash(digest),
            err);
    std::cout << AsText(digest);
  }
}

void Describe() {
  DBQDCIError err;
  const auto handler = QDCIEnv.CreateCertificateHandler(AsBytes(Input()), OSLangString, err);
  Require(handler != nullptr, err);
  for (const auto& field : handler->Describe())
    std::cout << field.name << '\t' << field.value << '\n';
}

// Runs one side of an encrypted connection over a socket that the caller has opened and that is
// not closed here. The connection gets the address of socket_ as its transport context, so the
// object must stay where it was built.
class Tls {
 public:
  Tls(const std::string& algorithm, a_qdci_side side, const std::string& option_text, int socket)
      : socket_(socket) {
    DBQDCIError err;
    QdciOptions options;
    ParseQDCIOptionString(option_text, options);
    stream_ = QDCIEnv.CreateStream(nullptr, nullptr, algorithm.c_str(), err);
    Require(stream_ != nullptr, err);
    if (stream_->Init(side, options.get()) != QDCI_OK) Require(false, stream_->GetLastError());
    // Options are marked as used while the stream starts, so this check works only after Init. One
    // left unmarked ends the command with a text that carries no error code.
    for (const auto* option = options.get(); option != nullptr; option = option->next) {
      if (!option->used) throw Failure{std::string("unused: ") + option->opt_name};
    }
    connection_ = stream_->CreateConn(&kTransport, nullptr, &socket_, err);
    Require(connection_ != nullptr, err);
  }

  bool Write(const std::string& text) { return connection_->Write(AsBytes(text)) == QDCI_IO_OK; }

  // Stops only when the collected text ends in a newline: after "a\nb" it reads on. A close or an
  // error also ends the loop and returns what has come so far, so the caller needs RequireNoError
  // to learn of an error.
  std::string ReadLine() {
    std::string line;
    uint8_t buffer[1000];
    size_t count = 0;
    while (!line.ends_with('\n') && connection_->Read(buffer, count) == QDCI_IO_OK && count > 0) {
      line += AsText({buffer, count});
    }
    return line;
  }

  void RequireNoError() {
    const DBQDCIError& err = connection_->GetLastError();
    Require(!err.isError(), err);
  }

 private:
  static a_qdci_io_result Receive(void* socket, uint8_t* buffer, size_t size, size_t* count) {
    const ssize_t received = recv(*static_cast<int*>(socket), buffer, size, 0);
    *count = std::max<ssize_t>(received, 0);
    return received < 0 ? QDCI_IO_ERROR : received == 0 ? QDCI_IO_GRACEFUL_CLOSE : QDCI_IO_OK;
  }

  static a_qdci_io_result Send(void* socket, const uint8_t* bytes, size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of a SIGPIPE that
    // would end the process. A send that takes only part of the bytes counts as an error too.
    const ssize_t sent = send(*static_cast<int*>(socket), bytes, size, MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(size) ? QDCI_IO_OK : QDCI_IO_ERROR;
  }

  static constexpr a_qdci_conn_callbacks kTransport = {Receive, Send};

  int socket_;
  // The connection is made from the stream, so it is declared after it and destroyed before it.
  std::unique_ptr<DBQDCIStream> stream_;
  std::unique_ptr<DBQDCIStreamConn> connection_;
};

// The answer is awaited on one thread while another writes what it answers.
void Connect(const Arguments& in) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address{AF_INET, htons(std::stoi(in[1])), {htonl(INADDR_LOOPBACK)}};
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw Failure{"no server"};
  }
  Tls tls(in[0], QDCI_CLIENT, in[2], socket);
  std::thread reader([&] { std::cout << tls.ReadLine(); });
  tls.Write(Input());
  // The join must come before the check, so that an error met while reading is seen, and before
  // the function returns, because the thread uses tls by reference.
  reader.join();
  tls.RequireNoError();
}

void Serve(const Arguments& in) {
  Tls tls(in[0], QDCI_SERVER, in[1], STDIN_FILENO);
  tls.Write(tls.ReadLine());
  tls.RequireNoError();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argv[1];
  const Arguments arguments(argv + 2, argv + argc);
  std::cin.tie(nullptr);
  int status = 0;
  try {
    DBQDCIError err;
    OSLangString.Init();
    Require(QDCIEnv.Init(false, "test", nullptr, err) == QDCI_OK, err);
    if (command == "encrypt") Encrypt(arguments);
    if (command == "decrypt") Decrypt(arguments);
    if (command == "hash") Hash(arguments);
    if (command == "describe") Describe();
    if (command == "connect") Connect(arguments);
    if (command == "serve") Serve(arguments);
  } catch (const Failure& failure) {
    std::cerr << failure.text;
    status = 1;
  }
  // By now the command has returned or been unwound, so the objects it made from the environment
  // are gone, on success and on failure alike.
  QDCIEnv.Fini();
  return status;
}
