// The command writer against a loopback peer, byte for byte.
#include "sync/protocol/wire/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/encoding/md5.h"
#include "messages/sync.h"
#include "support/temp_dir.h"
#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/wire/password_block.h"

namespace admintool::sync::test {
namespace {

using namespace std::string_literals;

class CommandTest : public ProtocolTest {
 protected:
  // Starts at 7, the handle that the expected bytes in these tests carry. A test that sends
  // several commands has to set it again itself.
  CommandTest() { TVProtocolCommand::SetNextHandlesForTest(7, kFirstNoopHandle); }

  // Sends one command whose fields `fill` writes, and gives what the peer received.
  template <typename Fill>
  std::string SendOne(TVProtocolCmdId id, Fill fill) {
    LoopbackPeer peer("");
    PeerConnection connection(peer, owner_);
    TVProtocolCommand command(connection.stream(), &owner_, owner_.raw_file);
    command.SetCmd(id);
    EXPECT_TRUE(fill(command));
    EXPECT_TRUE(command.Send());
    connection.Close();
    return peer.Received();
  }
};

TEST_F(CommandTest, PayloadsSpillIntoContinuationChunksOfAtMost65535Bytes) {
  const std::string big(70000, 'x');
  // A chunk goes out once a write takes it past 4096 bytes: 4096 stays in one chunk, while 4000 +
  // 200 leaves as 4200. The command then still needs a last chunk, empty if nothing follows. 70000
  // bytes split into 65530 and 4470.
  const struct {
    std::vector<size_t> writes;                      // sizes of successive WriteRawData calls
    std::vector<std::pair<uint8_t, size_t>> chunks;  // flags and payload of each chunk
  } cases[] = {
      {{}, {{3, 0}}},
      {{10, 20}, {{3, 30}}},
      {{4096}, {{3, 4096}}},
      {{5000}, {{1, 5000}, {2, 0}}},
      {{4000, 200}, {{1, 4200}, {2, 0}}},
      {{4000, 200, 30}, {{1, 4200}, {2, 30}}},
      {{70000}, {{1, 65530}, {0, 4470}, {2, 0}}},
  };
  for (const auto& test : cases) {
    std::string payload;
    const std::string wire = SendOne(TVCMD_ROWPACK_TABLE_DATA, [&](TVProtocolCommand& command) {
      bool ok = true;
      for (const size_t size : test.writes) {
        // Each piece ends in a letter taken from its size, such as k for 10 and s for 200, so
        // pieces that are swapped, lost or cut differ from the expected bytes.
        const std::string piece = big.substr(0, size - 1) + static_cast<char>('a' + size % 26);
        payload += piece;
        ok = ok && command.WriteRawData(AsBytes(piece));
      }
      return ok;
    });
    std::string expected;
    size_t offset = 0;
    for (size_t index = 0; index < test.chunks.size(); ++index) {
      const auto [flags, size] = test.chunks[index];
      // The first chunk carries the command id; the later ones carry their index, 1, 2 and so on,
      // in its place.
      const uint32_t id_or_index = index == 0 ? uint32_t{TVCMD_ROWPACK_TABLE_DATA} : index;
      expected += Chunk(7, flags, id_or_index, std::string_view(payload).substr(offset, size));
      offset += size;
    }
    EXPECT_EQ(wire, expected) << test.writes.size() << " writes";
    TVProtocolCommand::SetNextHandlesForTest(7, kFirstNoopHandle);
  }
}

TEST_F(CommandTest, HandlesWrapWithinTheirTwoRanges) {
  // Both counters stand at the last handle of their range, so the second handle taken from each
  // must wrap: to 1 for ordinary commands and to kFirstNoopHandle for the special ones.
  TVProtocolCommand::SetNextHandlesForTest(kLastCmdHandle, UINT16_MAX);
  std::vector<uint16_t> handles;
  // The flag chooses the range, not the command id: the NOOP without it takes 1 from the ordinary
  // range.
  for (const auto& [id, special] : {std::pair{TVCMD_FLUSH, false},
                                    {TVCMD_NOOP, true},
                                    {TVCMD_NOOP, false},
                                    {TVCMD_NOOP, true}}) {
    // Nothing is sent here, so the command needs neither a stream nor a raw file.
    TVProtocolCommand command(nullptr, &owner_, -1, true);
    command.SetCmd(id, special);
    handles.push_back(command.GetHandle());
  }
  EXPECT_EQ(handles, (std::vector<uint16_t>{kLastCmdHandle, UINT16_MAX, 1, kFirstNoopHandle}));
}

TEST_F(CommandTest, TypedFieldsAreLittleEndianWithTheirLengths) {
  const uint8_t bits[] = {0x05, 0x01};
  const std::string wire = SendOne(TVCMD_HELLO3, [&](TVProtocolCommand& command) {
    return command.WriteUint8(0xA1) && command.WriteFlags8(0x02) && command.WriteUint16(0xB2C3) &&
           command.WriteUint32(0xD4E5F607) && command.WriteInt32(-2) &&
           command.WriteUint64(0x0102030405060708) && command.WriteVSmallStr("ab") &&
           command.WriteSmallStr("cde") && command.WriteString("f") &&
           command.WriteBinary(AsBytes("gh")) && command.WriteSmallBinary(AsBytes("i")) &&
           command.WriteBitSet(9, bits) && command.WriteBitSet(TVBitSet{9, 1, bits});
  });
  // The literal is split after some escapes because a hex escape takes all hex digits that follow:
  // "\x02ab" would be one character. The s suffix keeps the zero bytes, at which a plain C string
  // would end. The last bit set uses 1 of 9 bits and so writes count 1 and a single byte, whole:
  // 0x05.
  const std::string payload =
      "\xA1\x02\xC3\xB2\x07\xF6\xE5\xD4\xFE\xFF\xFF\xFF"
      "\x08\x07\x06\x05\x04\x03\x02\x01"
      "\x02"
      "ab"
      "\x03\x00"
      "cde"
      "\x01\x00\x00\x00"
      "f"
      "\x02\x00\x00\x00"
      "gh"
      "\x01\x00"
      "i"
      "\x09\x00\x05\x01"
      "\x01\x00\x05"s;
  EXPECT_EQ(wire, Response(7, static_cast<TVResponseId>(TVCMD_HELLO3), payload));
}

TEST_F(CommandTest, TextsTooLongForTheirLengthFieldFail) {
  TVProtocolCommand command(nullptr, &owner_, -1, true);
  EXPECT_TRUE(command.WriteVSmallStr(std::string(255, 'v')));
  EXPECT_FALSE(command.WriteVSmallStr(std::string(256, 'v')));
  EXPECT_TRUE(command.WriteSmallStr(std::string(65535, 's')));
  EXPECT_FALSE(command.WriteSmallStr(std::string(65536, 's')));
  // 65530 letters alone would fit a two-byte length, but the block adds a size field and padding,
  // which takes it past 65535.
  EXPECT_FALSE(command.WritePassword(std::string(65530, 'p')));
}

TEST_F(CommandTest, PasswordBlocksAreScrambledAndNeverCopiedOrTraced) {
  admintool::test::TempDir directory;
  const std::string raw_path = directory / "raw";
  owner_.raw_file = open(raw_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  owner_.verbosity.protocol = true;
  Messages messages;
  const std::string wire = SendOne(TVCMD_USER_INFO, [](TVProtocolCommand& command) {
    return command.WriteSmallStr("bob") && command.WritePassword("") &&
           command.WritePassword("0123456789");
  });
  close(owner_.raw_file);

  ByteReader reader(AsBytes(wire));
  // Passes over the seven bytes ahead of the payload and the five of the user name: a two-byte
  // length and "bob".
  reader.Skip(7 + 5);
  std::vector<std::string> passwords;
  std::string blocks;
  for (const size_t expected_length : {12u, 22u}) {
    const auto length = reader.Read<uint16_t>();
    EXPECT_EQ(length, expected_length);
    const ByteView view = reader.ReadBytes(length);
    std::vector<uint8_t> block(view.begin(), view.end());
    blocks += AsText(block);
    // Scrambling a second time gives the plain block back: a two-byte size, the password, then
    // zeros up to the end. In the block of 22, size 10 leaves 10 zeros.
    ScramblePasswordBlock(block);
    ByteReader plain(block);
    const auto size = plain.Read<uint16_t>();
    passwords.emplace_back(plain.ReadText(size));
    EXPECT_EQ(plain.ReadText(plain.remaining()), std::string(length - 2 - size, '\0'));
  }
  EXPECT_TRUE(reader.ok() && reader.at_end());
  EXPECT_EQ(passwords, (std::vector<std::string>{"", "0123456789"}));

  // The copy and the trace show the blocks as zeros.
  std::string masked = wire;
  // Only the blocks are blanked, 12 and 22 bytes; their length fields stay readable. Zeros of the
  // same length keep the rest in place, so the copy can be compared byte for byte.
  masked.replace(masked.find(blocks.substr(0, 12)), 12, 12, '\0');
  masked.replace(masked.find(blocks.substr(12)), 22, 22, '\0');
  EXPECT_EQ(admintool::test::ReadFile(raw_path), masked);
  const auto logs = messages.logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(), "SEND HDL: 7 FLAGS: 3 CMD: TVCMD_USER_INFO");
  std::string traced;
  for (const auto& line : logs) {
    if (line.starts_with("SEND")) continue;
    EXPECT_TRUE(line.ends_with(" ----")) << line;
    // The last five characters are the " ----" just checked. Before them each byte takes three:
    // two hex digits and a space.
    for (size_t at = 0; at + 3 <= line.size() - 5; at += 3) {
      traced += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
    }
  }
  EXPECT_EQ(traced, masked);
}

TEST_F(CommandTest, AHashOnlyCommandDigestsThePayloadAndSendsNothing) {
  TVProtocolCommand command(nullptr, &owner_, -1, true);
  command.SetCmd(TVCMD_TABLES);
  const std::string big(70000, 't');
  ASSERT_TRUE(command.WriteSmallStr("orders") && command.WriteRawData(AsBytes(big)));
  ASSERT_TRUE(command.Send());
  uint8_t digest[kMd5DigestSize];
  command.GetHashVal(digest);
  // The digest covers the field's length and the data as one run of bytes. The chunk headers are
  // not part of it, although 70000 bytes would take several chunks.
  const Md5Digest expected = Md5("\x06\x00orders"s + big);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), digest));
}

TEST_F(CommandTest, AFileFieldFailsWhenTheFileEndsEarly) {
  admintool::test::TempDir directory;
  admintool::test::WriteFile(directory / "log", "abcdef");
  // The file has six bytes, so a count of 6 just fits and 7 runs past the end. It is opened anew
  // for each count because reading moves the descriptor's position.
  for (const auto& [count, works] : {std::pair{6u, true}, {7u, false}}) {
    const int fd = open((directory / "log").c_str(), O_RDONLY | O_CLOEXEC);
    TVProtocolCommand command(nullptr, &owner_, -1, true);
    EXPECT_EQ(command.WriteString(fd, count), works) << count;
    close(fd);
  }
  const std::string wire = SendOne(TVCMD_UPLOAD_ERROR_LOG, [&](TVProtocolCommand& command) {
    const int fd = open((directory / "log").c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = command.WriteString(fd, 4);
    // Closed before SendOne sends the command, so WriteString must have read the bytes by the time
    // it returns.
    close(fd);
    return ok;
  });
  EXPECT_EQ(wire, Response(7, static_cast<TVResponseId>(TVCMD_UPLOAD_ERROR_LOG),
                           "\x04\x00\x00\x00"
                           "abcd"s));
}

TEST_F(CommandTest, AShortWriteIsReportedOnceAndStopsTheUpload) {
  Messages messages;
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  connection.error.Set(stream_error::kWrite);  // the stack refuses all work from now on
  TVProtocolCommand command(connection.stream(), &owner_);
  command.SetCmd(TVCMD_FLUSH);
  EXPECT_FALSE(command.Send());
  EXPECT_TRUE(owner_.output_failed);
  // One failed Send counts one error and logs one message, 1054, and also marks the output as
  // failed.
  EXPECT_EQ(owner_.io_errors, 1);
  EXPECT_EQ(messages.errors(), std::vector<uint32_t>{1054});
}

}  // namespace
}  // namespace admintool::sync::test

namespace admintool::sync::test {
namespace {

// The vectors of docs/sync-protocol.md, which the server's side is written from.
TEST(PasswordBlock, MatchesTheDocumentedVectors) {
  // Passwords of 0, 3 and 6 letters all give 12 bytes, and 10 letters give 22, so the length of a
  // block does not show the exact length of the password.
  const struct {
    std::string_view password;
    std::string_view block;
  } cases[] = {
      {"", "e2 8d 1b 98 5d 5e 4d dd 59 98 e3 66"},
      {"sql", "e1 8d 68 e9 31 5e 4d dd 59 98 e3 66"},
      {"secret", "e4 8d 68 fd 3e 2c 28 a9 59 98 e3 66"},
      {"0123456789", "e8 8d 2b a9 6f 6d 79 e8 6f af db 5f 5f a8 a0 cf 90 3a 42 91 c4 ad"},
  };
  for (const auto& test : cases) {
    std::string hex;
    const auto block = MakePasswordBlock(test.password);
    for (const uint8_t byte : *block) {
      static constexpr char kDigits[] = "0123456789abcdef";
      // Puts a space ahead of each byte but the first, to match the way the vectors are written.
      if (!hex.empty()) hex += ' ';
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
    EXPECT_EQ(hex, test.block) << test.password;
  }
}

}  // namespace
}  // namespace admintool::sync::test
