// orbirx's web pages as answers (rx_http_pages.h).
#include "rx_http_pages.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "rx_http_route.h"
#include "shared/json_text.h"

// web/live.html, embedded by the build (web/embed.cmake).
extern const unsigned char rx_live_page[];
// The page's length is kept beside its bytes because the array carries no terminator that the code
// relies on; pages_answer copies exactly this many bytes.
extern const size_t rx_live_page_bytes;

namespace {

// DIR as one request sees it: opened and listed only when the request needs it.
struct DirView {
    // A reference, not a copy: the string must outlive the view. Both places that build one pass
    // pages.archive.dir.
    const std::string& path;
    int fd = -1;
    bool listed = false;
    std::vector<ArchiveFile> files;
    explicit DirView(const std::string& dir) : path(dir) {}
    DirView(const DirView&) = delete;
    DirView& operator=(const DirView&) = delete;
    ~DirView()
    {
        if (fd >= 0) close(fd);
    }
    // The first call opens DIR and keeps the descriptor for later openat calls; further calls give
    // back the same list, so one request works from one picture of DIR even if files come and go
    // meanwhile.
    const std::vector<ArchiveFile>& listing()
    {
        if (!listed) {
            // Set before the open, so a DIR that cannot be opened is tried once per request and
            // then counts as empty, with fd still -1.
            listed = true;
            fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) files = archive_listing(fd);
        }
        return files;
    }
};


std::string status_json(RxPages& pages, DirView& dir)
{
    // Taken once, so the stamp and every figure below come from the same view of the live state.
    const RxLiveView view = live_view(*pages.live);
    const RxLiveFigures& figures = view.figures;
    // Between passes only: while a pass records, DIR is not even listed.
    std::string text = figures.recording || figures.pass.empty()
                           ? ""
                           : archive_pass_figures(pages.archive, dir.fd, figures.pass, dir.listing());
    // -1 tells the page that no frame has come yet. If the clock was set back the difference is
    // negative too, so it is raised to 0 where it is written below: a last frame at 1005 with the
    // clock at 1000 gives -5 and is sent as 0, not mistaken for "none".
    long long since = figures.last_frame_utc ? (long long)(time(nullptr) - figures.last_frame_utc) : -1;
    std::string json = "{\"stamp\":" + std::to_string(view.stamp);
    json += ",\"version\":" + std::to_string(view.version);
    json += ",\"recording\":" + std::string(figures.recording ? "true" : "false");
    json += ",\"pass\":" + json_text(figures.pass);
    json += ",\"bytes\":" + std::to_string(figures.bytes);
    json += ",\"frames\":" + std::to_string(figures.frames);
    json += ",\"station\":" + json_text(figures.station);
    json += ",\"submitting\":" + std::string(figures.submitting ? "true" : "false");
    json += ",\"submitted\":" + std::to_string(figures.submitted) + ",\"waiting\":" + std::to_string(figures.waiting);
    json += ",\"chunks\":" + std::to_string(figures.chunks);
    json += ",\"slots\":" + std::to_string(figures.slots);
    json += ",\"answered\":" + std::string(figures.answered ? "true" : "false");
    json += ",\"since_frame\":" + std::to_string(since < 0 && figures.last_frame_utc ? 0 : since);
    json += ",\"ended\":" + json_text(figures.ended_utc ? utc_text(figures.ended_utc) : "");
    json += ",\"figures\":" + json_text(text) + "}\n";
    return json;
}

RxReply text_reply(unsigned status, std::string&& text, const char* type)
{
    RxReply reply;
    reply.status = status;
    reply.text = std::move(text);
    reply.type = type;
    return reply;
}

// The body is shared with whoever else holds it, not copied, so it stays alive until the reply is
// gone. A null body becomes a 503.
RxReply shared_reply(std::shared_ptr<const std::string> body, const char* type)
{
    if (!body) return pages_refusal(503);
    RxReply reply;
    reply.shared = std::move(body);
    reply.type = type;
    return reply;
}

RxReply file_reply(DirView& dir, const std::string& name, const char* if_none_match)
{
    std::string etag;
    // The tag comes from the listing entry, so an unchanged file can be answered without opening
    // it. A name not in the listing leaves the tag empty.
    for (const ArchiveFile& file : dir.listing())
        if (file.name == name) etag = archive_file_etag(file);
    // The whole header value is compared as one string: a list of tags or a * does not match and
    // gets the full file.
    if (if_none_match && etag == if_none_match) {
        RxReply reply = text_reply(304, "", "application/octet-stream");
        reply.etag = etag;
        return reply;
    }
    // A listed name may be something other than a plain file. O_NOFOLLOW makes a symbolic link
    // fail here, and O_NONBLOCK keeps a FIFO without a writer from hanging the thread; fstat below
    // then turns away whatever opened but is not regular.
    int fd = dir.fd < 0 ? -1 : openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        return pages_refusal(404);
    }
    RxReply reply;
    // From here the reply owns the descriptor and closes it unless take_fd hands it on.
    reply.fd = fd;
    reply.size = uint64_t(info.st_size);
    reply.type = "application/octet-stream";
    reply.disposition = "attachment; filename=\"" + name + "\"";
    reply.etag = etag;
    return reply;
}

// The page number of /passes?page=K: 1 when absent or not a number from 1.
size_t page_number(const char* text)
{
    if (!text || !*text) return 1;
    size_t n = 0;
    for (const char* c = text; *c; ++c) {
        // The bound is tested before each digit is added, so n cannot overflow: "1234567" is taken
        // as it is, but an eighth digit finds n above 1000000 and the answer falls back to page 1.
        if (*c < '0' || *c > '9' || n > 1000000) return 1;
        n = n * 10 + size_t(*c - '0');
    }
    return n ? n : 1;
}

RxArchiveAsk ask_of(const RxRoute& route)
{
    switch (route.page) {
    case rx_page_passes: return rx_ask_passes;
    case rx_page_pass: return rx_ask_pass;
    case rx_page_spectrum: return rx_ask_spectrum;
    case rx_page_picture: return rx_ask_picture;
    case rx_page_csv: return rx_ask_csv;
    case rx_page_fits: return rx_ask_fits;
    default: break;
    }
    // What is left is the merged page, where the suffix that route_path cut off and kept in `form`
    // chooses between picture, FITS and the page itself.
    return route.form == ".png" ? rx_ask_merged_picture : route.form == ".fits" ? rx_ask_merged_fits : rx_ask_merged;
}

RxReply archive_reply(RxPages& pages, DirView& dir, const RxRoute& route, const char* page_text, const char* if_none_match)
{
    // One argument with two meanings: the spectrum number for /spectrum/N, else the page of the
    // list, taken from the query and at least 1.
    const size_t page = route.page == rx_page_spectrum ? route.spectrum : page_number(page_text);
    RxArchiveAnswer answer =
        archive_answer(pages.archive, dir.fd, dir.listing(), ask_of(route), route.name, page, if_none_match);
    // Tested before the body, since a 304 is sent without one; the tag goes along with it.
    if (answer.not_modified) {
        RxReply reply = text_reply(304, "", answer.type);
        reply.etag = answer.etag;
        return reply;
    }
    // Caught here so that a missing body is a 404; shared_reply would make it a 503.
    if (!answer.body) return pages_refusal(404);
    RxReply reply = shared_reply(std::move(answer.body), answer.type);
    reply.etag = answer.etag;
    reply.disposition = answer.disposition;
    return reply;
}

}  // namespace

// The members' defaults come first, so fd is -1 when the assignment runs and there is nothing to
// close.
RxReply::RxReply(RxReply&& other) noexcept
{
    *this = std::move(other);
}

RxReply& RxReply::operator=(RxReply&& other) noexcept
{
    // Without this test, a reply moved onto itself would close its own descriptor on the next
    // line.
    if (this == &other) return *this;
    if (fd >= 0) close(fd);
    status = other.status;
    type = other.type;
    text = std::move(other.text);
    shared = std::move(other.shared);
    // The source is left with -1, so just one of the two replies closes the descriptor.
    fd = std::exchange(other.fd, -1);
    size = other.size;
    disposition = std::move(other.disposition);
    etag = std::move(other.etag);
    hold = other.hold;
    seen = other.seen;
    return *this;
}

RxReply::~RxReply()
{
    if (fd >= 0) close(fd);
}

// Afterwards the reply no longer closes it: the caller must.
int RxReply::take_fd()
{
    return std::exchange(fd, -1);
}

void pages_reset(RxPages& pages, RxLive& live, const std::string& dir)
{
    // Just the address is kept, so `live` must outlive `pages`. The answers use it without a null
    // test, so this call has to come before them.
    pages.live = &live;
    archive_reset(pages.archive, dir);
}

RxReply pages_refusal(unsigned status)
{
    const char* reason = status == 400   ? "bad request"
                         : status == 405 ? "only GET and HEAD"
                         : status == 414 ? "request too long"
                         : status == 431 ? "request header too large"
                         : status == 503 ? "not available"
                                         : "not found";
    return text_reply(status, std::string(reason) + "\n", "text/plain; charset=utf-8");
}

bool pages_slow(std::string_view method, std::string_view path)
{
    // Judged from the path alone, without listing DIR, so a name that is not there counts as slow
    // as well. Plain files are left out because they are sent straight from their descriptor.
    const RxPage page = route_path(method, path).page;
    return page == rx_page_passes || page == rx_page_spectrum || (rx_route_names_file(page) && page != rx_page_file);
}

RxReply pages_status(RxPages& pages)
{
    DirView dir(pages.archive.dir);
    return text_reply(200, status_json(pages, dir), "application/json");
}

RxReply pages_answer(RxPages& pages, std::string_view method, std::string_view path, const char* seen_text,
                     const char* page_text, const char* if_none_match)
{
    DirView dir(pages.archive.dir);
    RxRoute route = route_path(method, path);
    // A route naming a file goes on only if DIR lists that very name; otherwise it turns into a
    // 404 here. Other pages skip this, so the live page and the screen never read DIR.
    if (rx_route_names_file(route.page)) {
        std::vector<std::string> names;
        for (const ArchiveFile& file : dir.listing()) names.push_back(file.name);
        route = route_listed(route, names);
    }
    switch (route.page) {
    case rx_page_refused: return pages_refusal(unsigned(route.status));
    case rx_page_live:
        return text_reply(200, std::string(reinterpret_cast<const char*>(rx_live_page), rx_live_page_bytes),
                          "text/html; charset=utf-8");
    case rx_page_status: {
        live_note_watch(*pages.live);
        uint64_t seen = 0;
        // A readable stamp gives a reply with no body, only the order to hold. A missing or
        // malformed one, such as "12x", is answered at once with the current status.
        if (seen_text && status_seen(seen_text, seen)) {
            RxReply reply;
            reply.hold = true;
            reply.seen = seen;
            return reply;
        }
        return text_reply(200, status_json(pages, dir), "application/json");
    }
    case rx_page_screen: {
        live_note_watch(*pages.live);
        // The pointer is taken once and then tested, so the picture sent is the one that was
        // found.
        std::shared_ptr<const std::string> picture = live_picture(*pages.live);
        return picture ? shared_reply(std::move(picture), "image/png") : pages_refusal(404);
    }
    case rx_page_passes:
    case rx_page_spectrum:
    case rx_page_pass:
    case rx_page_picture:
    case rx_page_csv:
    case rx_page_fits:
    case rx_page_merged: return archive_reply(pages, dir, route, page_text, if_none_match);
    case rx_page_file: return file_reply(dir, route.name, if_none_match);
    }
    return pages_refusal(404);
}
