// libFuzzer target: the reader of the telemetry API's pages (orbirx fetch) and the Link
// header's rel="next". Checks: a page read is read the same way twice; every frame it
// gives is upper-case hex of whole bytes and every result is either a frame or a fault;
// a page cut before its last byte is never taken (no page is imported in part); the
// Link reader gives a target that is part of its input, or none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/net_http.h"
#include "net/net_page.h"

namespace {

void require(bool condition, const char* what)
{
    if (condition) return;
    fprintf(stderr, "page_fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Page page;
    std::string error;
    bool ok = read_page(text, page, error);
    require(ok || (page.frames.empty() && page.faults.empty() && page.next.empty()), "a refused page keeps nothing");
    require(ok || !error.empty(), "a refused page says why");
    if (ok) {
        Page again;
        std::string error_again;
        require(read_page(text, again, error_again), "read twice, refused once");
        require(again.frames.size() == page.frames.size() && again.faults.size() == page.faults.size() &&
                    again.next == page.next,
                "read twice, read otherwise");
        for (const PageFrame& frame : page.frames) {
            require(!frame.frame_hex.empty() && frame.frame_hex.size() % 2 == 0, "a frame of whole bytes");
            for (char c : frame.frame_hex) require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "upper-case hex");
        }
        size_t end = text.find_last_not_of(" \t\r\n");
        Page cut;
        require(end != std::string_view::npos && !read_page(text.substr(0, end), cut, error), "a cut page taken");
    }
    std::string next = link_next_target(std::string(text));
    require(next.empty() || text.find(next) != std::string_view::npos, "a Link target not in the header");
    return 0;
}
