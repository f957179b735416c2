// A failed side file is met once for every frame meant for it; the line on standard error
// comes once per file and reason, so a capture with a thousand camera frames on a full
// disk says it once, not a thousand times.
#include "common/lost_results.h"

#include <cstring>
#include <string>

#include "pc/dos/dos_files.h"

namespace {

constexpr int remembered = 64;  // lines told; past them every line is told again

struct LostResults {
    int count;                       // results lost since the reset
    std::string told[remembered];    // the lines said so far, to say each once
    int told_count;                  // entries of `told` in use
};

LostResults lost;

bool told_before(const std::string& line)
{
    for (int i = 0; i < lost.told_count; ++i)
        if (lost.told[i] == line) return true;
    if (lost.told_count < remembered) lost.told[lost.told_count++] = line;
    return false;
}

// A name is shown with its control bytes escaped: standard error may be a terminal, and
// a name is no way to send it commands.
void append_name(std::string& line, const char* path)
{
    static const char hex[] = "0123456789abcdef";
    for (const char* c = path; c && *c; ++c) {
        unsigned char b = static_cast<unsigned char>(*c);
        if (b >= 0x20 && b != 0x7f) {
            line += char(b);
        } else {
            line += "\\x";
            line += hex[b >> 4];
            line += hex[b & 15];
        }
    }
}

}  // namespace

void note_lost_result(LostHow how, const char* path, int host_errno)
{
    ++lost.count;
    std::string line = how == LostHow::write ? "orbiplot: cannot write " : "orbiplot: cannot read ";
    append_name(line, path);
    line += ": ";
    line += host_errno ? strerror(host_errno) : "unknown error";
    line += '\n';
    if (!told_before(line)) dos_stderr_text(line.c_str());
}

int lost_result_count()
{
    return lost.count;
}

void reset_lost_results()
{
    lost.count = 0;
    for (std::string& line : lost.told) line.clear();
    lost.told_count = 0;
}
