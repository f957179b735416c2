// The screen feed (screen_feed.h).
#include "host/views/screen_feed.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/screen_handover.h"
#include "host/views/host_io.h"
#include "host/views/png_library.h"
#include "host/views/screen_png.h"
#include "pc/video/video.h"

namespace {

struct ScreenFeed {
    int fd = -1;
    bool sent_any = false;
    unsigned long sent_change = 0;  // the change count of the last picture taken
    long long sent_ms = 0;          // when it was taken
    std::string pending;            // the rest of the frame being written
    size_t pending_at = 0;
};

ScreenFeed feed;

void end_feed()
{
    if (feed.fd >= 0) close(feed.fd);
    feed.fd = -1;
    feed.pending.clear();
    feed.pending_at = 0;
}

// Writes what the pipe takes now of the frame in hand; false while some is left.
bool flush_pending()
{
    while (feed.fd >= 0 && feed.pending_at < feed.pending.size()) {
        const ssize_t n = write(feed.fd, feed.pending.data() + feed.pending_at, feed.pending.size() - feed.pending_at);
        if (n > 0) {
            feed.pending_at += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        end_feed();  // the reader went away
        return true;
    }
    feed.pending.clear();
    feed.pending_at = 0;
    return true;
}

bool changed()
{
    return !feed.sent_any || video.change_count != feed.sent_change;
}

// The reader has not taken the last picture yet: a recorder that nobody watches leaves
// it there, and a newer one would only be made to wait behind it.
bool reader_behind()
{
    int unread = 0;
    return ioctl(feed.fd, FIONREAD, &unread) == 0 && unread > 0;
}

// `always`: the file's last screen, sent whether or not the one before was taken.
void send_picture(long long now_ms, bool always)
{
    if (feed.fd < 0 || !flush_pending()) return;
    if (feed.fd < 0 || !changed()) return;
    if (!always && reader_behind()) return;
    feed.sent_any = true;
    feed.sent_change = video.change_count;
    feed.sent_ms = now_ms;
    video_look();
    std::string png;
    if (!encode_screen_png(png, ScreenPngForm::palette) || png.size() > screen_frame_max_bytes) return;
    feed.pending.resize(screen_frame_header_bytes);
    put_screen_frame_header(reinterpret_cast<uint8_t*>(feed.pending.data()), uint32_t(png.size()));
    feed.pending += png;
    // A full pipe takes nothing of the frame: it is dropped whole, and the next change
    // sends a newer one. Begun, it is finished on later ticks.
    const ssize_t n = write(feed.fd, feed.pending.data(), feed.pending.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        feed.pending.clear();
        feed.sent_any = false;  // still to be sent
        return;
    }
    if (n < 0) {
        end_feed();
        return;
    }
    feed.pending_at = size_t(n);
    flush_pending();
}

// Writes what is due: the rest of a frame begun, a picture when the screen changed and the
// pace allows. A wait is given the milliseconds until a picture falls due.
int draw(ViewDraw when)
{
    if (feed.fd < 0) return -1;
    const long long now_ms = monotonic_ms();
    if (!feed.pending.empty()) flush_pending();
    if (changed() && now_ms - feed.sent_ms >= screen_frame_period_ms) send_picture(now_ms, false);
    if (when != ViewDraw::wait || feed.fd < 0) return -1;
    if (!feed.pending.empty()) return 20;
    if (!changed()) return -1;
    // A picture the reader has not taken is looked at again a pace later, not waited on.
    if (reader_behind()) return screen_frame_period_ms;
    const long long left = screen_frame_period_ms - (monotonic_ms() - feed.sent_ms);
    return left > 0 ? int(left) : 0;
}

void file_done(const char*)
{
    // The file's last screen goes out whatever the pace: it is the one that stays.
    if (feed.fd >= 0 && changed()) send_picture(monotonic_ms(), true);
}

}  // namespace

bool screen_feed_view(const char* text, HostView& view)
{
    int fd = -1;
    if (!parse_screen_handover(text, &fd)) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    // No libpng, no pictures: said once, and the pipe closed so that the recorder sees the
    // feed end at once.
    if (!png_library_load()) {
        fprintf(stderr, "orbiplot: screen feed not sent: %s\n", png_library_error());
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    feed = ScreenFeed{};
    feed.fd = fd;
    view = HostView{};
    view.draw = draw;
    view.file_done = file_done;
    view.close = [] {
        // What is left of a frame begun is given one more chance, never waited for.
        if (feed.fd >= 0 && !feed.pending.empty()) flush_pending();
        end_feed();
    };
    view.emergency_close = [] {
        if (feed.fd >= 0) close(feed.fd);
        feed.fd = -1;
    };
    return true;
}
