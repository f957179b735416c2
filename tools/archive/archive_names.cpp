// The listing of an archive's folder and what a name tells: the pass, the station, the
// time. Names are read, never opened as paths: the listing finds the files.
#include "archive/archive_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool list_archive(int dir_fd, std::vector<ArchiveFile>& files)
{
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // the caller's dir_fd stays open.
    int copy = dup(dir_fd);
    if (copy < 0) return false;
    DIR* folder = fdopendir(copy);
    if (!folder) {
        // A failed fdopendir has not taken the descriptor over, so it is closed here.
        close(copy);
        return false;
    }
    while (struct dirent* entry = readdir(folder)) {
        if (!archive_file_name(entry->d_name)) continue;
        struct stat info;
        // An entry that vanished since readdir fails here and is skipped, without failing the
        // listing.
        if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back(ArchiveFile{entry->d_name, info.st_size, info.st_mtim});
    }
    closedir(folder);
    return true;
}

ArchiveStem archive_stem(std::string_view name)
{
    size_t dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    size_t plus = stem.find('+');
    if (plus == std::string_view::npos) return ArchiveStem{std::string(stem), ""};
    // The split is at the first '+', so a later one stays in the station.
    return ArchiveStem{std::string(stem.substr(0, plus)), std::string(stem.substr(plus + 1))};
}

time_t archive_pass_time(std::string_view name)
{
    // pass-YYYYMMDD-HHMMSS: 20 characters, digits where the time is.
    if (name.size() < 20 || name.substr(0, 5) != "pass-" || name[13] != '-') return -1;
    int parts[6] = {};
    // Offset and length of each field: in pass-20240310-095303 {9, 2} picks "03", the month.
    const int at[6][2] = {{5, 4}, {9, 2}, {11, 2}, {14, 2}, {16, 2}, {18, 2}};
    for (int p = 0; p < 6; ++p) {
        for (int i = 0; i < at[p][1]; ++i) {
            char c = name[size_t(at[p][0] + i)];
            if (c < '0' || c > '9') return -1;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    // Second 60 admits a leap second, which timegm carries into the next minute.
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
        return -1;
    struct tm t {};
    t.tm_year = parts[0] - 1900;
    t.tm_mon = parts[1] - 1;
    t.tm_mday = parts[2];
    t.tm_hour = parts[3];
    t.tm_min = parts[4];
    t.tm_sec = parts[5];
    // Reads the fields as UTC, where mktime would apply the machine's time zone.
    return timegm(&t);
}

std::string utc_text(time_t t)
{
    struct tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    // The table's row() cuts the last four characters, so the text must keep ending in " UTC".
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}
