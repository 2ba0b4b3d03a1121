/*
 * Turns system calls on a descriptor into stream operations. Their outcomes go through Check,
 * which records errno on failure; a failed or empty read and a failed or short write also end the
 * stream.
 */
#include "base/streams/file_streams.h"

#include <utility>

namespace admintool {

template <typename Base>
PosixStream<Base>::~PosixStream() {
  if (_do_close) close();
}

template <typename Base>
bool PosixStream<Base>::open(ZString name, int open_mode, mode_t create_flags) {
  close();
  return Adopt(_posix_open(name, open_mode, create_flags));
}

template <typename Base>
bool PosixStream<Base>::sopen(ZString name, int open_mode, ShareMode share_flags,
                              mode_t create_flags) {
  close();
  return Adopt(_posix_sopen(name, open_mode, share_flags, create_flags));
}

template <typename Base>
bool PosixStream<Base>::close() {
  // The handle becomes -1 before the system call, so even after a failed close a second one does
  // nothing and returns true.
  return _handle == -1 || Check(_posix_close(std::exchange(_handle, -1)) == 0);
}

template <typename Base>
bool PosixStream<Base>::Check(bool succeeded) {
  if (!succeeded) this->set_last_error(UTErrorCode::FromErrno());
  return succeeded;
}

template <typename Base>
bool PosixStream<Base>::Adopt(int handle) {
  _handle = handle;
  // Set even if the stream was built around a descriptor it was not to close.
  _do_close = true;
  return Check(handle != -1);
}

template class PosixStream<UTFileIStream>;
template class PosixStream<UTFileOStream>;

size_t PosixIStream::do_get(uint8_t* buffer, size_t count) {
  if (eof()) return 0;
  const int64_t length = _posix_read(handle(), buffer, count);
  if (Check(length >= 0) && length > 0) return static_cast<size_t>(length);
  set_eof();
  return 0;
}

size_t PosixOStream::do_put(const uint8_t* bytes, size_t count) {
  if (eof()) return 0;
  const int64_t written = _posix_write(handle(), bytes, count);
  const size_t accepted = Check(written >= 0) ? static_cast<size_t>(written) : 0;
  // A write that takes 60 of 100 bytes returns 60 and ends the stream with no error recorded.
  if (accepted < count) set_eof();
  return accepted;
}

bool PosixOStream::flush() { return Check(_posix_fsync(handle()) == 0); }

}  // namespace admintool
