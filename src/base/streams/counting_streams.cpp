/*
 * Counts bytes either by passing calls on and adding what was moved, or by letting callers work in
 * the wrapped stream's window and measuring how far the two positions have drifted apart. In the
 * second case flush adds that distance to the count and moves the wrapped stream up to match,
 * which has to happen before a new window is borrowed.
 */
#include "base/streams/counting_streams.h"

namespace admintool {

size_t UTIStreamCounter::do_get(uint8_t* buffer, size_t count) {
  const size_t length = eof() ? 0 : _dest.get(buffer, count);
  _count += length;
  if (_dest.eof()) set_eof();
  return length;
}

size_t UTOStreamCounter::do_put(const uint8_t* bytes, size_t count) {
  const size_t accepted = eof() ? 0 : _dest.put(bytes, count);
  _count += accepted;
  if (_dest.eof()) set_eof();
  return accepted;
}

template <typename Stream>
void BufferedCounter<Stream>::flush() {
  const size_t unreported = Unreported();
  wrapped_.bump(unreported);
  _count += unreported;
  suspended_ptr_ = this->ptr();
}

template <typename Stream>
void BufferedCounter<Stream>::set_eof() {
  // Comes first, because Unreported gives 0 once the end flag is set and the last bytes would go
  // uncounted.
  flush();
  Stream::set_eof();
}

template <typename Stream>
void BufferedCounter<Stream>::Renew(void (Stream::*renew_window)()) {
  if (this->eof()) return;
  flush();
  (wrapped_.*renew_window)();
  BorrowWindow(0);
}

template <typename Stream>
void BufferedCounter<Stream>::do_resume() {
  if (UTSuspendable* inner = wrapped_.get_suspendable()) inner->Resume();
  if (!this->eof()) BorrowWindow(Unreported());
}

template <typename Stream>
size_t BufferedCounter<Stream>::Unreported() const {
  if (this->eof() || wrapped_.eof()) return 0;
  // If the wrapped stream stands at offset 100 of the window and the counter at 130, 30 bytes are
  // unreported.
  return static_cast<size_t>(this->ptr() - (is_suspended() ? suspended_ptr_ : wrapped_.ptr()));
}

template <typename Stream>
void BufferedCounter<Stream>::BorrowWindow(size_t unreported) {
  if (wrapped_.eof()) return Stream::set_eof();
  this->setp(wrapped_.ptr() + unreported, wrapped_.lim());
}

template class BufferedCounter<UTBufferedIStream>;
template class BufferedCounter<UTBufferedOStream>;

}  // namespace admintool
