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

// The buffered counters copy nothing: they borrow the wrapped stream's window. That stream learns
// its new position at `flush` and at destruction, and must not be used while the counter is.
class UTBufferedIStreamCounter : public UTBufferedIStream, public UTSuspendable {
 public:
  explicit UTBufferedIStreamCounter(UTBufferedIStream& source);
  ~UTBufferedIStreamCounter() override { flush(); }

  void flush();
  size_t get_count() const { return _count + Unreported(); }

  void refill() override;
  void set_eof() override;
  UTSuspendable* get_suspendable() override { return this; }

 protected:
  void do_suspend() override;
  void do_resume() override;

 private:
  size_t Unreported() const;

  UTBufferedIStream& _src;
  size_t _count = 0;
  const uint8_t* _suspend_src_ptr = nullptr;
};

class UTBufferedOStreamCounter : public UTBufferedOStream, public UTSuspendable {
 public:
  explicit UTBufferedOStreamCounter(UTBufferedOStream& destination);
  ~UTBufferedOStreamCounter() override { flush(); }

  void flush();
  size_t get_count() const { return _count + Unreported(); }

  void make_room() override;
  void set_eof() override;
  UTSuspendable* get_suspendable() override { return this; }

 protected:
  void do_suspend() override;
  void do_resume() override;

 private:
  size_t Unreported() const;

  UTBufferedOStream& _dest;
  size_t _count = 0;
  uint8_t* _suspend_dest_ptr = nullptr;
};

}  // namespace admintool
