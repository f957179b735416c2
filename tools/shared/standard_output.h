// The help and version texts of the tools go to standard output, which may be full or
// closed: each tool tells it the same way and gives its own failing status.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Writes `text` to standard output and flushes it. False when that failed, after
// "PROGRAM: cannot write standard output: REASON" on standard error.
inline bool print_standard_output(const char* program, const std::string& text)
{
    if (fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0) return true;
    fprintf(stderr, "%s: cannot write standard output: %s\n", program, strerror(errno));
    return false;
}
