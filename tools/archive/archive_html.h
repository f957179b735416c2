// What the archive's pages are made of: escaping, the page's head and style, links
// under the site's prefix, figures in hundredths, pictures by reference (served) or
// inside the page (a page written for a folder).
#pragma once
#include <string>

#include "archive/archive_site.h"
#include "archive/sx_file.h"

std::string html_escaped(const std::string& text);
std::string hundredths(unsigned value);
// The page's head up to and with <body>, titled `title`.
std::string html_start(const std::string& title);
inline const char html_end[] = "</body></html>\n";

// Whether the site is served (links begin with a prefix, and the pages' own routes are
// there: pass pages, pictures, CSV, FITS, merges) or a page written for a folder.
inline bool served(const ArchiveSite& site)
{
    return !site.links.empty();
}
// <a href="PREFIX+target">text</a>
std::string html_link(const ArchiveSite& site, const std::string& target, const std::string& text);
// The picture of `file`: <img loading=lazy> of `target` (under the prefix) when served,
// else the picture itself inside the page.
std::string html_picture(const ArchiveSite& site, const std::string& target, const SxFile& file,
                         const std::string& alt);
// "62.50 % complete (40 of 64 chunks)", or "no chunk received".
std::string completeness_text(const SpectrumFigures& figures, bool has_figures);
