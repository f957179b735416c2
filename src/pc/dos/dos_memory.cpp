// The emulated arena. The machine's free block size decides what may be allocated; the
// host memory behind it is taken only when an allocation succeeds.
#include "pc/dos/dos_memory.h"

#include <cstdlib>
#include <cstring>

#include "pc/machine.h"

namespace {

uint8_t* arena = nullptr;          // host memory of the allocated area
uint32_t arena_size_bytes = 0;     // its size
bool allocated = false;            // one area at a time, as the tool uses it

}  // namespace

int dos_allocate(uint16_t paragraphs, uint16_t* segment_or_largest)
{
    uint16_t largest = 0;
    if (!allocated) largest = machine.free_paragraphs < arena_max_paragraphs ? machine.free_paragraphs : arena_max_paragraphs;
    if (paragraphs == 0 || paragraphs > largest) {
        *segment_or_largest = largest;
        return 0;
    }
    uint32_t bytes = uint32_t(paragraphs) * 16u;
    // Fresh DOS memory holds whatever was there before; the caller clears it. Fill with a
    // pattern so that code which forgets to clear is caught by the tests.
    arena = static_cast<uint8_t*>(malloc(bytes));
    if (!arena) {
        *segment_or_largest = 0;
        return 0;
    }
    memset(arena, 0xCC, bytes);
    arena_size_bytes = bytes;
    allocated = true;
    *segment_or_largest = arena_first_segment;
    return 1;
}

int dos_release(uint16_t segment)
{
    if (!allocated || segment != arena_first_segment) return 0;
    free(arena);
    arena = nullptr;
    arena_size_bytes = 0;
    allocated = false;
    return 1;
}

uint8_t* far_to_host(FarPtr address)
{
    if (!allocated) return nullptr;
    uint32_t linear = uint32_t(address.segment) * 16u + address.offset;
    uint32_t base = uint32_t(arena_first_segment) * 16u;
    if (linear < base || linear - base >= arena_size_bytes) return nullptr;
    return arena + (linear - base);
}

uint8_t* far_to_host_range(FarPtr address, uint32_t bytes)
{
    uint8_t* start = far_to_host(address);
    if (!start || bytes > arena_size_bytes - uint32_t(start - arena)) return nullptr;
    return start;
}

void reset_dos_memory()
{
    free(arena);
    arena = nullptr;
    arena_size_bytes = 0;
    allocated = false;
}
