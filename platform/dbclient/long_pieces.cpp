#include "dbclient/long_pieces.h"

#include <utility>

#include "dbclient/context.h"

namespace dbclient {
namespace {

using dbwire::Content;
using dbwire::ValueState;

// Large enough to make the round trips few, small enough to be nothing beside a long value.
constexpr uint32_t kReadAhead = uint32_t{1} << 20;

}  // namespace

bool LongPieces::ReadsAhead(const dbwire::Target& target) {
  return target.type != DT_VARIABLE && dbwire::HostTypeOf(target.type).content != Content::kOther &&
         target.room < kReadAhead;
}

dbwire::Target LongPieces::Widened(const dbwire::Target& target) {
  return {target.type, ReadsAhead(target) ? kReadAhead : target.room};
}

bool LongPieces::Keep(const Key& key, int64_t offset, Reply& reply) {
  key_.reset();
  if (offset < 0) return false;
  ByteReader in = reply.body;
  if (in.Read<uint16_t>() != 1) return false;
  const auto state = static_cast<ValueState>(in.Read<uint8_t>());
  if (state != ValueState::kWhole && state != ValueState::kCut) return false;
  const std::string_view bytes = dbwire::ReadText(in);
  const uint32_t rest = state == ValueState::kCut ? in.Read<uint32_t>() : bytes.size();
  if (!in.ok() || bytes.size() > rest) return false;

  reusable_ = reply.code == Code::kOk && reply.message.empty();
  reply_ = std::move(reply);  // the frame moves with its bytes where they are
  key_ = key;
  offset_ = offset;
  bytes_ = bytes;
  rest_ = rest;
  return true;
}

Bytes LongPieces::TakeFrame() {
  key_.reset();
  bytes_ = {};
  return std::exchange(reply_, {}).frame;
}

// As the server writes a string value: its state, the bytes that the room takes, and when it is
// cut, the length of all from the offset on.
std::optional<Bytes> LongPieces::Answer(SQLCA& ca, const Key& key, int64_t offset, uint32_t room,
                                        bool fresh) const {
  if (key_ != key || !(fresh || reusable_)) return std::nullopt;
  if (offset < offset_ || offset - offset_ > rest_) return std::nullopt;
  const auto skipped = static_cast<uint32_t>(offset - offset_);
  const uint32_t rest = rest_ - skipped;
  const bool cut = rest > room;
  const uint32_t kept = cut ? room : rest;
  if (skipped + static_cast<uint64_t>(kept) > bytes_.size()) return std::nullopt;

  Bytes body;
  // The count, the state, the length, the bytes and a cut's length, without growing on the way.
  body.reserve(sizeof(uint16_t) + sizeof(uint8_t) + 2 * sizeof(uint32_t) + kept);
  ByteWriter out(body);
  out.Write<uint16_t>(1);
  out.Write(static_cast<uint8_t>(cut ? ValueState::kCut : ValueState::kWhole));
  dbwire::WriteText(out, bytes_.substr(skipped, kept));
  if (cut) out.Write(rest);
  SetCode(ca, reply_.code, reply_.message);
  SetRowCount(ca, reply_.row_count);
  return body;
}

}  // namespace dbclient
