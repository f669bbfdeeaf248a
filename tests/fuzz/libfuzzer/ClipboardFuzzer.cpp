// libFuzzer program of the FuzzClipboard entry point.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzClipboard(data, size);
}
