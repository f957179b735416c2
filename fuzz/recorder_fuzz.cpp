// libFuzzer target: orbirx's recorder over hostile operations on its source, its clock
// and DIR (see fuzz_recorder_run for the op codes and the checks).
#include <cstdio>
#include <cstdlib>

#include "orbirx_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const char* failure = fuzz_recorder_run(data, size)) {
        fprintf(stderr, "recorder: %s\n", failure);
        abort();
    }
    return 0;
}
