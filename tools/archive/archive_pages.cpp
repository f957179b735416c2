// The table of passes: one row a pass, newest first, at most archive_page_passes a page,
// with links to the other pages, and a small plot of the completeness over every pass of
// the archive, oldest on the left (SVG inside the page: no script, nothing fetched).
#include "archive/archive_pages.h"

#include <dirent.h>

#include <algorithm>

#include "archive/archive_html.h"

namespace {

std::string page_link(const ArchiveSite& site, size_t page, size_t shown)
{
    std::string text = std::to_string(page);
    if (page == shown) return "<b>" + text + "</b>";
    return served(site) ? html_link(site, "passes?page=" + text, text) : text;
}

std::string page_links(const ArchiveSite& site, size_t pages, size_t shown)
{
    if (pages <= 1) return "";
    std::string out = "<nav>pages:";
    for (size_t p = 1; p <= pages; ++p) {
        out += ' ';
        out += page_link(site, p, shown);
    }
    return out + "</nav>\n";
}

// The best completeness of a pass's spectra, in hundredths of a percent.
unsigned pass_completeness(const IndexedPass& pass)
{
    unsigned best = 0;
    for (const IndexedSpectrum& s : pass.spectra)
        if (s.has_figures) best = std::max<unsigned>(best, s.figures.complete_x100);
    return best;
}

std::string completeness_plot(const ArchiveIndex& index)
{
    const size_t n = index.passes.size();
    if (n == 0) return "";
    constexpr int width = 600, height = 100, left = 40, top = 6;
    std::string points;
    for (size_t i = 0; i < n; ++i) {
        const IndexedPass& pass = index.passes[n - 1 - i];
        int x = left + (n == 1 ? width / 2 : int(i * width / (n - 1)));
        int y = top + height - int(pass_completeness(pass) * height / 10000);
        points += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    std::string svg = "<svg role=\"img\" aria-label=\"completeness of the passes, oldest on the left\" "
                      "viewBox=\"0 0 " + std::to_string(left + width + 8) + " " + std::to_string(top + height + 22) +
                      "\" width=\"" + std::to_string(left + width + 8) + "\">\n";
    svg += "<path d=\"M" + std::to_string(left) + " " + std::to_string(top) + "h" + std::to_string(width) + "M" +
           std::to_string(left) + " " + std::to_string(top + height) + "h" + std::to_string(width) +
           "\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"0\" y=\"" + std::to_string(top + 10) + "\" font-size=\"11\">100 %</text><text x=\"0\" y=\"" +
           std::to_string(top + height) + "\" font-size=\"11\">0 %</text>\n";
    svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + height + 18) +
           "\" font-size=\"11\">completeness of the " + std::to_string(n) + " passes, oldest on the left</text>\n";
    svg += "<polyline fill=\"none\" stroke=\"#1440c8\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n</svg>\n";
    return svg;
}

std::string row(const ArchiveSite& site, const IndexedPass& pass)
{
    std::string time = utc_text(pass.time);
    time.resize(time.size() - 4);  // " UTC": said once, in the head of the column
    // Served, a row opens its pass's page (a capture's: the router serves no other); a page
    // written for a folder holds each row's pass below the table.
    std::string opened = html_escaped(time);
    if (!served(site)) opened = "<a href=\"#" + html_escaped(pass.stem) + "\">" + opened + "</a>";
    else if (pass.capture) opened = html_link(site, "pass/" + pass.name, time);
    std::string out = "<tr><td class=\"n\">" + opened;
    std::string numbers, headers, complete;
    for (const IndexedSpectrum& s : pass.spectra) {
        const std::string br = numbers.empty() ? "" : "<br>";
        const std::string n = std::to_string(s.number);
        numbers += br + (served(site) ? html_link(site, "spectrum/" + n, n) : n);
        headers += br + html_escaped(s.readable ? s.header_shown : "not a readable spectrum file");
        complete += br + (s.has_figures ? hundredths(s.figures.complete_x100) + " %" : "none");
    }
    if (pass.spectra.empty()) headers = "no spectrum found";
    out += "</td><td class=\"n\" data-l=\"spectrum\">" + numbers + "</td><td class=\"h\">" + headers +
           "</td><td class=\"n\">" + complete + "</td><td>";
    for (size_t i = 0; i < pass.stations.size(); ++i) out += (i ? ", " : "") + html_escaped(pass.stations[i]);
    out += "</td><td>" + (pass.capture ? html_link(site, pass.name, "capture") : html_escaped(pass.stem + ":"));
    for (const IndexedSpectrum& s : pass.spectra) {
        out += ' ';
        out += html_link(site, s.name, s.name.substr(s.name.rfind('.')));
        // Without a pass page to open, the row offers what that page would.
        if (served(site) && !pass.capture && s.readable) {
            out += " (";
            out += html_link(site, s.name + ".csv", "CSV");
            out += ", ";
            out += html_link(site, s.name + ".fits", "FITS");
            out += ')';
        }
    }
    return out + "</td></tr>\n";
}

}  // namespace

bool archive_list_folder(int dir_fd, std::vector<ArchiveFile>& entries)
{
    return dir_fd >= 0 && list_archive(dir_fd, entries);
}

std::string archive_index_page(const ArchiveSite& site, const ArchiveIndex& index, size_t page)
{
    const size_t n = index.passes.size();
    const size_t pages = std::max<size_t>(1, (n + archive_page_passes - 1) / archive_page_passes);
    page = std::clamp<size_t>(page, 1, pages);
    std::string html = html_start("passes in " + site.title);
    html += "<h1>passes in " + html_escaped(site.title) + "</h1>\n";
    if (n == 0) return html + "<p>no pass yet</p>\n" + html_end;
    html += "<p>" + std::to_string(n) + " passes, newest first" +
            (pages > 1 ? "; page " + std::to_string(page) + " of " + std::to_string(pages) : "") + "</p>\n";
    html += completeness_plot(index);
    html += page_links(site, pages, page);
    html += "<div class=\"scroll\"><table class=\"passes\">\n<tr><th>pass (UTC)</th><th>spectrum</th><th>header text</th>"
            "<th>complete</th><th>stations</th><th>files</th></tr>\n";
    const size_t first = (page - 1) * archive_page_passes;
    const size_t last = std::min(n, first + archive_page_passes);
    for (size_t p = first; p < last; ++p) html += row(site, index.passes[p]);
    html += "</table></div>\n" + page_links(site, pages, page);
    // A page written for a folder is one file: the passes of its rows follow, their
    // pictures left to each pass's own page (--pass=NAME) so the table stays light.
    if (!served(site))
        for (size_t p = first; p < last; ++p) html += archive_pass_section(site, index, index.passes[p], false);
    return html + html_end;
}
