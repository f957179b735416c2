// What a request to orbirx's web pages asks for, decided from the method, the path as it
// came on the request line (still percent-encoded) and the names DIR holds. A pure
// function, so that every accepted and refused form is tested, and fuzzed, in-process.
// No part of a path reaches the file system: a file is served only when its name, once
// decoded, is one of the listing's, compared exactly, and has a name of the archive's
// (archive_file_name).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_names.h"  // archive_file_name: the names the archive serves

inline constexpr size_t rx_http_path_limit = 256;  // longer request paths are refused

enum RxPage {
    rx_page_refused,   // `status` says why
    rx_page_live,      // /             the pass in progress
    rx_page_status,    // /status       its figures, as JSON, for the live page's script
    rx_page_screen,    // /screen.png   the newest picture of orbiplot's screen
    rx_page_passes,    // /passes       the archive (?page=K)
    rx_page_spectrum,  // /spectrum/N   the observations of spectrum N (0 to 15)
    rx_page_file,      // /NAME         a capture, spectrum or side file of DIR
    rx_page_picture,   // /NAME.png     the picture of spectrum file NAME (.sx<n>)
    rx_page_csv,       // /NAME.csv     its samples as CSV
    rx_page_fits,      // /NAME.fits    the spectrum as FITS
    rx_page_pass,      // /pass/NAME    the page of the pass NAME (pass-*.raw)
    rx_page_merged,    // /merged/NAME  the merge of the observation of NAME (.sx<n>); `form` "", ".png" or ".fits"
};

struct RxRoute {
    RxPage page = rx_page_refused;
    int status = 404;       // the HTTP status: 200, or why it is refused
    std::string name;       // the pages of a file: the file in DIR
    std::string form;       // rx_page_merged: "", ".png" or ".fits"
    unsigned spectrum = 0;  // rx_page_spectrum
};

// The spectrum number (0 to 15) of a .sx<n> name, n one lower-case hex digit; -1 for any other.
int spectrum_number(std::string_view name);

RxRoute route_request(std::string_view method, std::string_view path, const std::vector<std::string>& listing);
// route_request in two steps, so that DIR is listed only for a request that names a file:
// route_path decides all but whether the file is there (the pages of a file come with
// `name` still to be found: rx_route_names_file), route_listed keeps such a route only
// when `name` is in `listing`, and refuses it (404) otherwise.
RxRoute route_path(std::string_view method, std::string_view path);
// Whether `page` is of a file of DIR, whose name route_listed looks up.
bool rx_route_names_file(RxPage page);
RxRoute route_listed(const RxRoute& route, const std::vector<std::string>& listing);

// The value of /status?seen=N: the change stamp the live page has seen, decimal without
// a sign, at most 20 digits and within 64 bits. False for any other (absent, empty,
// signed, too big): such a request is answered at once.
bool status_seen(std::string_view value, uint64_t& seen);
