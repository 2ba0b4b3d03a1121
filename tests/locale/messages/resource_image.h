// Builds resource files of any shape, which the message compiler would not produce.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace admintool::test {

using Texts = std::map<uint16_t, std::string>;
using LevelBits = std::array<uint8_t, 4>;

inline constexpr size_t kResourceHeaderSize = 20;

inline std::vector<uint8_t> ResourceImage(const Texts& texts, LevelBits levels = {4, 4, 4, 4}) {
  std::vector<uint8_t> image;
  ByteWriter writer(image);
  writer.WriteText("RESO");
  writer.Write<uint32_t>(0x12345678);
  writer.Write<uint32_t>(0);
  writer.WriteBytes(levels);
  writer.Write<uint32_t>(0);

  for (const auto& [id, text] : texts) {
    size_t link = kResourceHeaderSize - 4;  // where the offset of the next array or the text is
    unsigned shift = 16;
    for (const unsigned bits : levels) {
      if (bits == 0) break;
      if (LoadLittle<uint32_t>(&image[link]) == 0) {
        writer.Overwrite<uint32_t>(link, image.size());
        image.resize(image.size() + (4u << bits));
      }
      shift -= bits;
      link = LoadLittle<uint32_t>(&image[link]) + 4 * ((id >> shift) % (1u << bits));
    }
    writer.Overwrite<uint32_t>(link, image.size());
    writer.Write<uint16_t>(text.size());
    writer.WriteText(text);
  }
  return image;
}

}  // namespace admintool::test
