/*
 * Tests the network layers from the error object and the stream factory up through tracing,
 * compression and HTTP. The factory tests build stacks directly and watch memory, plug-ins and
 * error codes. The compression and HTTP tests mostly use ScriptedStack, which answers from
 * prepared texts, one for each connection, and collects in written what the stack sends. An error
 * object keeps the first error it is given, so a test that goes on after a failure has to clear it
 * first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#define ZLIB_CONST
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "locale/messages/lang_string.h"
#include "net/http/auth.h"
#include "net/http/cookies.h"
#include "support/scripted_stream.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using namespace std::string_literals;
using test::ScriptedStack;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Content-Length is computed and added behind the given headers, so each of those must end with
// its own \r\n. Reply("", "c") gives "HTTP/1.1 200 X\r\nContent-Length: 1\r\n\r\nc", and replies
// can be joined to follow one another on a connection.
std::string Reply(const std::string& headers, const std::string& body = "",
                  const char* status = "200") {
  return "HTTP/1.1 "s + status + " X\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(StreamError, KeepsTheFirstAndFindsItsMessage) {
  ASSERT_EQ(OSLangString.Init(), LS_INIT_OKAY);
  CSSError error;
  error.Set(stream_error::kProviderVersion, 26, 1, 8, 1, 7);
  // The second error must change nothing: the parameters and the message below still belong to the
  // first.
  error.Set(stream_error::kRead);
  EXPECT_EQ(error.GetParms(), "1,8,1,7");
  EXPECT_THAT(error.CreateErrorString(), testing::ContainsRegex("1.8, but has 1.7.*26"));
  // The code, the system code and the joined parameters are enough to build the same message again
  // without the error object.
  EXPECT_EQ(CSSError::CreateErrorString(248, 26, error.GetParms()), error.CreateErrorString());
  EXPECT_THAT(CSSError::CreateErrorString(74, 0, "70000"), StartsWith("Port number 70000"));
  // A code without a message of its own still gets a text with its number, so the loop below may
  // ask for any code.
  EXPECT_EQ(CSSError::CreateErrorString(239, 0, ""), "Stream error 239 occurred.");
  for (ss_error_code code = 0; code < 300; ++code)
    EXPECT_NE(CSSError::CreateErrorString(code, 0, ""), "");
}

// A refused option must give its code and name the offending part, as in 1-70000, where the end of
// the range is what is reported. The last row is a stack that works, and it is built again and
// again with one more allocation allowed each time.
TEST(StreamFactory, RefusesBadOptionsAndGivesAllMemoryBack) {
  const struct {
    const char* protocol;
    const char* options;
    int code;
    const char* parms;
  } kCases[] = {
      {"ftp", "", 226, "ftp"},
      {"tcpip", "tls_type=dsa", 226, "dsa"},
      {"tcpip", "compression=gzip", 232, "gzip"},
      {"tcpip", "port=65536", 74, "65536"},
      {"tcpip", "client_port=1-70000", 74, "70000"},
      {"tcpip", "client_port=x", 3, "x"},
      {"tcpip", "timeout=soon", 2, "soon"},
      {"tcpip", "_write_buffer_size=0", 2, "0"},
      {"tcpip", "_write_buffer_size=9;_buffer_before=zlib", 6, ""},
      {"tcpip", "compression=zlib;zlib_upload_window_size=8", 233, "zlib_upload_window_size"},
      {"tcpip", "_logfile=/no/dir/trace", 230, "/no/dir/trace"},
      {"tcpip", "e2ee_public_key=/no/key", 256, "/no/key"},
      {"tls", "fips=perhaps", 4, "perhaps"},
      {"https", "version=2", 54, "2"},
      {"http", "http_userid=u", 214, ""},
      {"http", "http_proxy_password=p", 213, ""},
      {"http", "set_cookie=bare", 88, "bare"},
      {"Https", "compression=zlib;_read_buffer_size=1K;buffer_size=64K", 0, ""},
  };
  CSSFactory factory;
  factory.RegisterBuiltInLayers();
  for (const auto& test : kCases) {
    // Every allocation of a stack that works is made to fail in turn.
    for (int allowed = test.code == 0 ? 0 : 99; allowed < 100; ++allowed) {
      struct Memory {
        int left;
        int held = 0;
      } memory{allowed};
      CSSCallbacks callbacks;
      using Slot = CSSCallbacks::callback_id;
      EXPECT_TRUE(callbacks.IsCallbackAvailable(Slot::MallocCB));
      EXPECT_FALSE(callbacks.IsCallbackAvailable(Slot::IsBlockingCB));
      // The unary plus turns the lambda into a plain function pointer. Such a lambda cannot
      // capture, so the counters travel through the context pointer.
      callbacks.SetCallback(
          +[](void* context, size_t size) {
            auto& self = *static_cast<Memory*>(context);
            // With left at 2, two calls succeed and the third is refused and takes left to -1. A
            // negative left thus records that an allocation was refused.
            return self.left-- <= 0 ? nullptr : (++self.held, std::malloc(size));
          },
          &memory);
      callbacks.SetCallback(
          +[](void* context, void* block) {
            // Each block given back lowers the count, so held returns to 0 only if the calls pair
            // up; a call with a null block would be counted as well.
            --static_cast<Memory*>(context)->held, std::free(block);
          },
          &memory);
      CSSError error;
      OptionList options;
      options.Parse(test.options);
      // Nothing but the result of the comparison is kept, and held must be 0 below even for a
      // stack that was made, so its teardown is covered too.
      const bool made =
          factory.CreateStream(test.protocol, error, options, callbacks, nullptr) != nullptr;
      // A refused allocation must be reported as code 6 whatever the row expects. The row that
      // works has no parameters, so the next check holds for its failed rounds too.
      EXPECT_EQ(error.GetCode(), memory.left < 0 ? 6 : test.code) << test.options;
      EXPECT_EQ(error.GetParms(), test.parms);
      EXPECT_EQ(made, !error.IsSet());
      EXPECT_EQ(memory.held, 0);
      if (made) break;
    }
  }
}

TEST(StreamFactory, PlugInsStayWhileAStackUsesThem) {
  const test::TempDir dir;
  // No built-in layers are registered here, so the HTTP layer is unknown and the zlib layer has to
  // come from its plug-in.
  CSSFactory factory;
  CSSError error;
  EXPECT_FALSE(factory.IsStreamAvailable(CSS_HTTP_INTERNAL_STREAM_ID, error));
  EXPECT_EQ(error.GetCode(), 227);
  error.Clear();
  EXPECT_TRUE(factory.IsQdciImplAvailable(CSS_QDCI_RSA_FIPS_CAPI_IMPL, error));

  // TCP/IP is the one layer registered by hand, as the stacks below need it at the bottom.
  factory.SetInternalStreamCreateFunc(CSS_TCPIP_INTERNAL_STREAM_ID, CreateTcpipStream);
  const CSSCallbacks callbacks;
  OptionList refused;
  // The window size of 8 is refused after the zlib plug-in has been loaded, so this stack must
  // unload it again. It writes to the same trace as the later ones, where it is number <0>.
  refused.Parse("compression=zlib;zlib_upload_window_size=8;_logfile=" + dir / "trace");
  EXPECT_FALSE(factory.CreateStream("tcpip", error, refused, callbacks, nullptr));
  error.Clear();
  OptionList options;
  options.Parse("compression=zlib;_logfile=" + dir / "trace");
  auto first = factory.CreateStream("tcpip", error, options, callbacks, nullptr);
  auto second = factory.CreateStream("tcpip", error, options, callbacks, nullptr);
  ASSERT_TRUE(first && second);
  // Destroying the first stack may only lower the count from 2 to 1, because the second still runs
  // code of the plug-in; the library is unloaded with the last user.
  CSSFactory::DestroyStream(first);
  CSSFactory::DestroyStream(second);
  // The stack that failed gave its hold back.
  EXPECT_THAT(test::ReadFile(dir / "trace"),
              testing::ContainsRegex(
                  "<0> .factory. unloadStream: unloaded libstrmzlib.so.*"
                  "<1> .factory. loadStream: libstrmzlib.so loaded .ref_count=1.*"
                  "<2> .factory. loadStream: libstrmzlib.so already loaded .ref_count=2.*"
                  "<1> .factory. unloadStream: libstrmzlib.so ref_count=1.*"
                  "<2> .factory. unloadStream: unloaded libstrmzlib.so"));
}

TEST(StreamFactory, AFaultyProviderIsRefusedEachTimeWithACode) {
  // The test needs ADMINTOOL_BUILD to name the build tree with the faulty drivers.
  const std::string drivers = std::string(std::getenv("ADMINTOOL_BUILD")) + "/drivers/";
  const test::TempDir root;
  std::filesystem::create_directory(root / "lib64");
  // The faulty drivers take the file names under which the factory looks for the real ones, in the
  // lib64 directory of the installation that VQDIR16 names below.
  std::filesystem::copy(drivers + "libprovider_OLD_VERSION.so", root / "lib64/libstrmecc.so");
  std::filesystem::copy(drivers + "libprovider_NO_OBJECTS.so", root / "lib64/libcryptstub.so");
  const test::ScopedEnv installation("VQDIR16", root / "");

  CSSFactory factory;
  // Reports success but leaves the table as it was.
  const auto fill_nothing = [](auto*) { return QDCI_OK; };
  // Fills in a function that creates no environment. The expected code is 6, the same as for a
  // refused allocation.
  const auto without_environment = [](qdci_env_iface* table) {
    table->create_func = [](auto...) -> void* { return nullptr; };
    return QDCI_OK;
  };
  factory.SetQdciIfaceFuncs(CSS_QDCI_RSA_IMPL, without_environment, fill_nothing, fill_nothing,
                            fill_nothing);
  const std::tuple<css_qdci_impl_id, int, const char*> kCases[] = {
      {CSS_QDCI_ECC_IMPL, 248, "1,8,1,7"},
      {CSS_QDCI_GENERIC_IMPL, 225, "QDCIGetStreamIface"},  // after it has filled its first table
      {CSS_QDCI_RSA_IMPL, 6, ""},
  };
  for (const auto& [id, code, parms] : kCases) {
    // The second attempt must fail with the same code, so a half-loaded provider may not be
    // remembered as available.
    for (int attempt = 0; attempt < 2; ++attempt) {
      CSSError error;
      EXPECT_FALSE(factory.IsQdciImplAvailable(id, error));
      EXPECT_EQ(error.GetCode(), code);
      EXPECT_EQ(error.GetParms(), parms);
    }
  }
}

TEST(Trace, LinesAndDumps) {
  const test::TempDir dir;
  UTLogFile file;
  ASSERT_TRUE(file.Open((dir / "trace").c_str(), false));
  // Timestamps would make the lines differ from run to run.
  file.SetBoolOption(UTLogFile::opt_prefix_with_timestamp, false);
  UTLogContext outer(&file, "A", trace::kEverything);
  UTLogContext inner(&outer, "B", UTLogContext::GetDefaultFilterFromLevel(5));
  // The filter of the inner context drops this line although the outer one lets everything
  // through; a dropped line still counts as written.
  EXPECT_TRUE(inner.WriteLine(trace::kNotFound, "dropped"));
  // Prefixes run from the outermost context inwards and end with the one given in the call, hence
  // "A B C".
  inner.WriteLineWithPrefix("C", trace::kError, "number %d", 7);
  // The 17 bytes need a second row at offset 0x10. The byte 7F is not printable and becomes a dot,
  // while 7E is still shown as ~.
  inner.WriteHex(trace::kDump, AsBytes("0123456789abcde\x7F~"), nullptr, 0);
  // The \r\n behind a ends one line, so b starts at offset 3. The \n\r behind b ends two, which
  // leaves an empty line at 5 and puts c at 6.
  inner.WriteASCII(trace::kDump, AsBytes("a\r\nb\n\rc\n"), nullptr, 0);
  EXPECT_EQ(test::ReadFile(dir / "trace"),
            "A B C number 7\n"
            "    0000:  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 7f  0123456789abcde.\n"
            "    0010:  7e                                               ~\n"
            "    0000:  a\n    0003:  b\n    0005:  \n    0006:  c\n");
  EXPECT_EQ(UTLogContext::GetDefaultLevelFromFilter(0x49), 4u);
}

TEST(Compression, TheCommandAndItsAnswers) {
  // Becomes a complete zlib stream of the four bytes "data"; 64 bytes leave ample room for it
  // before the string is cut to size.
  std::string ended(64, '\0');
  uLongf size = ended.size();
  compress(reinterpret_cast<Bytef*>(ended.data()), &size, AsBytes("data").data(), 4);
  ended.resize(size);

  const std::string ok = "\5\0\x64\0\3\2\0"s;
  // In the second row the last four bytes, FB FF FF FF, are -5 as a little-endian signed number,
  // and that comes back as the parameter. In the last row the data before the end of the zlib
  // stream is still delivered, and what follows it is the error.
  const struct {
    std::string answer;
    const char* data;
    int code;
    const char* parms;
  } kCases[] = {
      {"\5\0\x65\0\3\2\0"s, "", 231, ""},
      {"\5\0\x64\0\3\1\0\xFB\xFF\xFF\xFF"s, "", 228, "-5"},
      {ok + "not zlib", "", 220, "2003"},
      {ok + ended + "behind the end", "data", 220, "2003"},
  };
  for (const auto& test : kCases) {
    ScriptedStack stack("tcpip", "compression=zlib;_write_buffer_size=2", {test.answer});
    // Nothing was written yet, so this flush must not send even the compression command; the first
    // data brings it out.
    EXPECT_TRUE(stack.stream().Flush(false));
    EXPECT_EQ(stack.written, "");
    EXPECT_TRUE(stack.Send("x"));
    EXPECT_THAT(stack.written, StartsWith("\x11\0\x64\0\3\x1A\0\2\0\x0F\0\0\0\2\0\x0F\0\0\0"s));
    EXPECT_EQ(stack.Read(9), test.data);
    EXPECT_EQ(stack.error.GetCode(), test.code);
    EXPECT_EQ(stack.error.GetParms(), test.parms);
    // Once the answer was refused, a further write must fail and return.
    EXPECT_FALSE(stack.Send("no loop without end"));
  }
}

// Text of `size` bytes that deflates to about 57%.
std::string Sample(size_t size, uint32_t& seed) {
  std::string text;
  for (size_t n = 0; n < size; ++n) {
    // The seed is passed by reference, so successive calls continue one repeatable sequence. The
    // index comes from the upper bits, because the lowest four bits of such a generator repeat
    // after 16 steps. One of 16 characters carries about 4 bits, so deflate cannot get far below
    // half.
    seed = seed * 1103515245 + 12345;
    text += "abcdefgh ijklmn\n"[(seed >> 16) % 16];
  }
  return text;
}

// The length of the command that TheCommandAndItsAnswers expects in front of the compressed data.
constexpr size_t kCompressCommand = 19;

// Whatever is deflated on other threads, what goes out is one zlib stream of what was written, in
// order, and each flush lets the server inflate all that was written before it; also with the
// smallest window, which is all that a block is primed with.
void ExpectOneStreamFlushedWhereAsked(const char* options, int window_bits) {
  SCOPED_TRACE(options);
  ScriptedStack stack("tcpip", options, {""});
  z_stream inflater{};
  // inflate refuses a stream whose header names a larger window than this, so passing 9 also shows
  // that the option reached the deflating side.
  ASSERT_EQ(inflateInit2(&inflater, window_bits), Z_OK);
  std::string sent, inflated;
  size_t read = kCompressCommand;
  const auto inflate_written = [&] {
    // Only the bytes added since the last call are taken, and the inflater is never reset, so the
    // pieces have to continue one zlib stream.
    const std::string_view fresh = std::string_view(stack.written).substr(read);
    read = stack.written.size();
    inflater.next_in = reinterpret_cast<const Bytef*>(fresh.data());
    inflater.avail_in = static_cast<uInt>(fresh.size());
    do {
      char out[65536];
      inflater.next_out = reinterpret_cast<Bytef*>(out);
      inflater.avail_out = sizeof out;
      const int result = inflate(&inflater, Z_SYNC_FLUSH);
      // Z_BUF_ERROR means no progress was possible. That is expected when the round before filled
      // the buffer exactly and no input is left. Z_STREAM_END would fail, since a flush must not
      // end the stream.
      ASSERT_TRUE(result == Z_OK || (result == Z_BUF_ERROR && inflater.avail_in == 0)) << result;
      inflated.append(out, sizeof out - inflater.avail_out);
    } while (inflater.avail_in > 0 || inflater.avail_out == 0);
  };

  uint32_t seed = 7;
  // Writes from a byte to many blocks (of 128 KiB), and flushes between them: flushed stretches
  // of one block, of several that the pool's threads share, and of one that ends on a block.
  const struct {
    size_t size;
    bool flush;
  } kWrites[] = {{1, false}, {300, true},     {70'000, false}, {200'000, true}, {1'500'000, false},
                 {17, true}, {131'072, true}, {5, false},      {900'000, true}, {4096, true}};
  // A block is 131,072 bytes. The first stretch has 301 bytes and fills none; 70,000 and 200,000
  // make two blocks and 7,856 bytes; 1,500,000 and 17 make eleven and 58,225; the lone 131,072 is
  // exactly one; 5 and 900,000 make six and 113,573.
  for (const auto& [size, flush] : kWrites) {
    const std::string text = Sample(size, seed);
    ASSERT_EQ(stack.stream().Write(AsBytes(text)), size);
    sent += text;
    if (!flush) continue;
    ASSERT_TRUE(stack.stream().Flush(false));
    inflate_written();
    // The sizes are compared first, and the texts through a plain truth value, so that a failure
    // does not print megabytes.
    ASSERT_EQ(inflated.size(), sent.size());
    EXPECT_TRUE(inflated == sent);
  }
  inflateEnd(&inflater);
  // The text shrinks to about 57%, so two thirds leaves some room for what flushes and block
  // borders cost.
  EXPECT_LT(stack.written.size(), sent.size() * 2 / 3);
}

TEST(Compression, WritesAreDeflatedInOrderAndFlushedWhereAsked) {
  ExpectOneStreamFlushedWhereAsked("compression=zlib", 15);
  // The second argument must match the option. A window of 8 is refused in the factory test, while
  // 9 is accepted.
  ExpectOneStreamFlushedWhereAsked("compression=zlib;zlib_upload_window_size=9", 9);
}

// A stretch between flushes that fills no block goes out as deflate sends it in line.
TEST(Compression, SmallStretchesAreDeflatedInLine) {
  z_stream reference{};
  // The comparison below is byte for byte, so window, level, memory and strategy must equal those
  // of the stream under test.
  ASSERT_EQ(deflateInit2(&reference, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string expected;
  const auto deflate_into = [&](std::string_view bytes, int flush) {
    reference.next_in = reinterpret_cast<const Bytef*>(bytes.data());
    reference.avail_in = static_cast<uInt>(bytes.size());
    // A full output buffer may mean that more is waiting, so the loop goes on until a round leaves
    // space.
    do {
      char out[4096];
      reference.next_out = reinterpret_cast<Bytef*>(out);
      reference.avail_out = sizeof out;
      deflate(&reference, flush);
      expected.append(out, sizeof out - reference.avail_out);
    } while (reference.avail_in > 0 || reference.avail_out == 0);
  };

  ScriptedStack stack("tcpip", "compression=zlib", {""});
  uint32_t seed = 3;
  // The odd sizes are the ones followed by a flush, which gives stretches of 1, 70,305, 17 and
  // 64,097 bytes, none of which fills a block of 131,072.
  for (const size_t size : {1, 300, 70'000, 5, 17, 4096, 60'000, 1}) {
    const std::string text = Sample(size, seed);
    ASSERT_EQ(stack.stream().Write(AsBytes(text)), size);
    deflate_into(text, Z_NO_FLUSH);
    if (size % 2 == 1) {
      ASSERT_TRUE(stack.stream().Flush(false));
      // A full flush also makes deflate forget its window, so after a sync flush the bytes of the
      // next stretch could differ.
      deflate_into("", Z_FULL_FLUSH);
    }
  }
  deflateEnd(&reference);
  ASSERT_EQ(stack.written.size(), kCompressCommand + expected.size());
  EXPECT_TRUE(stack.written.compare(kCompressCommand, std::string::npos, expected) == 0);
}

// A write below that fails while blocks are being deflated fails the write or the flush that
// meets it, keeps the error of the layer below, and ends the stream's writing.
TEST(Compression, AFailedWriteBelowEndsTheStream) {
  uint32_t seed = 11;
  const std::string text = Sample(2'000'000, seed);
  // The text deflates to more than a million bytes, so even the largest limit is reached before
  // the end.
  for (const size_t limit : {100, 40'000, 300'000}) {
    ScriptedStack stack("tcpip", "compression=zlib", {""});
    stack.write_limit = limit;
    size_t taken = 0;
    // A write that was not taken whole leaves taken behind at, which ends the loop. Blocks are
    // deflated on other threads, so the failure may show up several writes after the one that
    // caused it.
    for (size_t at = 0; at < text.size() && taken == at; at += 100'000) {
      const size_t wrote = stack.stream().Write(AsBytes(text).subspan(at, 100'000));
      if (wrote == 100'000) taken += wrote;
    }
    // The flush is tried only when each write was taken; otherwise the failure has been seen
    // already.
    const bool flushed = taken == text.size() && stack.stream().Flush(false);
    EXPECT_FALSE(flushed) << limit;
    EXPECT_EQ(stack.error.GetCode(), stream_error::kWrite) << limit;
    EXPECT_LE(stack.written.size(), limit);
    // The limit would still stop larger output, but even ten bytes must be turned down now.
    EXPECT_EQ(stack.stream().Write(AsBytes(text).first(10)), 0u);
    EXPECT_FALSE(stack.stream().Flush(false));
  }
}

TEST(Http, TheFormOfRequests) {
  // The proxy makes the request line carry the whole URL, in which the IPv6 address gets brackets
  // and the default port 80. The first request cannot know a session id of the server yet and
  // brings one from the client.
  ScriptedStack stack(
      "http", "host=::1;proxy_host=p;version=1.0;url_suffix=sync;_client_id_=me;_user_agent=T",
      {Reply("tv-session-id: S\r\nKVO-LX-Set-Cookie: r=1\r\n", "ab") + Reply("", "c")});
  ASSERT_TRUE(stack.Send("data"));
  EXPECT_THAT(stack.written, HasSubstr("\r\ntv-session-id-from-client: "));
  EXPECT_THAT(stack.written, EndsWith("User-Agent: T\r\ntv-flushed-post:\r\n\r\ndata"));
  stack.written.clear();
  // Three bytes reach past the first reply, so the stack has to ask for more with a GET. That
  // request returns the session id and the cookie of the first reply, and its byte count equals
  // the length of "ab".
  EXPECT_EQ(stack.Read(3), "abc");
  EXPECT_EQ(stack.written,
            "GET http://[::1]:80/sync HTTP/1.0\r\ntv-client-id: me\r\ntv-session-id: S\r\n"
            "tv-request-no: 2\r\nKVO-LX-Cookie: r=1\r\nConnection: Keep-Alive\r\n"
            "Proxy-Connection: Keep-Alive\r\ntv-connection: Keep-Alive\r\ntv-GET-bytes: 2\r\n"
            "User-Agent: T\r\n\r\n");
  // Closing sends a last request, marked with tv-eos.
  EXPECT_TRUE(stack.stream().CloseConnection());
  EXPECT_THAT(stack.written, HasSubstr("HTTP/1.0\r\ntv-eos: y\r\ntv-client-id"));
}

TEST(Http, WhatAServerMayAnswer) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Sends a page with the refusal, which has to be skipped before the answer to the repeated
  // request can be read.
  const std::string digest = Reply("WWW-Authenticate: Digest nonce=n, qop=auth\r\n", "page", "401");
  const struct {
    // Each string is what one connection delivers before it ends, so a second string is met after
    // a reconnect. The reply then tells how much of "data" had arrived: 4 means nothing is
    // missing, 1 means the rest must be sent again, and 5 is more than was sent and gives code
    // 216. With no such header the code is 9.
    std::deque<std::string> connections;
    int code;
  } kCases[] = {
      {{"\r\nHTTP/1.1 100 Continue\r\n\r\n" + Reply("", "hello")}, 0},
      {{chunked + "2\r\nhe\r\n3\r\nllo\r\n0\r\nTrailer: x\r\n\r\n"}, 0},
      {{digest + Reply("", "hello")}, 0},
      {{"HTTP/1.1 2", Reply("tv-POST-bytes: 4\r\n", "hello")}, 0},
      {{"", Reply("tv-POST-bytes: 1\r\n") + Reply("", "hello")}, 0},
      {{chunked + "2\r\nhe\r\n", Reply("", "llo")}, 0},
      // Without a length, the body of a reply behind which the server closes runs until then.
      {{"HTTP/1.0 200 OK\r\n\r\nhe", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nllo"}, 0},
      {{"HTTP/1.0 204 No Content\r\n\r\n" + Reply("", "hello")}, 0},
      {{chunked + "5;extension\r\nhello\r\n0\r\n\r\n"}, 216},
      {{"SSH-2.0\r\nContent-Length: 5\r\n\r\nhello"}, 216},
      {{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello"}, 216},
      {{Reply("X: " + std::string(3 << 20, 'x') + "\r\n", "hello")}, 216},
      {{"", Reply("tv-POST-bytes: 5\r\n", "hello")}, 216},
      {{"", Reply("", "hello")}, 9},
      {{Reply("tv-session-id: other\r\n", "he"), Reply("", "llo")}, 8},
      {{Reply("", "hello", "302")}, 86},
      {{Reply("X:\tY\r\n", "hello")}, 219},
      {{Reply("Set-Cookie: a=b\nX: injected\r\n", "he")}, 219},
      {{Reply("Set-Cookie: bare\r\n", "hello")}, 88},
      {{Reply("tv-response-no: 2\r\n", "hello")}, 220},
      {{digest + digest}, 211},
      {{digest +
        Reply("Authentication-Info: rspauth=\"" + std::string(32, '0') + "\"\r\n", "hello")},
       217},
      {{Reply("WWW-Authenticate: Digest nonce=n, algorithm=SHA-256\r\n", "", "401")}, 215},
      {{Reply("WWW-Authenticate: Digest realm=r\r\n", "", "401")}, 216},
  };
  for (const auto& test : kCases) {
    ScriptedStack stack("http", "http_userid=u;http_password=p", test.connections);
    // The read is tried only if the request went out, and it must deliver the five bytes whether
    // they came in one reply, in chunks or over two connections.
    const bool answered = stack.Send("data") && stack.Read(5) == "hello";
    EXPECT_EQ(answered, test.code == 0) << test.connections.front();
    // A row that succeeds expects code 0, so a connection lost and replaced on the way must leave
    // no error behind.
    EXPECT_EQ(stack.error.GetCode(), test.code) << test.connections.front();
  }
}

// A request that failed leaves nothing of its reply where the next request looks for its own:
// the caller clears the error and reads on, and gets the next reply whole.
TEST(Http, AFailedReplyIsNotReadAsTheNextOne) {
  // As web servers write them, with bare line feeds.
  const std::string page = "<!DOCTYPE HTML>\n<p>No</p>\n";  // 0x1a bytes
  const std::string refused = Reply("WWW-Authenticate: Digest nonce=n\r\n", page, "401");
  // The chunk size 1a is written by hand and must follow the length of page if that changes.
  const std::string chunked_refusal =
      "HTTP/1.1 401 X\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" + page + "\r\n0\r\n\r\n";
  const struct {
    std::deque<std::string> connections;
    int code;
  } kCases[] = {
      // Refused twice, with a page: the connection is kept, past the page.
      {{refused + refused + Reply("", "hello")}, 211},
      {{refused + chunked_refusal + Reply("", "hello")}, 211},
      {{Reply("", page, "500") + Reply("", "hello")}, 86},
      // A page that runs until the close goes with the connection.
      {{"HTTP/1.1 404 X\r\n\r\n" + page, Reply("", "hello")}, 86},
      // A header that fails leaves the rest of its reply unread: the connection goes.
      {{Reply("Set-Cookie: bare\r\nX-After: 1\r\n", page), Reply("", "hello")}, 88},
  };
  for (const auto& test : kCases) {
    ScriptedStack stack("http", "http_userid=u;http_password=p", test.connections);
    EXPECT_FALSE(stack.Send("data")) << test.connections.front();
    EXPECT_EQ(stack.error.GetCode(), test.code) << test.connections.front();
    // The stream can go on after these errors, but only once the caller has cleared the first one.
    stack.error.Clear();
    // A byte left over from the refused page would show up here in front of "hello".
    EXPECT_EQ(stack.Read(5), "hello") << test.connections.front();
    EXPECT_EQ(stack.error.GetCode(), 0) << test.connections.front();
  }
}

TEST(Http, ControlCharactersNeverReachARequest) {
  for (const char* option : {"url_suffix", "host", "_client_id_", "_user_agent", "custom_header"}) {
    // The quotes keep the line break inside the option's value, so it gets as far as the request
    // that would contain it.
    ScriptedStack stack("http", option + "='a\r\nb'"s, {Reply("")});
    EXPECT_FALSE(stack.Send("data"));
    EXPECT_EQ(stack.error.GetCode(), 219);
    // The check comes before the first byte is sent, so not even a request line goes out.
    EXPECT_EQ(stack.written, "");
  }
}

TEST(Http, WritesDuringAReplyWaitForItsEndAndKeepTheirOrder) {
  // The stack sends the login request while it is being built, so it is found in written before
  // the test has sent anything. The 302 that answers it is accepted here, whereas an ordinary
  // request fails on one with code 86.
  ScriptedStack stack("http", "_auth_url_suffix=login;_auth_content=secret",
                      {Reply("", "moved", "302") + Reply("", "abcd") + Reply("") + Reply("")});
  EXPECT_THAT(stack.written, testing::AllOf(StartsWith("POST /login "), EndsWith("secret")));
  stack.stream().Write(AsBytes("first"));
  EXPECT_EQ(stack.Read(2), "ab");
  // The write is accepted but held back, because two bytes of the current reply are still unread.
  EXPECT_TRUE(stack.Send("second"));
  EXPECT_THAT(stack.written, Not(HasSubstr("second")));
  EXPECT_EQ(stack.Read(2), "cd");
  // The second POST follows directly behind "first", so nothing was sent in between and the order
  // was kept.
  EXPECT_THAT(stack.written, testing::ContainsRegex("firstPOST.*second$"));
}

TEST(Http, DigestFieldsAreEscapedAndANextNonceRestartsTheCount) {
  CSSError error;
  HTTPAuth auth;
  auth.SetCredentials("o\"neil", "p");
  ASSERT_TRUE(auth.ParseAuthenticateHeader(
      R"(Digest realm="a\\b, c", nonce=1, qop="auth,auth-int", algorithm=md5-sess, opaque=o)",
      error));
  // A scheme that is not Digest is passed over without an error, and the challenge parsed before
  // stays in force.
  ASSERT_TRUE(auth.ParseAuthenticateHeader("Basic realm=other", error));
  // The header is thrown away; the call is there to use up the first count, so that the next one
  // must carry nc=00000002.
  auth.WriteAuthenticationHeader("GET", "/x");
  EXPECT_THAT(auth.WriteAuthenticationHeader("GET", "/x"),
              StartsWith(R"(Digest username="o\"neil", realm="a\\b, c", qop=auth, )"
                         R"(algorithm=MD5-Sess, uri="/x", nonce="1", nc=00000002, cnonce=")"));
  // The nc given here is the count of the last header written. The new nonce takes effect with the
  // next header, where counting starts at 1 again.
  ASSERT_TRUE(auth.ParseAuthenticationInfoHeader("nextnonce=2, nc=00000002", error, "/x"));
  EXPECT_THAT(auth.WriteAuthenticationHeader("GET", "/x"), HasSubstr(R"(nonce="2", nc=00000001)"));
}

// Reseeding the C library's generator, as other parts of a process may, must not repeat a nonce.
TEST(Http, TheClientNonceIsUnpredictable) {
  std::set<std::string> nonces;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // If the nonce came from rand, both rounds would draw the same one and the set would end with
    // a single element.
    std::srand(1);
    CSSError error;
    HTTPAuth auth;
    ASSERT_TRUE(auth.ParseAuthenticateHeader("Digest nonce=n, qop=auth", error));
    std::smatch cnonce;
    // The header needs a variable of its own, because the match keeps iterators into the string
    // that was searched.
    const std::string header = auth.WriteAuthenticationHeader("GET", "x");
    ASSERT_TRUE(std::regex_search(header, cnonce, std::regex(R"re(cnonce="([0-9a-f]{32})")re")));
    nonces.insert(cnonce[1]);
  }
  EXPECT_EQ(nonces.size(), 2);
}

TEST(Http, Cookies) {
  CSSCookieCollection cookies;
  // The comma separates cookies, but the one inside the Expires date must not, and neither may the
  // semicolon inside the quotes end the value.
  EXPECT_TRUE(cookies.ParseSetCookieHeader(
      R"(a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Secure, b="x;y", c=3)"));
  // Names match without regard to case: the empty C removes c, and A replaces a in its place, with
  // the new spelling.
  EXPECT_TRUE(cookies.ParseSetCookieHeader("C=; Path=/, A=new"));
  EXPECT_EQ(cookies.WriteCookieHeader(), R"(A=new; b="x;y")");
  for (const char* bad : {"", "bare", "a=\"open"}) EXPECT_FALSE(cookies.ParseSetCookieHeader(bad));
}

}  // namespace
}  // namespace admintool
