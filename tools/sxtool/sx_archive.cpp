// sxtool archive: a page of a folder of passes (archive/archive_pages.h makes it): the
// table of passes, a pass's page or a spectrum number's, written whole or not at all,
// or to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive_pages.h"
#include "archive/sx_file.h"
#include "sx_commands.h"
#include "sx_output.h"

namespace {

// Builds one HTML page in memory from a folder's listing, and only then writes it. The listing
// feeds an index, and whichever page is asked for is made from that index, so an error up to that
// point leaves the output untouched. Folder owns the directory descriptor and closes it on each
// return; the site description only borrows the number.
struct Folder {
    int fd;
    ~Folder()
    {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

int sx_archive_command(const SxRequest& request)
{
    const std::vector<std::string>& words = request.files;
    if (words.size() != 2) {
        fprintf(stderr, "sxtool archive: give the folder and the page to write (- for standard output)\n");
        return sx_usage;
    }
    ArchiveSite site;
    site.dir = words[0];
    site.links = request.links;
    std::string trimmed = site.dir;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // The title is the last path component: /data/passes/ is trimmed to /data/passes, its last
    // slash is at 5, and the text from 6 gives passes. A bare / stays whole.
    site.title = trimmed.substr(trimmed.rfind('/') == std::string::npos || trimmed == "/" ? 0 : trimmed.rfind('/') + 1);
    Folder folder{open(site.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    site.dir_fd = folder.fd;
    std::vector<ArchiveFile> entries;
    if (!archive_list_folder(folder.fd, entries)) {
        fprintf(stderr, "sxtool archive: cannot read the folder %s: %s\n", site.dir.c_str(), strerror(errno));
        return sx_bad_input;
    }
    ArchiveIndex index;
    build_archive_index(folder.fd, entries, index);
    std::string html;
    // A pass name wins over a spectrum number when both are given.
    if (!request.pass.empty()) {
        html = archive_pass_page(site, index, request.pass);
        if (html.empty()) {
            fprintf(stderr, "sxtool archive: %s holds no pass %s\n", site.dir.c_str(), request.pass.c_str());
            return sx_bad_input;
        }
    } else if (request.spectrum >= 0) {
        html = archive_spectrum_page(site, index, request.spectrum);
    } else {
        html = archive_index_page(site, index, request.page);
    }
    if (words[1] == "-") return sx_write_stdout(html);
    // An existing regular file is replaced without --force.
    return sx_write_output(words[1], html, true);
}
