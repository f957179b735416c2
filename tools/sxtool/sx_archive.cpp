// sxtool archive: the pages of a folder of passes (archive/archive_pages.h makes them),
// written whole or not at all, or to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive_pages.h"
#include "sx_commands.h"
#include "archive/sx_file.h"
#include "sx_output.h"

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
    site.title = trimmed.substr(trimmed.rfind('/') == std::string::npos || trimmed == "/" ? 0 : trimmed.rfind('/') + 1);
    std::vector<ArchiveFile> entries;
    if (!archive_list_folder(site.dir, entries)) {
        fprintf(stderr, "sxtool archive: cannot read the folder %s: %s\n", site.dir.c_str(), strerror(errno));
        return sx_bad_input;
    }
    std::string html = request.spectrum >= 0 ? archive_spectrum_page(site, entries, request.spectrum)
                                             : archive_index_page(site, entries);
    if (words[1] == "-") return sx_write_stdout(html);
    return sx_write_output(words[1], html, true);
}
