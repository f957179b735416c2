// PNG snapshots of what the monitor shows (screen_png.h), as files. The file is written
// beside its final name and renamed into place, so a failed snapshot leaves no
// half-written picture behind.
#include "host/views/snapshot_png.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/views/host_io.h"
#include "host/views/png_library.h"
#include "host/views/screen_png.h"

namespace {

std::string base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

int write_screen_png(const char* path)
{
    std::string png;
    if (!encode_screen_png(png)) return 0;
    std::string temporary = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return 0;
    // mkstemp makes the file private; a snapshot gets the ordinary mode of a new file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int ok = write_all(fd, png.data(), png.size());
    if (close(fd) != 0) ok = 0;
    if (ok && rename(temporary.c_str(), path) != 0) ok = 0;
    if (!ok) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
    }
    return ok;
}

void snapshot_file_cycle_done(const char* capture_name)
{
    const char* folder = getenv(snapshot_variable);
    if (!folder || !*folder) return;
    std::string name = base_name(capture_name);
    if (name.empty()) name = "capture";
    std::string path = std::string(folder) + "/" + name + ".png";
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "orbiplot: snapshot %s not written: ORBIPLOT_PNG is not a directory\n", path.c_str());
        return;
    }
    // A libpng that cannot be opened is a snapshot not written, with the loader's reason.
    if (!png_library_load()) {
        fprintf(stderr, "orbiplot: snapshot %s not written: %s\n", path.c_str(), png_library_error());
        return;
    }
    errno = 0;
    if (!write_screen_png(path.c_str()))
        fprintf(stderr, "orbiplot: snapshot %s not written: %s\n", path.c_str(), errno ? strerror(errno) : "write error");
}

HostView snapshot_view()
{
    HostView v{};
    v.file_done = snapshot_file_cycle_done;
    return v;
}
