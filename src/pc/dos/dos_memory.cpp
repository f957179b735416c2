// The emulated arena. The machine's free block size decides what may be allocated; the
// host memory behind it is mapped only when an allocation succeeds, and backed by the
// host only where it is written: a store of 576 KB of which a capture fills a few blocks
// costs those few pages, not 576 KB of clearing.
#include "pc/dos/dos_memory.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "pc/machine.h"

namespace {

uint8_t* arena = nullptr;          // host memory of the allocated area (page-aligned)
uint32_t arena_size_bytes = 0;     // its size
size_t arena_mapped_bytes = 0;     // the host mapping behind it, whole pages
bool allocated = false;            // one area at a time, as the tool uses it

// Zero fills shorter than this are written; longer ones give their whole pages back.
constexpr size_t least_pages_given_back = 16;

bool keep_mapping = false;          // dos_keep_arena_mapping

size_t host_page_bytes()
{
    static const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
    return bytes;
}

void unmap_arena()
{
    if (arena) munmap(arena, arena_mapped_bytes);
    arena = nullptr;
    arena_size_bytes = 0;
    arena_mapped_bytes = 0;
    allocated = false;
}

// Releases the area; with the mapping kept, it stays, all zeros, for the next one.
void release_arena()
{
    if (!keep_mapping || !arena) {
        unmap_arena();
        return;
    }
    // Handed back, the pages read as zeros again.
    if (allocated && madvise(arena, arena_mapped_bytes, MADV_DONTNEED) != 0) memset(arena, 0, arena_mapped_bytes);
    arena_size_bytes = 0;
    allocated = false;
}

// Zeros `count` whole pages from `pages`. Those the host backs now (the few a capture
// wrote) are written, and stay backed: handed back, each would cost a page fault and a
// fresh page at its next write, several times the write. The rest are handed back, which
// also drops any the host keeps in swap.
void clear_whole_pages(uint8_t* pages, size_t count, size_t page)
{
    unsigned char backed[256];
    while (count > 0) {
        size_t n = count < sizeof backed ? count : sizeof backed;
        if (mincore(pages, n * page, backed) != 0) {
            if (madvise(pages, n * page, MADV_DONTNEED) != 0) memset(pages, 0, n * page);
        } else {
            for (size_t i = 0; i < n;) {
                size_t j = i + 1;
                while (j < n && (backed[j] & 1) == (backed[i] & 1)) ++j;
                uint8_t* run = pages + i * page;
                size_t run_bytes = (j - i) * page;
                if ((backed[i] & 1) || madvise(run, run_bytes, MADV_DONTNEED) != 0) memset(run, 0, run_bytes);
                i = j;
            }
        }
        pages += n * page;
        count -= n;
    }
}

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
    size_t page = host_page_bytes();
    size_t mapped = (size_t(bytes) + page - 1) / page * page;
    // A mapping kept from the last area (all zeros) serves an area of the same pages.
    if (arena && arena_mapped_bytes != mapped) unmap_arena();
    if (!arena) {
        // Private anonymous memory: zero pages that the host backs only once they are written.
        void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED) {
            *segment_or_largest = 0;
            return 0;
        }
        arena = static_cast<uint8_t*>(area);
    }
    if (machine.fresh_memory >= 0) memset(arena, machine.fresh_memory, bytes);
    arena_size_bytes = bytes;
    arena_mapped_bytes = mapped;
    allocated = true;
    *segment_or_largest = arena_first_segment;
    return 1;
}

int dos_release(uint16_t segment)
{
    if (!allocated || segment != arena_first_segment) return 0;
    release_arena();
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

void dos_fill_area(uint8_t* at, uint8_t value, size_t bytes)
{
    size_t page = host_page_bytes();
    bool in_arena = allocated && at >= arena && bytes <= arena_size_bytes - size_t(at - arena);
    if (value != 0 || !in_arena || bytes < least_pages_given_back * page) {
        memset(at, value, bytes);
        return;
    }
    // The whole pages inside the range go back to the host (a private anonymous page given
    // back reads as zeros); the partial pages at its ends are written.
    uintptr_t first = (reinterpret_cast<uintptr_t>(at) + page - 1) / page * page;
    uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) / page * page;
    uint8_t* pages = reinterpret_cast<uint8_t*>(first);
    size_t head = size_t(pages - at);
    memset(at, 0, head);
    clear_whole_pages(pages, size_t(end - first) / page, page);
    memset(reinterpret_cast<uint8_t*>(end), 0, bytes - head - size_t(end - first));
}

void reset_dos_memory()
{
    release_arena();
}

void dos_keep_arena_mapping(bool keep)
{
    if (keep == keep_mapping) return;
    if (!allocated) unmap_arena();  // a mapping kept so far goes with the setting
    keep_mapping = keep;
}
