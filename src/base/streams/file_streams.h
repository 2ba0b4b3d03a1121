// Unbuffered streams over files. After a short count or a false result, get_last_error tells an
// error from the end of the file. The end flag survives reopening: use a new stream for a new file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/failure/error_code.h"
#include "base/files/posix_io.h"
#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"

namespace admintool {

// What file streams of both directions have in common.
class UTFileStream {
 public:
  virtual ~UTFileStream() = default;

  // These close the current file first. `open_mode` holds the O_ flags and `create_flags` the
  // permission bits of a new file.
  virtual bool open(ZString name, int open_mode, mode_t create_flags) = 0;
  virtual bool sopen(ZString name, int open_mode, ShareMode share_flags, mode_t create_flags) = 0;

  // False when the system reports an error, which for output means that data may be lost.
  virtual bool close() = 0;

  bool is_error() const { return _last_error.is_error(); }
  const UTErrorCode& get_last_error() const { return _last_error; }
  void set_last_error(const UTErrorCode& error) { _last_error = error; }

 private:
  UTErrorCode _last_error;
};

class UTFileIStream : public UTIStream, public UTFileStream {};

class UTFileOStream : public UTOStream, public UTFileStream {
 public:
  // Forces what was written to the disk.
  virtual bool flush() = 0;
};

// The descriptor behind a PosixIStream or PosixOStream.
template <typename Base>
class PosixStream : public Base {
 public:
  PosixStream() = default;

  // Takes an open descriptor, which destruction closes only if `do_close` is set.
  PosixStream(int handle, bool do_close) : _handle(handle), _do_close(do_close) {}
  ~PosixStream() override;

  bool open(ZString name, int open_mode, mode_t create_flags) final;
  bool sopen(ZString name, int open_mode, ShareMode share_flags, mode_t create_flags) final;
  bool close() final;

  // The descriptor, or -1 when no file is open.
  int handle() const { return _handle; }

 protected:
  // Passes on the outcome of a system call, recording errno if it failed.
  bool Check(bool succeeded);

 private:
  bool Adopt(int handle);

  int _handle = -1;
  bool _do_close = true;
};

extern template class PosixStream<UTFileIStream>;
extern template class PosixStream<UTFileOStream>;

class PosixIStream : public PosixStream<UTFileIStream> {
 public:
  using PosixStream::PosixStream;

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override;
};

class PosixOStream : public PosixStream<UTFileOStream> {
 public:
  using PosixStream::PosixStream;

  bool flush() override;

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;
};

}  // namespace admintool
