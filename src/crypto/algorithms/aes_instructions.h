// CBC mode on the processor's AES instructions, which the caller must know to be there.
#pragma once

#include "crypto/algorithms/aes.h"

namespace admintool {

void EncryptCbcWithInstructions(const AesKey& context, const AesBlock& iv, MutableByteView buffer);
void DecryptCbcWithInstructions(const AesKey& context, const AesBlock& iv, MutableByteView buffer);

}  // namespace admintool
