// libFuzzer entry of the protocol engine (build with clang, ORVANE_BUILD_FUZZ=ON).
#include "ProtocolFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ProtocolFuzzInput(data, size);
    return 0;
}
