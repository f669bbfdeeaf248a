// libFuzzer program of the FuzzAacGain entry point.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzAacGain(data, size);
}
