// The durable submission queue (net_queue.h): an append-only file of lines and the
// offset the server has taken up to.
#include "net_queue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char queue_name[] = ".orbirx-submit.queue";
constexpr char done_name[] = ".orbirx-submit.done";
constexpr char refused_name[] = ".orbirx-submit.refused";

void say(SubmitQueue& queue, const std::string& text) { queue.notes += text + "\n"; }

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void write_done(SubmitQueue& queue)
{
    char text[32];
    int n = snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(queue.done));
    // Fixed width: the offset is rewritten in place and never leaves a longer one's tail.
    if (pwrite(queue.done_fd, text, static_cast<size_t>(n), 0) != n || fdatasync(queue.done_fd) != 0) {
        std::string why = std::string("cannot write ") + done_name + ": " + strerror(errno);
        if (why != queue.fault) say(queue, why + " (lines may be sent again after a restart)");
        queue.fault = why;
    }
}

// Counts the line ends from `from` on.
uint64_t count_lines(int fd, uint64_t from, uint64_t to)
{
    char buffer[65536];
    uint64_t lines = 0;
    while (from < to) {
        ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(from));
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
        from += static_cast<uint64_t>(n);
    }
    return lines;
}

// Under lock.
bool append_line(SubmitQueue& queue, const std::string& line)
{
    std::string text = line + "\n";
    if (write_all(queue.queue_fd, text.data(), text.size())) {
        queue.size += text.size();
        queue.fault.clear();
        return true;
    }
    std::string why = std::string("cannot add to ") + queue_name + ": " + strerror(errno);
    // A line written in part is taken back, so the file holds whole lines only.
    if (ftruncate(queue.queue_fd, static_cast<off_t>(queue.size)) != 0) {
        // Then the next line's write starts after the part: its start is found by the reader.
    }
    if (why != queue.fault) say(queue, why + "; frames are held in memory until it can");
    queue.fault = why;
    return false;
}

}  // namespace

bool queue_open(SubmitQueue& queue, int dir_fd, std::string& error)
{
    queue.dir_fd = dir_fd;
    queue.queue_fd = openat(dir_fd, queue_name, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
    queue.done_fd = openat(dir_fd, done_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (queue.queue_fd < 0 || queue.done_fd < 0) {
        error = std::string("cannot open the submission queue ") + (queue.queue_fd < 0 ? queue_name : done_name) +
                " in DIR: " + strerror(errno);
        queue_close(queue);
        return false;
    }
    struct stat info;
    fstat(queue.queue_fd, &info);
    queue.size = static_cast<uint64_t>(info.st_size);
    char text[32] = "";
    ssize_t n = pread(queue.done_fd, text, sizeof text - 1, 0);
    queue.done = n > 0 ? strtoull(text, nullptr, 10) : 0;
    // An offset past the end is that of a queue emptied just before a crash.
    if (queue.done > queue.size) queue.done = 0;
    // A last line without its end (the disk filled up in it) is no frame.
    if (queue.size > queue.done) {
        char last = '\n';
        if (pread(queue.queue_fd, &last, 1, static_cast<off_t>(queue.size - 1)) == 1 && last != '\n') {
            uint64_t end = queue.size;
            while (end > queue.done) {
                char c = 0;
                if (pread(queue.queue_fd, &c, 1, static_cast<off_t>(end - 1)) != 1 || c == '\n') break;
                --end;
            }
            if (ftruncate(queue.queue_fd, static_cast<off_t>(end)) == 0) queue.size = end;
        }
    }
    queue.waiting = count_lines(queue.queue_fd, queue.done, queue.size);
    return true;
}

void queue_close(SubmitQueue& queue)
{
    if (queue.queue_fd >= 0) close(queue.queue_fd);
    if (queue.done_fd >= 0) close(queue.done_fd);
    queue.queue_fd = queue.done_fd = -1;
}

bool queue_append(SubmitQueue& queue, const std::string& line)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.waiting >= submit_queue_limit || queue.held_bytes + line.size() > submit_hold_limit) {
        ++queue.dropped;
        if (!queue.full_said)
            say(queue, "the submission queue is full (" + std::to_string(queue.waiting) +
                           " frames wait): new frames are recorded but not submitted until it drains");
        queue.full_said = true;
        return false;
    }
    queue.full_said = false;
    // Held lines go first: the order of reception is kept.
    if (queue.held.empty() && append_line(queue, line)) {
        ++queue.waiting;
        return true;
    }
    queue.held.push_back(line);
    queue.held_bytes += line.size();
    ++queue.waiting;
    return true;
}

void queue_retry_held(SubmitQueue& queue)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    while (!queue.held.empty() && append_line(queue, queue.held.front())) {
        queue.held_bytes -= queue.held.front().size();
        queue.held.pop_front();
    }
}

bool queue_next(SubmitQueue& queue, std::string& line, uint64_t& next)
{
    uint64_t size, at;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        size = queue.size;
        at = queue.done;
    }
    if (at >= size) return false;
    // On the disk before it goes out: what the server took is what a restart finds.
    fdatasync(queue.queue_fd);
    line.clear();
    char buffer[4096];
    uint64_t from = at;
    while (from < size) {
        size_t want = static_cast<size_t>(size - from < sizeof buffer ? size - from : sizeof buffer);
        ssize_t n = pread(queue.queue_fd, buffer, want, static_cast<off_t>(from));
        if (n <= 0) return false;
        const char* end = static_cast<const char*>(memchr(buffer, '\n', static_cast<size_t>(n)));
        if (end) {
            line.append(buffer, static_cast<size_t>(end - buffer));
            next = from + static_cast<uint64_t>(end - buffer) + 1;
            return true;
        }
        line.append(buffer, static_cast<size_t>(n));
        from += static_cast<uint64_t>(n);
    }
    return false;
}

void queue_taken(SubmitQueue& queue, uint64_t next)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.done = next;
    if (queue.waiting > 0) --queue.waiting;
    if (queue.done == queue.size && queue.held.empty()) {
        // Emptied: the queue first, so a crash between the two leaves an offset past its
        // end (read as 0) and never an offset inside lines not taken.
        if (ftruncate(queue.queue_fd, 0) == 0) {
            queue.size = 0;
            queue.done = 0;
        }
    }
    write_done(queue);
}

void queue_refused(SubmitQueue& queue, const std::string& line, uint64_t next)
{
    int fd = openat(queue.dir_fd, refused_name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
    std::string text = line + "\n";
    bool kept = fd >= 0 && write_all(fd, text.data(), text.size()) && fdatasync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!kept) {
        std::lock_guard<std::mutex> hold(queue.lock);
        say(queue, std::string("cannot keep a refused frame in ") + refused_name + ": " + strerror(errno) +
                       "; it stays in the queue");
        return;
    }
    queue_taken(queue, next);
}

std::string queue_take_notes(SubmitQueue& queue)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    std::string notes;
    notes.swap(queue.notes);
    return notes;
}
