/*
 * Opens, reads and closes one byte source, its state held in an RxLink that the caller passes in.
 * link_attempt picks the way by the source's kind; a TCP connect still in progress leaves the link
 * connecting, and link_connect_done then opens or closes it. link_read needs a link with an open
 * descriptor. link_guard_standard_descriptors has to run before link_attempt, because it records
 * whether standard input was closed at the start.
 */
#include "rx_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool stdin_closed = false;  // descriptor 0 was closed when orbirx started

// 9600 has no case of its own: it comes from the default, as does a rate not listed.
speed_t speed_of(unsigned baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
    }
}

// A link that is silent for hours between passes must still notice a peer that vanished
// without closing: keep-alive probes after a minute of silence, six ten seconds apart.
void keep_alive(int fd)
{
    // A vanished peer on a silent link is given up after about 60 + 6 * 10 = 120 seconds.
    int on = 1;
    int idle_s = 60;
    int interval_s = 10;
    int count = 6;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

int attempt_tcp(const RxSource& source, RxLink& link, int64_t now_ms, std::string& error)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    struct addrinfo* found = nullptr;
    int result = getaddrinfo(source.host.c_str(), source.port.c_str(), &hints, &found);
    if (result != 0) {
        error = std::string("cannot find ") + source.host + ": " + gai_strerror(result);
        bool permanent = result == EAI_NONAME || result == EAI_SERVICE || result == EAI_FAMILY;
#ifdef EAI_NODATA
        permanent = permanent || result == EAI_NODATA;
#endif
        return permanent ? rx_attempt_permanent : rx_attempt_retry;
    }
    // Each attempt moves on by one address, so one that does not answer cannot keep the others
    // from being tried: with three addresses, turns 0, 1, 2, 3 take the first, second, third and
    // first again.
    unsigned count = 0;
    for (struct addrinfo* a = found; a; a = a->ai_next) ++count;
    struct addrinfo* address = found;
    for (unsigned i = 0; i < link.address_turn % count; ++i) address = address->ai_next;
    link.address_turn += 1;
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
        error = std::string("cannot make a socket: ") + strerror(errno);
        freeaddrinfo(found);
        return rx_attempt_retry;
    }
    int connected = connect(fd, address->ai_addr, address->ai_addrlen);
    // freeaddrinfo may change errno, so it is kept first.
    int saved = errno;
    freeaddrinfo(found);
    if (connected != 0 && saved != EINPROGRESS) {
        error = std::string("cannot connect: ") + strerror(saved);
        close(fd);
        return rx_attempt_retry;
    }
    keep_alive(fd);
    link.fd = fd;
    link.state = connected == 0 ? rx_link_open : rx_link_connecting;
    link.connect_by_ms = now_ms + rx_connect_timeout_ms;
    return rx_attempt_open;
}

int attempt_serial(const RxSource& source, RxLink& link, std::string& error)
{
    // O_NONBLOCK keeps open from waiting for a carrier; O_NOCTTY keeps the line from becoming the
    // controlling terminal.
    int fd = open(source.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        error = "cannot open " + source.device + ": " + strerror(saved);
        // A device that is not there may be a USB adapter being plugged in again.
        return rx_attempt_retry;
    }
    struct termios line;
    if (!isatty(fd) || tcgetattr(fd, &line) != 0) {
        error = source.device + " is not a serial device";
        close(fd);
        return rx_attempt_permanent;
    }
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without them works; CREAD turns the
    // receiver on.
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 0 an idle line would read as 0 bytes, which link_read hands on as the end of the
    // stream; with 1 it gives EAGAIN.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speed_of(source.baud));
    cfsetospeed(&line, speed_of(source.baud));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        error = "cannot set " + source.device + " to 8N1 at " + std::to_string(source.baud) + ": " + strerror(errno);
        close(fd);
        return rx_attempt_permanent;
    }
    link.fd = fd;
    link.state = rx_link_open;
    return rx_attempt_open;
}

}  // namespace

void link_guard_standard_descriptors()
{
    // Asked before the loop, which may put /dev/null on descriptor 0 and so hide that it was
    // closed.
    stdin_closed = fcntl(STDIN_FILENO, F_GETFD) < 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        // open gives the lowest free number and the loop goes upwards, so held is normally fd
        // itself and dup2 is not needed. Without O_CLOEXEC, programs started later inherit it.
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

void link_reset(RxLink& link)
{
    // Forgets the descriptor without closing it, and starts the address turns at 0 again.
    link = RxLink{};
}

int link_attempt(const RxSource& source, RxLink& link, int64_t now_ms, std::string& error)
{
    switch (source.kind) {
    case rx_source_tcp:
        return attempt_tcp(source, link, now_ms, error);
    case rx_source_serial:
        return attempt_serial(source, link, error);
    case rx_source_stdin:
        if (stdin_closed || fcntl(STDIN_FILENO, F_GETFD) < 0) {
            error = "standard input is closed";
            return rx_attempt_permanent;
        }
        link.fd = STDIN_FILENO;
        link.state = rx_link_open;
        return rx_attempt_open;
    }
    return rx_attempt_permanent;
}

int link_connect_done(RxLink& link, bool timed_out, std::string& error)
{
    int problem = ETIMEDOUT;
    if (!timed_out) {
        socklen_t size = sizeof problem;
        // SO_ERROR holds the outcome of a non-blocking connect: 0 when it succeeded, else an errno
        // value.
        if (getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &problem, &size) != 0) problem = errno;
    }
    if (problem == 0) {
        link.state = rx_link_open;
        return rx_attempt_open;
    }
    error = std::string("cannot connect: ") + strerror(problem);
    close(link.fd);
    link.fd = -1;
    link.state = rx_link_closed;
    return rx_attempt_retry;
}

ssize_t link_read(RxLink& link, uint8_t* buffer, size_t size)
{
    ssize_t n = read(link.fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return rx_read_nothing;
    return rx_read_lost;
}

void link_close(const RxSource& source, RxLink& link)
{
    if (source.kind == rx_source_stdin) {
        link.fd = -1;
        link.state = rx_link_ended;
        return;
    }
    if (link.fd >= 0) close(link.fd);
    // address_turn is kept, so the next TCP attempt goes on to the next address.
    link.fd = -1;
    link.state = rx_link_closed;
}
