// sxtool archive: a folder of passes as one web page, the pictures inside it. Each pass
// file (pass-*.raw), newest first, with its time and size, the spectrum files beside it
// (NAME.sx<n>) with their completeness and figures and the picture `sxtool png` draws,
// and links to the capture, the spectrum and side files (.sp<n>, .qx<n>). With
// --spectrum=N, the files of spectrum N from every pass and their merge, as `sxtool
// merge` would make it. Only regular files are looked at (a link is passed over), and
// only under those names. orbirx --http serves the same pages.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_pages.h"
#include "archive/sx_merge.h"
#include "archive/sx_picture.h"
#include "format/spectrum_figures.h"

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::string hundredths(unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%02u", value / 100, value % 100);
    return text;
}

struct Page {
    std::string dir;
    std::string title;
    std::string links;
    std::string html;
};

std::string link(const Page& page, const std::string& name)
{
    return "<a href=\"" + escaped(page.links + name) + "\">" + escaped(name) + "</a>";
}

const char head[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>%s</title>
<style>
body{margin:0 auto;max-width:1300px;padding:8px;font:15px/1.4 sans-serif;background:#fff;color:#111}
section{border-top:1px solid #ccc;padding:6px 0}
h1{font-size:20px;margin:4px 0}
h2{font-size:17px;margin:4px 0;overflow-wrap:anywhere}
p{margin:3px 0;overflow-wrap:anywhere}
img{display:block;max-width:100%%;height:auto;margin:4px 0}
</style></head><body>
)";

std::string start(const std::string& title)
{
    std::vector<char> text(sizeof head + title.size() * 2 + 16);
    snprintf(text.data(), text.size(), head, escaped(title).c_str());
    return text.data();
}

// A spectrum file's line of figures and its picture; false when it is no spectrum file.
void describe_spectrum(Page& page, const std::string& name, const SxFile* given = nullptr)
{
    SxFile file;
    std::string error;
    if (!given && sx_read_file(page.dir + "/" + name, file, error) != sx_ok) {
        page.html += "<p>" + link(page, name) + ": not a readable spectrum file</p>\n";
        return;
    }
    const SxFile& shown = given ? *given : file;
    SpectrumFigures figures;
    std::string line = given ? escaped(name) : link(page, name);
    if (compute_spectrum_figures(shown.map.data(), shown.samples.data(), shown.block_count, &figures))
        line += ": " + hundredths(figures.complete_x100) + " % complete (" + std::to_string(figures.present_chunks) +
                " of " + std::to_string(figures.slot_count) + " chunks), average " + hundredths(figures.average_x100) +
                ", standard deviation " + hundredths(figures.stddev_x100);
    else
        line += ": no chunk received";
    page.html += "<p>" + line + "</p>\n";
    std::string png;
    if (sx_draw_png(shown, png))
        page.html += "<img alt=\"the spectrum " + escaped(name) + "\" width=\"1288\" height=\"360\" src=\"data:image/png;base64," +
                     base64(png) + "\">\n";
}

void archive_page(Page& page, const std::vector<ArchiveFile>& entries)
{
    page.html = start("passes in " + page.title);
    page.html += "<h1>passes in " + escaped(page.title) + "</h1>\n";
    bool any = false;
    for (const ArchiveFile& pass : entries) {
        if (!archive_pass_name(pass.name)) continue;
        any = true;
        std::string stem = pass.name.substr(0, pass.name.size() - 4);
        page.html += "<section>\n<h2>" + link(page, pass.name) + "</h2>\n<p>" + utc_text(pass.modified.tv_sec) + ", " +
                     std::to_string(pass.size) + " bytes</p>\n";
        std::vector<std::string> spectra, sides;
        for (const ArchiveFile& file : entries) {
            if (file.name.compare(0, stem.size() + 1, stem + ".") != 0) continue;
            // NAME.sx<n>, NAME.sp<n>, NAME.qx<n>: the dot after the pass's name begins the suffix.
            if (file.name.find('.', stem.size() + 1) != std::string::npos) continue;
            if (archive_number(file.name, ".sx") >= 0) spectra.push_back(file.name);
            else if (archive_number(file.name, ".sp") >= 0 || archive_number(file.name, ".qx") >= 0) sides.push_back(file.name);
        }
        std::sort(spectra.begin(), spectra.end());
        std::sort(sides.begin(), sides.end());
        if (spectra.empty()) page.html += "<p>no spectrum found</p>\n";
        for (const std::string& name : spectra) {
            describe_spectrum(page, name);
            if (!page.links.empty()) {
                std::string n = std::to_string(archive_number(name, ".sx"));
                page.html += "<p><a href=\"" + escaped(page.links) + "spectrum/" + n + "\">spectrum " + n +
                             " in every pass</a></p>\n";
            }
        }
        if (!sides.empty()) {
            page.html += "<p>side files:";
            for (const std::string& name : sides) page.html += " " + link(page, name);
            page.html += "</p>\n";
        }
        page.html += "</section>\n";
    }
    if (!any) page.html += "<p>no pass yet</p>\n";
    page.html += "</body></html>\n";
}

void spectrum_page(Page& page, const std::vector<ArchiveFile>& entries, int number)
{
    std::string title = "spectrum " + std::to_string(number) + " in " + page.title;
    page.html = start(title);
    page.html += "<h1>" + escaped(title) + "</h1>\n";
    if (!page.links.empty()) page.html += "<p><a href=\"" + escaped(page.links) + "passes\">all passes</a></p>\n";
    std::vector<std::string> paths, names;
    for (const ArchiveFile& file : entries) {
        if (archive_number(file.name, ".sx") != number) continue;
        names.push_back(file.name);
        paths.push_back(page.dir + "/" + file.name);
    }
    if (names.empty()) {
        page.html += "<p>no pass holds it</p>\n</body></html>\n";
        return;
    }
    SxFile merged;
    // Messages of the merge (differing chunks) are for the merge command's user, not the page.
    SxMergeNotes notes;
    if (names.size() > 1 && sx_merge_files(paths, SxMergeOptions{}, merged, notes) == sx_ok) {
        page.html += "<section>\n<h2>the " + std::to_string(names.size()) + " passes merged</h2>\n";
        describe_spectrum(page, "merged", &merged);
        page.html += "</section>\n";
    } else if (names.size() > 1) {
        page.html += "<p>its files cover different blocks: no merge</p>\n";
    }
    for (const std::string& name : names) {
        page.html += "<section>\n";
        describe_spectrum(page, name);
        page.html += "</section>\n";
    }
    page.html += "</body></html>\n";
}

}  // namespace

bool archive_list_folder(const std::string& dir, std::vector<ArchiveFile>& entries)
{
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    const bool listed = list_archive(dir_fd, entries);
    close(dir_fd);
    if (!listed) return false;
    // Newest first; names of one second in the order the recorder gave them.
    std::sort(entries.begin(), entries.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
        return a.name > b.name;
    });
    return true;
}

std::string archive_index_page(const ArchiveSite& site, const std::vector<ArchiveFile>& entries)
{
    Page page{site.dir, site.title, site.links, ""};
    archive_page(page, entries);
    return page.html;
}

std::string archive_spectrum_page(const ArchiveSite& site, const std::vector<ArchiveFile>& entries, int number)
{
    Page page{site.dir, site.title, site.links, ""};
    spectrum_page(page, entries, number);
    return page.html;
}
