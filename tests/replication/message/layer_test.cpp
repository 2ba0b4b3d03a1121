#include "replication/message/layer.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <random>

#include "base/bytes.h"
#include "replication/message/compressed_form.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using Received = std::unique_ptr<a_receive_message>;

class MessageLayer : public test::LibraryTest {
 protected:
  static constexpr uint32_t kMaxLength = 25'000;

  void Start(int compression = 6, size_t max_memory = 0) {
    factory.writeGlobalOverlaySetting("Directory", dir.path());
    std::filesystem::create_directory(dir / "inbox");
    const a_link_init links[] = {{"file", "", "inbox"}};
    layer = a_message_layer::MessageInit(
        {errors.callback(), nullptr, &fail, kMaxLength, max_memory, "hq", compression}, factory,
        links);
    ASSERT_TRUE(layer) << errors.text();
  }

  MSGRET Send(a_send_message& message, const MessageHeader& header = {},
              const char* type = "file") {
    return layer->MessageSend("branch", type, "inbox", header, message, 0);
  }

  MSGRET SendUser(std::string_view name) {
    const auto message = layer->MessageNew(6);
    layer->MessageAppend(*message, OP_CODE_USER, name, true);
    return Send(*message);
  }

  std::vector<Received> ReceiveAll() {
    std::vector<Received> all;
    for (Received next; layer->MessageReceive(next) == MSG_SUCCESS;) all.push_back(std::move(next));
    return all;
  }

  // Or the code of the failure.
  std::string Body(a_receive_message& message) {
    std::string_view content;
    const MSGRET result = layer->MessageContent(message, content);
    std::string body =
        result == MSG_SUCCESS ? std::string(content.substr(64)) : std::to_string(result);
    layer->MessageUnlock(message);
    return body;
  }

  std::string OnlyFile() { return std::filesystem::directory_iterator(dir / "inbox")->path(); }

  test::TempDir dir;
  test::MessageRecorder errors;
  MsgFail fail{nullptr};
  RegistrySettingsFactory factory;
  std::unique_ptr<a_message_layer> layer;
};

TEST_F(MessageLayer, AFullMessageOfNoiseFitsItsLinkAndHandsOnItsPartialBlock) {
  for (const auto& [compression, encoder] : {std::pair(6, ""), {-1, ""}, {0, "libmsgencode.so"}}) {
    const test::ScopedEnv setting("encode_dll", encoder);
    Start(compression);
    auto full = layer->MessageNew(compression);
    std::minstd_rand random;
    std::string complete;
    std::string partial;
    for (int i = 1;; ++i) {
      std::string noise(i > 150 ? 1 : 50, ' ');
      for (char& c : noise) c = static_cast<char>(random() >> 8);
      const MessageRecord record = escape_text(noise, /*is_piece=*/true);
      const bool ends_block = i % 1000 == 140;
      if (layer->MessageAppend(*full, record.opcode, record.text, ends_block) == MSG_TOO_LONG)
        break;
      partial += 'P' + record.text + '?';
      if (ends_block) complete += std::exchange(partial, {});
    }
    if (compression == 6) {
      EXPECT_THAT(72 + complete.size() + partial.size(),
                  testing::AllOf(testing::Le(24738u), testing::Ge(24735u)));
    }
    auto whole = layer->MessageDuplicate(*full);
    auto rest = layer->MessageNew(compression);
    EXPECT_EQ(layer->MessageGetPartialBlockLen(*full), partial.size());
    ASSERT_EQ(layer->MessageTransferPartialBlock(*rest, *full), MSG_SUCCESS);
    ASSERT_EQ(Send(*whole), MSG_SUCCESS) << errors.text();
    EXPECT_LE(test::ReadFile(OnlyFile()).size(), kMaxLength);
    EXPECT_EQ(Send(*full) | Send(*rest), MSG_SUCCESS);
    EXPECT_EQ(layer->MessageAppend(*rest, OP_CODE_COMMIT, "", true), MSG_FAILURE);

    std::vector<std::string> bodies;
    for (Received& message : ReceiveAll()) {
      bodies.push_back(Body(*message));
      EXPECT_EQ(layer->MessageDelete(std::move(message)), MSG_SUCCESS);
    }
    EXPECT_TRUE(bodies == std::vector({complete + partial, complete, partial})) << compression;
    for (auto* message : {&full, &whole, &rest}) message->reset();
    EXPECT_EQ(layer->MessageMemory(), 0u);
  }
}

TEST_F(MessageLayer, AMessageIsNotReceivedAgainWhileItIsHeld) {
  Start(6, /*max_memory=*/70);
  ASSERT_EQ(SendUser("a") | SendUser("b"), MSG_SUCCESS);
  std::vector<Received> held = ReceiveAll();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(Body(*held[0]) + Body(*held[1]), "Ua?Ub?");
  EXPECT_TRUE(ReceiveAll().empty());
  held.pop_back();
  std::vector<Received> again = ReceiveAll();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Body(*again[0]), "Ub?");

  // The cache has room for one of them.
  std::filesystem::remove_all(dir / "inbox");
  EXPECT_EQ(Body(*held[0]) + Body(*again[0]), "6Ub?");
}

TEST_F(MessageLayer, DamageIsNeverTakenForContent) {
  for (const int compression : {6, -1}) {
    Start(compression, /*max_memory=*/1000);
    ASSERT_EQ(SendUser("hq"), MSG_SUCCESS);
    const std::string path = OnlyFile();
    const std::string good = test::ReadFile(path);
    for (size_t i = 0; i + 1 < good.size(); ++i) {
      std::string changed = good;
      changed[i] ^= 0x01;
      for (const std::string& bad : {changed, good.substr(0, i)}) {
        test::WriteFile(path, bad);
        const Received message = std::move(ReceiveAll().front());
        const std::string body = Body(*message);
        EXPECT_THAT(body, testing::AnyOf("8", bad == changed && i > 72 ? "Uhq?" : "8")) << i;
        EXPECT_EQ(Body(*message), body);
      }
    }
    std::filesystem::remove(path);
  }

  for (const uint32_t length : {0, 63, 67, 69, 101}) {
    std::string stored;
    std::string message;
    ASSERT_TRUE(CompressBody("Uhq?", 6, 100, stored));
    StoreLittle(&stored[64], length);
    StampHeader(*MessageHeader().Format(), stored);
    EXPECT_EQ(ReadCompressedForm(stored, 100, message), MSG_CORRUPT) << length;
  }
}

TEST_F(MessageLayer, WhatIsNotSentIsAFailureAndWorthARetry) {
  factory.writeGlobalOverlaySetting("max_retries", "1");
  Start();
  const auto message = layer->MessageNew(6);
  EXPECT_EQ(Send(*message, {}, "mail"), MSG_FAILURE);
  EXPECT_EQ(Send(*message, {.serial = 0x10000}), MSG_FAILURE);
  {
    const test::WriteFault full_disk(1);
    EXPECT_EQ(Send(*message), MSG_CANNOT_WRITE);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "inbox"));

  int64_t wait = 0;
  fail.DBPutRan();
  EXPECT_TRUE(fail.PauseCheck(false, wait, wait));
  Send(*message, {}, "mail");
  fail.DBPutRan();
  EXPECT_FALSE(fail.PauseCheck(true, wait, wait));

  MessageError(errors.callback(), "100%", MSG_CORRUPT);
  MessageError(errors.callback(), "fatal", MSG_FATAL);
  EXPECT_EQ(errors.text(), "100% - The message is corrupt.\nfatal\n");
}

TEST_F(MessageLayer, StartingFailsWithItsReason) {
  for (const auto& [type, compression, reason] : {std::tuple("file", 10, "Compression"),
                                                  {"Pigeon", 6, "libmsgpigeon.so"},
                                                  {"encode", 6, "lacks an entry point"},
                                                  {"http", 6, "cannot be started"}}) {
    const a_link_init links[] = {{type}};
    EXPECT_FALSE(a_message_layer::MessageInit(
        {.error_rtn = errors.callback(), .compression = compression}, factory, links));
    EXPECT_THAT(errors.messages().back(), testing::HasSubstr(reason));
  }
}

TEST(LinkSettings, AStoredValueBeatsTheGlobalOneAndAVolatileOneBeatsBoth) {
  const test::ScopedEnv stored("suppress_dialogs", "Off");
  RegistrySettingsFactory factory;
  factory.writeGlobalOverlaySetting("suppress_dialogs", "On");
  const auto settings = factory.buildLinkSettings("file");
  EXPECT_EQ(settings->readSetting("suppress_dialogs"), "Off");
  settings->writeVolatileSetting("SUPPRESS_DIALOGS", "Now");
  EXPECT_EQ(settings->readSetting("suppress_dialogs"), "Now");
  settings->writeSetting("suppress_dialogs", "Lost");
  EXPECT_EQ(settings->readSetting("suppress_dialogs"), "Off");
}

}  // namespace
}  // namespace admintool
