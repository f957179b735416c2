// The link to SOURCE: a TCP connection made without blocking, a serial line set to raw
// 8N1 at its rate, or standard input. orbirx only ever connects out; it listens on no
// port. Received bytes are handed to the caller as they are, never interpreted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "rx_command_line.h"

inline constexpr int64_t rx_connect_timeout_ms = 10000;

enum RxLinkState {
    rx_link_closed,      // not open; the next attempt is due at retry_at_ms
    rx_link_connecting,  // a TCP connection is on its way (wait for the socket to be writable)
    rx_link_open,        // bytes may arrive on fd
    rx_link_ended,       // standard input ended: nothing will ever come again
};

struct RxLink {
    RxLinkState state = rx_link_closed;
    int fd = -1;                  // the socket, the serial device or 0 (standard input)
    int64_t retry_at_ms = 0;      // closed: when to try again
    int64_t connect_by_ms = 0;    // connecting: when to give up this attempt
    unsigned address_turn = 0;    // tcp: which of the host's addresses the next attempt takes
};

enum RxAttempt {
    rx_attempt_open = 0,        // the link is open (or connecting)
    rx_attempt_retry = 1,       // it failed this time; try again later (`error` says why)
    rx_attempt_permanent = 2,   // it cannot work: an unknown host, not a serial device, no stdin
};

void link_reset(RxLink& link);

// Run once at start, before anything is opened: notes whether standard input is closed
// and puts /dev/null on any of descriptors 0 to 2 that is closed, so that no file opened
// later takes their place (and reaches orbiplot as its standard output).
void link_guard_standard_descriptors();

// Tries to open the source at `now_ms`. A RxAttempt; `error` holds the reason of a failure.
int link_attempt(const RxSource& source, RxLink& link, int64_t now_ms, std::string& error);

// The connecting socket became writable (or timed out, `timed_out`). rx_attempt_open or
// rx_attempt_retry.
int link_connect_done(RxLink& link, bool timed_out, std::string& error);

// Reads what is there. The count; 0 at the end of the stream (the peer closed the
// connection in order, standard input ended); -1 when nothing is there right now; -2 when
// the link was lost (a reset connection, a read error, a serial line gone).
inline constexpr ssize_t rx_read_nothing = -1;
inline constexpr ssize_t rx_read_lost = -2;
ssize_t link_read(RxLink& link, uint8_t* buffer, size_t size);

// Closes the link (standard input is left open, but ended).
void link_close(const RxSource& source, RxLink& link);
