// Machine settings and the ORBIPLOT_MACHINE parser.
#include "platform/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds the machine settings and changes them from a text of comma-separated key=value pairs. The
// parser works on a copy of the global and stores it only once every pair is accepted, so a
// refused text leaves the settings as they were. Settings the text does not name keep their
// current values.
Machine machine;

// 32640 paragraphs hold a range of 255 blocks; DOS keeps a little more free than that
// on a machine with 640 KB, and the store takes the largest block minus two paragraphs.
static constexpr uint16_t default_free_paragraphs = 0x9000;

void reset_machine()
{
    machine.adapter = AdapterKind::vga;
    machine.dos_major = 6;
    machine.free_paragraphs = default_free_paragraphs;
}

// Takes decimal digits only, because strtoul alone would let a sign, leading spaces or an empty
// text through. `value` may already be overwritten when the range check answers false.
static bool parse_number(const std::string& text, unsigned long max, unsigned long& value)
{
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    value = strtoul(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

int parse_machine_settings(const char* text, char* error, size_t error_size)
{
    Machine wanted = machine;
    std::string all = text ? text : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string pair = all.substr(start, end - start);
        start = end + 1;
        // Empty pairs are skipped, so "dos=5,,memory=100" sets both; a trailing comma or an empty
        // text ends the loop here.
        if (pair.empty()) {
            if (end == all.size()) break;
            continue;
        }
        size_t eq = pair.find('=');
        std::string key = eq == std::string::npos ? pair : pair.substr(0, eq);
        // A key without "=" gets an empty value, which each known key refuses. Only the first "="
        // splits: "dos=5=6" gives "5=6", refused as not a number.
        std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        unsigned long number = 0;
        if (key == "adapter") {
            if (value == "vga") wanted.adapter = AdapterKind::vga;
            else if (value == "ega") wanted.adapter = AdapterKind::ega;
            else if (value == "cga") wanted.adapter = AdapterKind::cga;
            else if (value == "hercules") wanted.adapter = AdapterKind::hercules;
            else if (value == "none") wanted.adapter = AdapterKind::none;
            else {
                snprintf(error, error_size, "adapter must be vga, ega, cga, hercules or none, not \"%s\"",
                         value.c_str());
                return 0;
            }
        } else if (key == "dos") {
            if (!parse_number(value, 9, number) || number < 2) {
                snprintf(error, error_size, "dos must be a major version from 2 to 9, not \"%s\"", value.c_str());
                return 0;
            }
            wanted.dos_major = int(number);
        } else if (key == "memory") {
            if (!parse_number(value, 0xFFFF, number)) {
                snprintf(error, error_size, "memory must be a count of paragraphs from 0 to 65535, not \"%s\"",
                         value.c_str());
                return 0;
            }
            // The range check above keeps this cast from losing bits.
            wanted.free_paragraphs = uint16_t(number);
        } else {
            snprintf(error, error_size, "unknown setting \"%s\" (known: adapter, dos, memory)", key.c_str());
            return 0;
        }
        if (end == all.size()) break;
    }
    // Reached only without an error; a key given twice keeps its last value.
    machine = wanted;
    return 1;
}
