/*
 * Turns a request's method and raw path into a page with its name, number or form, or into a
 * refusal with an HTTP status, without touching the disk. route_path first checks method, length
 * and leading slash, then decodes the escapes once and refuses dot segments, so pages are matched
 * on decoded text only. For a page that names a file, the name still has to pass route_listed,
 * which compares it with the names DIR holds. Nothing is kept between calls, so threads may call
 * in parallel.
 */
#include "rx_http_route.h"

#include <algorithm>

namespace {

bool digits(std::string_view text, size_t low, size_t high)
{
    // The upper length also bounds the value, which lets callers add up the digits with little or
    // no overflow checking.
    if (text.size() < low || text.size() > high) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path decoded; false for a bad escape, or one that makes a slash, a backslash, a
// NUL or another control byte: a name is one segment, and an encoded slash never splits one.
bool decode(std::string_view path, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Both hex digits must be there: "/%41" has its last one at index 3 of 4 and gives 'A'
            // (4 * 16 + 1 = 65), while "/a%4" ends too early and is refused.
            if (i + 2 >= path.size()) return false;
            int high = hex_value(path[i + 1]);
            int low = hex_value(path[i + 2]);
            if (high < 0 || low < 0) return false;
            c = char(high * 16 + low);
            if (c == '/' || c == '\\' || c == '\0') return false;
            // Steps over the two digits, so decoded text is not decoded again: "%2541" becomes
            // "%41" and stays so.
            i += 2;
        } else if (c == '\\') {
            return false;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be
        // refused as control bytes, so UTF-8 names would fail.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        out += c;
    }
    return true;
}

RxRoute refused(int status)
{
    RxRoute route;
    route.status = status;
    return route;
}

RxRoute page(RxPage which)
{
    RxRoute route;
    route.page = which;
    route.status = 200;
    return route;
}


}  // namespace

int spectrum_number(std::string_view name)
{
    return archive_file_name(name) ? archive_number(name, ".sx") : -1;
}

RxRoute route_path(std::string_view method, std::string_view path)
{
    if (method != "GET" && method != "HEAD") return refused(405);
    // Measured on the escaped path, before any decoding work is spent on it.
    if (path.size() > rx_http_path_limit) return refused(414);
    if (path.empty() || path[0] != '/') return refused(400);
    std::string decoded;
    if (!decode(path, decoded)) return refused(400);
    // No segment climbs or stands for the one it is in, wherever it is.
    for (size_t at = 0; at < decoded.size();) {
        // `at` stands on a slash, which the check of path[0] ensures for the first round. For
        // "/a/../b" the segments are "a", then "..", which is refused; having been decoded,
        // "%2e%2e" is caught too.
        size_t end = decoded.find('/', at + 1);
        if (end == std::string::npos) end = decoded.size();
        std::string_view segment = std::string_view(decoded).substr(at + 1, end - at - 1);
        if (segment == "." || segment == "..") return refused(400);
        at = end;
    }
    if (decoded == "/") return page(rx_page_live);
    if (decoded == "/status") return page(rx_page_status);
    if (decoded == "/screen.png") return page(rx_page_screen);
    if (decoded == "/passes") return page(rx_page_passes);
    std::string_view rest(decoded);
    rest.remove_prefix(1);
    if (rest.substr(0, 9) == "spectrum/") {
        std::string_view number = rest.substr(9);
        // The spectrum numbers 0 to 15, in decimal.
        if (!digits(number, 1, 2)) return refused(404);
        RxRoute route = page(rx_page_spectrum);
        for (char c : number) route.spectrum = route.spectrum * 10 + unsigned(c - '0');
        // Two digits can still say 16 to 99. A leading zero is accepted, so "07" is spectrum 7.
        if (route.spectrum > 15) return refused(404);
        return route;
    }
    if (rest.substr(0, 5) == "pass/") {
        rest.remove_prefix(5);
        // The name must satisfy both archive rules and hold no '+'; whether it exists is left to
        // route_listed.
        if (!archive_pass_name(rest) || !archive_file_name(rest) || rest.find('+') != std::string_view::npos)
            return refused(404);
        RxRoute route = page(rx_page_pass);
        route.name = std::string(rest);
        return route;
    }
    RxPage which = rx_page_file;
    std::string form;
    if (rest.substr(0, 7) == "merged/") {
        rest.remove_prefix(7);
        which = rx_page_merged;
    }
    // One segment, nothing that climbs or names a hidden file.
    if (rest.find('/') != std::string_view::npos) return refused(404);
    if (rest.empty() || rest[0] == '.') return refused(400);
    struct Form {
        std::string_view suffix;
        RxPage page;
    };
    // The suffix picks the page and is cut off, so route.name is the spectrum file itself:
    // "/merged/NAME.png" keeps the merged page with form ".png", while "/NAME.png" becomes the
    // picture page. If what remains is no spectrum name, the answer is 404, so a file really
    // ending in one of these suffixes is not served as a plain file.
    for (const Form& f : {Form{".png", rx_page_picture}, Form{".csv", rx_page_csv}, Form{".fits", rx_page_fits}}) {
        if (rest.size() <= f.suffix.size() || rest.substr(rest.size() - f.suffix.size()) != f.suffix) continue;
        if (which == rx_page_merged && f.page == rx_page_csv) return refused(404);
        rest.remove_suffix(f.suffix.size());
        if (spectrum_number(rest) < 0) return refused(404);
        if (which == rx_page_merged) form = std::string(f.suffix);
        else which = f.page;
        break;
    }
    if (!archive_file_name(rest)) return refused(404);
    // Needed for a merged path without a suffix, which the loop above did not check.
    if (which == rx_page_merged && spectrum_number(rest) < 0) return refused(404);
    RxRoute route = page(which);
    route.name = std::string(rest);
    route.form = form;
    return route;
}

// pages_answer and route_listed check a name against DIR only for the pages given here, so a new
// page that names a file must be added or its name goes unchecked.
bool rx_route_names_file(RxPage page)
{
    return page == rx_page_file || page == rx_page_picture || page == rx_page_csv || page == rx_page_fits ||
           page == rx_page_pass || page == rx_page_merged;
}

RxRoute route_listed(const RxRoute& route, const std::vector<std::string>& listing)
{
    if (!rx_route_names_file(route.page)) return route;
    // The match is exact and case-sensitive, on the name with its suffix already cut.
    if (std::find(listing.begin(), listing.end(), route.name) == listing.end()) return refused(404);
    return route;
}

RxRoute route_request(std::string_view method, std::string_view path, const std::vector<std::string>& listing)
{
    return route_listed(route_path(method, path), listing);
}

bool status_seen(std::string_view value, uint64_t& seen)
{
    if (!digits(value, 1, 20)) return false;
    uint64_t n = 0;
    for (char c : value) {
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so n never wraps: with n at 1844674407370955161 a last digit
        // 5 gives exactly UINT64_MAX and passes, while 6 is refused. `seen` is written only on
        // success.
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    seen = n;
    return true;
}
