#include "base/bytes.h"

namespace admintool {

void ByteWriter::WriteBytes(ByteView bytes) {
  output_.insert(output_.end(), bytes.begin(), bytes.end());
}

}  // namespace admintool
