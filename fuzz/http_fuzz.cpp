// libFuzzer target: the request router of orbirx's web pages. The input is a method
// choice (its first byte), then the request's path up to a newline, then DIR's listing,
// one name a line. Checks: a file is only ever served under a name of the listing,
// compared exactly, of the archive's patterns, a single segment that is neither hidden nor
// climbing (also for a pass's page, a spectrum's picture, CSV and FITS and an
// observation's merge, which are only ever of spectrum files, or of a pass); nothing but GET and HEAD is answered; a path over the limit never is; a
// refusal names no file; the same request routes the same way twice, and the same in
// two steps (route_path, then route_listed). The path is also read as a seen stamp of
// /status: taken only when it is plain decimal digits of a number that fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rx_http_route.h"

namespace {

void require(bool condition, const char* what)
{
    if (condition) return;
    fprintf(stderr, "http_fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const methods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "get", ""};
    const char* method = methods[data[0] % (sizeof methods / sizeof methods[0])];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t newline = rest.find('\n');
    std::string_view path = rest.substr(0, newline);
    std::vector<std::string> listing = {"pass-20261223-175004.raw", "pass-20261223-175004.sx5",
                                        "pass-20261223-175004.sxf", "pass-20261223-175004+W1AW.sx5"};
    if (newline != std::string_view::npos) {
        std::string_view names = rest.substr(newline + 1);
        while (!names.empty()) {
            size_t end = names.find('\n');
            listing.emplace_back(names.substr(0, end));
            if (end == std::string_view::npos) break;
            names.remove_prefix(end + 1);
        }
    }
    RxRoute route = route_request(method, path, listing);
    RxRoute again = route_request(method, path, listing);
    require(route.page == again.page && route.status == again.status && route.name == again.name, "not the same twice");
    RxRoute stepped = route_listed(route_path(method, path), listing);
    require(route.page == stepped.page && route.status == stepped.status && route.name == stepped.name,
            "not the same in two steps");
    uint64_t seen = 0;
    if (status_seen(path, seen)) {
        require(!path.empty() && path.size() <= 20, "a seen stamp of no digits or too many");
        std::string digits = std::to_string(seen);
        std::string_view given = path.substr(path.find_first_not_of('0') == std::string_view::npos
                                                 ? path.size() - 1
                                                 : path.find_first_not_of('0'));
        require(given == digits, "a seen stamp that is not the number given");
    }
    if (route.page == rx_page_refused) {
        require(route.status >= 400 && route.status < 500, "a refusal without a client error status");
        require(route.name.empty(), "a refusal names a file");
        return 0;
    }
    require(route.status == 200, "a page without status 200");
    require(std::string_view(method) == "GET" || std::string_view(method) == "HEAD", "a method other than GET or HEAD");
    require(path.size() <= rx_http_path_limit, "an over-long path answered");
    if (!rx_route_names_file(route.page)) {
        require(route.name.empty(), "a page names a file");
        return 0;
    }
    bool listed = false;
    for (const std::string& name : listing) listed = listed || name == route.name;
    require(listed, "a file that is not in the listing");
    require(archive_file_name(route.name), "a name outside the archive's patterns");
    require(route.name.find('/') == std::string::npos && route.name[0] != '.', "a name that climbs or hides");
    const bool of_spectrum = route.page == rx_page_picture || route.page == rx_page_csv || route.page == rx_page_fits ||
                             route.page == rx_page_merged;
    require(!of_spectrum || spectrum_number(route.name) >= 0, "a picture, CSV, FITS or merge of what is no spectrum file");
    require(route.page != rx_page_pass || (archive_pass_name(route.name) && route.name.find('+') == std::string::npos),
            "a pass page of what is no pass");
    require(route.page == rx_page_merged || route.form.empty(), "a form of what is no merge");
    return 0;
}
