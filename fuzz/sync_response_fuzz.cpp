// Whatever a synchronization server answers, read as the client reads it. The first byte picks
// the subscription counts and whether the first response is resumed.
#include "support/scripted_stream.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/wire/liveness_stream.h"

namespace {

using namespace admintool;
using namespace admintool::sync;

// Plays a scripted server answer through the liveness layer into the response reader, with Owner
// supplying fixed settings and ignoring error reports. The loop takes a response's id, hands its
// payload to the matching read function and moves on, until a read fails or 1000 responses are
// done. The decoded results are not compared with anything.
class Owner final : public ProtocolOwner {
 public:
  const VerbosityInfo& GetVerbosity() const override { return verbosity_; }
  void LogIOError() override {}
  void SetOutputFailed() override {}
  uint16_t GetLivenessTimeout() override { return 240; }

 private:
  VerbosityInfo verbosity_;
};

void ReadPayload(TVResponseReader& reader, TVResponseId id, size_t subscriptions) {
  switch (id) {
    case TVRESP_ERROR:
    case TVRESP_WARNING: {
      ServerMessage message;
      ReadServerMessage(reader, &message);
      break;
    }
    case TVRESP_SERV_INFO2: {
      ServerInfo info;
      ReadServerInfo(reader, &info);
      break;
    }
    case TVRESP_AUTH:
    case TVRESP_AUTH2: {
      AuthResult result;
      ReadAuthResult(reader, id, &result);
      break;
    }
    case TVRESP_SUB_MISMATCH: {
      SubscriptionMismatch mismatch;
      // The count also picks the flag: 4 subscriptions pass true, 5 pass false.
      ReadSubscriptionMismatch(reader, subscriptions % 2 == 0, subscriptions, 2, &mismatch);
      break;
    }
    case TVRESP_RECONNECT_ID: {
      std::vector<uint8_t> reconnect;
      ReadReconnectId(reader, &reconnect);
      break;
    }
    case TVRESP_UPLOAD: {
      UploadResult result;
      ReadUploadResult(reader, subscriptions, &result);
      break;
    }
    case TVRESP_DOWNLOAD_FILE_INFO: {
      DownloadFileInfo info;
      ReadDownloadFileInfo(reader, subscriptions, &info);
      break;
    }
    case TVRESP_ROWPACK_DOWNLOAD: {
      DownloadHeader header;
      uint8_t body[700];
      bool error = false;
      if (ReadDownloadHeader(reader, &header)) {
        // A short read ends the body, whether through its end or an error: 1500 bytes come as 700,
        // 700 and 100, while exactly 1400 take a third read that returns 0.
        while (reader.ReadData(body, sizeof body, &error) == sizeof body) {
        }
      }
      break;
    }
    default:
      break;  // the next read skips it
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Bits 0 to 2 give the count, bit 3 the resumed start and bit 4 the argument of the later reads:
  // 0x1A means 2 subscriptions, resumed, and false.
  const size_t subscriptions = data[0] & 7;
  test::ScriptedStack stack("tcpip", "", {std::string(AsText({data + 1, size - 1}))});
  Owner owner;
  // The stream keeps to the stack and owner above it, and the reader to the stream, so they are
  // declared in this order and destroyed in reverse.
  LivenessSyncStream stream(&stack.stream(), &owner);
  TVResponseReader reader(&stream, &owner);
  bool read = (data[0] & 8) != 0 ? reader.RestartResponse(7, TVRESP_ROWPACK_DOWNLOAD, 2, 100)
                                 : reader.ReadResponse(true);
  for (int responses = 0; read && responses < 1000; ++responses) {
    // Reset on each pass, so that an id left unset leads to the default case and not to the
    // previous response's payload.
    TVResponseId id = TVRESP_NULL;
    reader.GetResponseId(&id);
    ReadPayload(reader, id, subscriptions);
    read = reader.ReadResponse((data[0] & 16) == 0);
  }
  return 0;
}
