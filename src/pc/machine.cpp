// Machine settings and the parser of ORBIPLOT_MACHINE. The settings only decide what the
// emulated hardware answers (which video modes the adapter takes, which DOS version is
// reported, how much memory DOS has free); the tool's code runs the same on every one.
#include "pc/machine.h"

#include <cstdio>
#include <string>
#include <strings.h>

Machine machine;

// 32640 paragraphs hold a range of 255 blocks and the store takes the largest block minus
// two; 9000h paragraphs from segment 1000h is what a 640 KB machine leaves free.
static constexpr uint16_t default_free_paragraphs = 0x9000;

void reset_machine()
{
    machine.adapter = AdapterKind::vga;
    machine.dos_major = 6;
    machine.free_paragraphs = default_free_paragraphs;
    machine.fresh_memory = -1;
}

namespace {

struct AdapterName {
    const char* name;
    AdapterKind kind;
};

constexpr AdapterName adapter_names[] = {
    {"vga", AdapterKind::vga}, {"ega", AdapterKind::ega},   {"cga", AdapterKind::cga},
    {"hercules", AdapterKind::hercules}, {"none", AdapterKind::none},
};

// Decimal digits only, no sign, no spaces; false when empty or above `max`.
bool parse_number(const std::string& text, unsigned long max, unsigned long& value)
{
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
        if (value > max) return false;
    }
    return true;
}

// Applies one "key=value" pair to `wanted`; 0 with the reason in `error` when refused.
int apply_pair(const std::string& pair, Machine& wanted, char* error, size_t error_size)
{
    size_t eq = pair.find('=');
    if (eq == std::string::npos) {
        snprintf(error, error_size, "\"%s\" is not key=value", pair.c_str());
        return 0;
    }
    std::string key = pair.substr(0, eq);
    std::string value = pair.substr(eq + 1);
    unsigned long number = 0;
    if (strcasecmp(key.c_str(), "adapter") == 0) {
        for (const AdapterName& a : adapter_names) {
            if (strcasecmp(value.c_str(), a.name) == 0) {
                wanted.adapter = a.kind;
                return 1;
            }
        }
        snprintf(error, error_size, "adapter must be vga, ega, cga, hercules or none, not \"%s\"", value.c_str());
        return 0;
    }
    if (strcasecmp(key.c_str(), "dos") == 0) {
        if (!parse_number(value, 9, number) || number < 2) {
            snprintf(error, error_size, "dos must be a major version from 2 to 9, not \"%s\"", value.c_str());
            return 0;
        }
        wanted.dos_major = int(number);
        return 1;
    }
    if (strcasecmp(key.c_str(), "memory") == 0) {
        if (!parse_number(value, arena_max_paragraphs, number)) {
            snprintf(error, error_size, "memory must be a count of paragraphs from 0 to %u, not \"%s\"",
                     unsigned(arena_max_paragraphs), value.c_str());
            return 0;
        }
        wanted.free_paragraphs = uint16_t(number);
        return 1;
    }
    snprintf(error, error_size, "unknown setting \"%s\" (known: adapter, dos, memory)", key.c_str());
    return 0;
}

}  // namespace

int parse_machine_settings(const char* text, char* error, size_t error_size)
{
    Machine wanted = machine;
    std::string all = text ? text : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string pair = all.substr(start, end - start);
        start = end + 1;
        // Empty items, as in a trailing comma, are passed over.
        if (!pair.empty() && !apply_pair(pair, wanted, error, error_size)) return 0;
    }
    machine = wanted;
    return 1;
}
