// DOS memory services over an emulated conventional-memory arena: the largest free block,
// one allocation (normally larger than 64 KB) and its release, and far addresses into it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

// A real-mode address: segment * 16 + offset.
struct FarPtr {
    uint16_t segment;
    uint16_t offset;
};

// The first segment the arena hands out; segments below it are the program's own.
inline constexpr uint16_t arena_first_segment = 0x1000;

// Allocates `paragraphs` paragraphs. 1: allocated, *segment_or_largest is its segment.
// 0: refused, *segment_or_largest is the size of the largest free block. A request of 0
// paragraphs, or one larger than the largest free block, is refused.
int dos_allocate(uint16_t paragraphs, uint16_t* segment_or_largest);

// Releases the area allocated at `segment`. 1 released, 0 no such area.
int dos_release(uint16_t segment);

// The host address of a far address inside the allocated area; nullptr outside it.
uint8_t* far_to_host(FarPtr address);
// The same for `bytes` bytes from `address`: nullptr unless all of them lie in the area.
uint8_t* far_to_host_range(FarPtr address, uint32_t bytes);

// Writes `value` into `bytes` bytes from `at`, a host address that far_to_host_range gave
// for all of them. Zeros over whole pages of the area hand the pages back to the host,
// which gives them again as zero pages when they are next touched: the bytes read the
// same as after a memset, and pages no one wrote since are not touched at all.
void dos_fill_area(uint8_t* at, uint8_t value, size_t bytes);

// Start-of-run state: nothing allocated; the free block is the machine's (at most
// arena_max_paragraphs).
void reset_dos_memory();

// For a harness that runs the program many times in one process: with `keep` set, a
// released area keeps its host mapping (its pages handed back, so it reads as zeros) and
// the next allocation of the same size takes it again, without mapping and unmapping
// memory every run. The area reads the same either way. Off unless set; reset_dos_memory
// leaves the setting as it is.
void dos_keep_arena_mapping(bool keep);
