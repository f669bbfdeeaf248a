// libFuzzer program of the FuzzWav entry point.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzWav(data, size);
}
