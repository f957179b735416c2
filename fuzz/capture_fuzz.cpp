// libFuzzer target: arbitrary bytes as one capture file through one whole run
// (see fuzz_capture_cycle for what the first byte chooses).
#include <cstdio>
#include <cstdlib>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const char* failure = fuzz_capture_cycle(data, size)) {
        fprintf(stderr, "capture cycle: %s\n", failure);
        abort();
    }
    return 0;
}
