// The emulated machine: which display adapter is installed, which DOS answers, how much
// memory is free. Set once at start from ORBIPLOT_MACHINE (or directly by tests); it
// changes only what the emulated hardware answers, never what the tool's code does.
#pragma once
#include <cstddef>
#include <cstdint>

enum class AdapterKind : uint8_t { vga, ega, cga, hercules, none };

struct Machine {
    AdapterKind adapter;       // installed display adapter (decides which video modes are accepted)
    int dos_major;             // DOS major version reported to the program
    uint16_t free_paragraphs;  // size of the largest free memory block, in 16-byte paragraphs
    // What a fresh allocation holds: -1 zero pages as the host hands them out (taken only
    // when first written), or a byte that fills every byte of it, so that tests catch code
    // that uses memory it has not cleared.
    int fresh_memory;
};

extern Machine machine;

// The most memory the machine can have free (the DOS arena): from segment 1000h up to the 1 MB line of real mode, so
// that every paragraph of an allocation has a segment of its own below 10000h.
inline constexpr uint16_t arena_max_paragraphs = 0xF000;

// Power-on state: VGA, DOS 6, a free block that holds the largest block range and more,
// fresh memory as the host gives it.
void reset_machine();

// Applies "key=value,key=value": adapter=vga|ega|cga|hercules|none, dos=2..9,
// memory=0..61440 paragraphs (the arena ends at the 1 MB line). Keys and adapter names in
// any letter case; empty items are passed over; a later pair overrides an earlier one.
// 1 applied; 0 refused, with a one-line reason in `error` and the machine unchanged.
int parse_machine_settings(const char* text, char* error, size_t error_size);
