// libFuzzer program of the FuzzMp4 entry point.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMp4(data, size);
}
