// libFuzzer program of the FuzzAccessUnit entry point.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzAccessUnit(data, size);
}
