// libFuzzer target: arbitrary bytes as a capture read while it is recorded, against the
// same bytes as a finished file (see fuzz_growing_capture for what the first byte chooses).
#include <cstdio>
#include <cstdlib>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const char* failure = fuzz_growing_capture(data, size)) {
        fprintf(stderr, "growing capture: %s\n", failure);
        abort();
    }
    return 0;
}
