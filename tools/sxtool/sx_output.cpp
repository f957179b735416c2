// Whole-or-nothing output. The temporary file is created with O_EXCL (mkstemp) in the
// output's own directory, so the final rename stays on one file system and is atomic; a
// reader of the final name sees the earlier file or the new one, never half of one. The
// stop signals wait while the temporary exists, so an interrupt cannot leave it behind.
#include "sx_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/sx_file.h"
#include "shared/write_all.h"

namespace {

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Moves `from` to `to` without ever replacing `to`: renameat2 where the file system has
// it, else a hard link (which fails on an existing name) and the removal of `from`.
int rename_no_replace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT held back for its lifetime; one that arrived
// meanwhile acts when it ends.
struct StopSignalsHeld {
    sigset_t saved;
    StopSignalsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
        sigprocmask(SIG_BLOCK, &stops, &saved);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
};

// 0, or the errno of the first failing write, fsync or close.
int write_and_close(int fd, const std::string& bytes)
{
    int reason = 0;
    write_all(fd, bytes.data(), bytes.size(), reason);
    if (reason == 0 && fsync(fd) != 0) reason = errno;
    if (close(fd) != 0 && reason == 0) reason = errno;
    return reason;
}

}  // namespace

int sx_check_output(const std::string& out, bool replace)
{
    struct stat st;
    if (lstat(out.c_str(), &st) != 0) {
        // A missing directory on the way is said by the temporary file's creation.
        if (errno == ENOENT) return sx_ok;
        fprintf(stderr, "sxtool: cannot write %s: %s\n", out.c_str(), strerror(errno));
        return sx_cannot_write;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "sxtool: %s is %s, not a regular file; only a regular file is replaced\n", out.c_str(),
                sx_file_kind(st.st_mode));
        return sx_cannot_write;
    }
    if (!replace) {
        fprintf(stderr, "sxtool: %s exists; give --force to replace it\n", out.c_str());
        return sx_cannot_write;
    }
    return sx_ok;
}

int sx_write_output(const std::string& out, const std::string& bytes, bool replace)
{
    if (int status = sx_check_output(out, replace); status != sx_ok) return status;
    StopSignalsHeld held;
    std::string temporary = directory_of(out) + "/.sxtool-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        fprintf(stderr, "sxtool: cannot create a temporary file beside %s: %s\n", out.c_str(), strerror(errno));
        return sx_cannot_write;
    }
    // mkstemp makes the file readable by its owner alone; the output is an ordinary file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int reason = write_and_close(fd, bytes);
    if (reason != 0) {
        fprintf(stderr, "sxtool: cannot write %s: %s\n", out.c_str(), strerror(reason));
        unlink(temporary.c_str());
        return sx_cannot_write;
    }
    // Looked at again just before the rename: what took the name meanwhile must be a
    // regular file too for the rename to replace it.
    if (replace && sx_check_output(out, true) != sx_ok) {
        unlink(temporary.c_str());
        return sx_cannot_write;
    }
    int moved = replace ? rename(temporary.c_str(), out.c_str()) : rename_no_replace(temporary.c_str(), out.c_str());
    if (moved != 0) {
        reason = errno;
        unlink(temporary.c_str());
        if (reason == EEXIST)
            fprintf(stderr, "sxtool: %s exists; give --force to replace it\n", out.c_str());
        else
            fprintf(stderr, "sxtool: cannot write %s: %s\n", out.c_str(), strerror(reason));
        return sx_cannot_write;
    }
    return sx_ok;
}

int sx_write_stdout(const std::string& bytes)
{
    size_t written = fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (written != bytes.size() || fflush(stdout) != 0) {
        fprintf(stderr, "sxtool: cannot write standard output\n");
        return sx_cannot_write;
    }
    return sx_ok;
}

int sx_export_command(const SxRequest& request, const char* command, const char* what, SxExport make)
{
    const std::vector<std::string>& args = request.files;
    if (args.size() != 2) {
        fprintf(stderr, "sxtool %s: give the spectrum file and %s to write (- for standard output)\n", command, what);
        return sx_usage;
    }
    SxFile file;
    std::string error;
    if (sx_read_file(args[0], file, error) != sx_ok) {
        fprintf(stderr, "sxtool: %s\n", error.c_str());
        return sx_bad_input;
    }
    const std::string name = args[0].substr(args[0].rfind('/') == std::string::npos ? 0 : args[0].rfind('/') + 1);
    std::string bytes;
    if (!make(file, name, bytes, error)) {
        fprintf(stderr, "sxtool %s: %s could not be made%s%s\n", command, what, error.empty() ? "" : ": ", error.c_str());
        return sx_cannot_write;
    }
    if (args[1] == "-") return sx_write_stdout(bytes);
    return sx_write_output(args[1], bytes, true);
}
