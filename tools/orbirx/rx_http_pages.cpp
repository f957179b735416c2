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

// web/live.html, embedded by the build (web/embed.cmake).
extern const unsigned char rx_live_page[];
extern const size_t rx_live_page_bytes;

namespace {

// DIR as one request sees it: opened and listed only when the request needs it.
struct DirView {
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
    const std::vector<ArchiveFile>& listing()
    {
        if (!listed) {
            listed = true;
            fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) files = archive_listing(fd);
        }
        return files;
    }
};

std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string utc_text(time_t t)
{
    struct tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string status_json(RxPages& pages, DirView& dir)
{
    const RxLiveView view = live_view(*pages.live);
    const RxLiveFigures& figures = view.figures;
    // Between passes only: while a pass records, DIR is not even listed.
    std::string text = figures.recording || figures.pass.empty()
                           ? ""
                           : archive_pass_figures(pages.archive, figures.pass, dir.listing());
    long long since = figures.last_frame_utc ? (long long)(time(nullptr) - figures.last_frame_utc) : -1;
    std::string json = "{\"stamp\":" + std::to_string(view.stamp);
    json += ",\"version\":" + std::to_string(view.version);
    json += ",\"recording\":" + std::string(figures.recording ? "true" : "false");
    json += ",\"pass\":" + json_text(figures.pass);
    json += ",\"bytes\":" + std::to_string(figures.bytes);
    json += ",\"frames\":" + std::to_string(figures.frames);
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

RxReply shared_reply(std::shared_ptr<const std::string> body, const char* type)
{
    if (!body) return pages_refusal(503);
    RxReply reply;
    reply.shared = std::move(body);
    reply.type = type;
    return reply;
}

RxReply file_reply(int dir_fd, const std::string& name)
{
    int fd = dir_fd < 0 ? -1 : openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        return pages_refusal(404);
    }
    RxReply reply;
    reply.fd = fd;
    reply.size = uint64_t(info.st_size);
    reply.type = "application/octet-stream";
    reply.disposition = "attachment; filename=\"" + name + "\"";
    return reply;
}

}  // namespace

RxReply::RxReply(RxReply&& other) noexcept
{
    *this = std::move(other);
}

RxReply& RxReply::operator=(RxReply&& other) noexcept
{
    if (this == &other) return *this;
    if (fd >= 0) close(fd);
    status = other.status;
    type = other.type;
    text = std::move(other.text);
    shared = std::move(other.shared);
    fd = std::exchange(other.fd, -1);
    size = other.size;
    disposition = std::move(other.disposition);
    hold = other.hold;
    seen = other.seen;
    return *this;
}

RxReply::~RxReply()
{
    if (fd >= 0) close(fd);
}

int RxReply::take_fd()
{
    return std::exchange(fd, -1);
}

void pages_reset(RxPages& pages, RxLive& live, const std::string& dir)
{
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
    const RxPage page = route_path(method, path).page;
    return page == rx_page_passes || page == rx_page_spectrum || page == rx_page_picture;
}

RxReply pages_status(RxPages& pages)
{
    DirView dir(pages.archive.dir);
    return text_reply(200, status_json(pages, dir), "application/json");
}

RxReply pages_answer(RxPages& pages, std::string_view method, std::string_view path, const char* seen_text)
{
    DirView dir(pages.archive.dir);
    RxRoute route = route_path(method, path);
    if (route.page == rx_page_file || route.page == rx_page_picture) {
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
        std::shared_ptr<const std::string> picture = live_picture(*pages.live);
        return picture ? shared_reply(std::move(picture), "image/png") : pages_refusal(404);
    }
    case rx_page_passes:
    case rx_page_spectrum: {
        if (!archive_available(pages.archive)) return pages_refusal(503);
        int spectrum = route.page == rx_page_spectrum ? int(route.spectrum) : -1;
        return shared_reply(archive_page(pages.archive, spectrum, dir.listing()), "text/html; charset=utf-8");
    }
    case rx_page_picture: {
        std::string png;
        if (!archive_picture(pages.archive, route.name, png)) return pages_refusal(503);
        return text_reply(200, std::move(png), "image/png");
    }
    case rx_page_file: return file_reply(dir.fd, route.name);
    }
    return pages_refusal(404);
}
