// libFuzzer target: the information decoder alone on one frame made from the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const char* failure = fuzz_decode_frame(data, size)) {
        fprintf(stderr, "decode: %s\n", failure);
        abort();
    }
    return 0;
}
