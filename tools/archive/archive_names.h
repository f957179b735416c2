// The names of the files of an archive of passes (a DIR of orbirx, or any folder of
// captures and spectrum files), as the web pages serve them and sxtool's archive page
// lists them: pass-*.raw, and NAME.sx<n>, NAME.sp<n>, NAME.qx<n> with n one lower-case
// hexadecimal digit, the spectrum (or camera) number 0 to 15 as orbiplot writes it. Only
// such names are ever looked at: nothing else in a folder is read or served.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t archive_name_limit = 128;

// The number 0 to 15 after `suffix` (".sx", ".sp", ".qx") at the end of `name`: one
// lower-case hexadecimal digit, as orbiplot names its files (`.sxa` is spectrum 10);
// -1 when there is none.
inline int archive_number(std::string_view name, std::string_view suffix)
{
    if (name.size() < suffix.size() + 2 || name.substr(name.size() - 1 - suffix.size(), suffix.size()) != suffix)
        return -1;
    char digit = name.back();
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// The digit orbiplot writes for number `n` (0 to 15) in a file's suffix.
inline char archive_digit(int n)
{
    return "0123456789abcdef"[n & 15];
}

inline bool archive_pass_name(std::string_view name)
{
    return name.size() > 9 && name.substr(0, 5) == "pass-" && name.substr(name.size() - 4) == ".raw";
}

// True for a name of the archive: letters, digits, '-', '_', '.' and the '+' before a
// station's name (archive_stem), not hidden, at most
// archive_name_limit characters, and one of the patterns above.
inline bool archive_file_name(std::string_view name)
{
    auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '+';
    };
    if (name.empty() || name.size() > archive_name_limit || name[0] == '.') return false;
    if (!std::all_of(name.begin(), name.end(), name_char)) return false;
    return archive_pass_name(name) || archive_number(name, ".sx") >= 0 || archive_number(name, ".sp") >= 0 ||
           archive_number(name, ".qx") >= 0;
}

// One file of an archive as a listing finds it.
struct ArchiveFile {
    std::string name;
    off_t size;
    struct timespec modified;
};

// The regular files of archive names in the folder open as `dir_fd` (it stays open), in
// the order the folder gives them; a link is passed over, never followed. False when the
// folder cannot be read.
bool list_archive(int dir_fd, std::vector<ArchiveFile>& files);

// A capture's name split: "pass-20240310-095303-2+W1AW.raw" is the pass
// "pass-20240310-095303-2" and the station "W1AW" (a station's share of the pass, as
// `orbirx import --per-station` writes it); the pass's own capture has no station. The
// stem is the name without its extension (".raw", ".sx3").
struct ArchiveStem {
    std::string pass;     // the pass's stem
    std::string station;  // "" for the pass's own capture
};
ArchiveStem archive_stem(std::string_view name);

// The UTC time in a pass's name (pass-YYYYMMDD-HHMMSS...): when the recorder got its
// first byte, or, for a pass `orbirx import` wrote, when its first frame was received.
// -1 when the name holds no valid time.
time_t archive_pass_time(std::string_view name);

// "2024-03-10 09:53:03 UTC".
std::string utc_text(time_t t);
