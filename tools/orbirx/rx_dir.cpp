/*
 * Tries a plain open first; only on ENOENT does it create the path from the top down and open
 * again.
 */
#include "rx_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_or_make_dir(const std::string& dir, bool& made)
{
    made = false;
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0 || errno != ENOENT) return dir_fd;
    made = true;
    // Searching from 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        std::string part = dir.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        if (end == std::string::npos) break;
    }
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
