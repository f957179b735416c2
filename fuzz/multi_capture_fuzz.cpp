// libFuzzer target: arbitrary bytes as several capture files through one whole run
// (see fuzz_capture_cycles for how the input is split and named).
#include <cstdio>
#include <cstdlib>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const char* failure = fuzz_capture_cycles(data, size)) {
        fprintf(stderr, "capture cycles: %s\n", failure);
        abort();
    }
    return 0;
}
