// Streams that count the bytes passing through them, and end when the wrapped stream ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "base/streams/suspend.h"

namespace admintool {

class UTIStreamCounter : public UTIStream {
 public:
  explicit UTIStreamCounter(UTIStream& source) : _dest(source) {}

  size_t get_count() const { return _count; }

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override;

 private:
  UTIStream& _dest;
  size_t _count = 0;
};

class UTOStreamCounter : public UTOStream {
 public:
  explicit UTOStreamCounter(UTOStream& destination) : _dest(destination) {}

  size_t get_count() const { return _count; }

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;

 private:
  UTOStream& _dest;
  size_t _count = 0;
};

// A buffered counter copies nothing: it borrows the wrapped stream's window. That stream learns its
// new position at `flush` and at destruction, and must not be used while the counter is.
template <typename Stream>
class BufferedCounter : public Stream, public UTSuspendable {
 public:
  explicit BufferedCounter(Stream& wrapped) : wrapped_(wrapped) { BorrowWindow(0); }
  ~BufferedCounter() override { flush(); }

  void flush();
  size_t get_count() const { return _count + Unreported(); }

  void set_eof() final;
  UTSuspendable* get_suspendable() override { return this; }

 protected:
  // Has the wrapped stream replace its window, and borrows the new one.
  void Renew(void (Stream::*renew_window)());

  void do_suspend() override { suspended_ptr_ = wrapped_.ptr(); }
  void do_resume() override;

 private:
  // The bytes that have passed through the window without the wrapped stream's knowledge.
  size_t Unreported() const;
  void BorrowWindow(size_t unreported);

  Stream& wrapped_;
  size_t _count = 0;
  const uint8_t* suspended_ptr_ =
      nullptr;  // The wrapped stream's position before its window moved.
};

extern template class BufferedCounter<UTBufferedIStream>;
extern template class BufferedCounter<UTBufferedOStream>;

class UTBufferedIStreamCounter : public BufferedCounter<UTBufferedIStream> {
 public:
  using BufferedCounter::BufferedCounter;

  void refill() override { Renew(&UTBufferedIStream::refill); }
};

class UTBufferedOStreamCounter : public BufferedCounter<UTBufferedOStream> {
 public:
  using BufferedCounter::BufferedCounter;

  void make_room() override { Renew(&UTBufferedOStream::make_room); }
};

}  // namespace admintool
