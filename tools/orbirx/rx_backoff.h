// The delay before the next attempt to open a source that dropped or refused: it grows
// from a quarter of a second, doubling, to at most 30 s, and starts again from the
// bottom once a connection has proved itself (delivered bytes, or stayed up as long as
// the cap). A server that accepts and closes at once is therefore not hammered.
#pragma once
#include <cstdint>

inline constexpr int64_t rx_backoff_first_ms = 250;
inline constexpr int64_t rx_backoff_cap_ms = 30000;

struct RxBackoff {
    int64_t delay_ms = rx_backoff_first_ms;  // the delay the next failure waits
    int64_t connected_ms = -1;               // when the open connection came up, -1 when none
    bool delivered = false;                  // the open connection has delivered bytes
};

void backoff_reset(RxBackoff& backoff);

// The source has been opened at `now_ms`.
void backoff_connected(RxBackoff& backoff, int64_t now_ms);

// The open source delivered bytes.
void backoff_delivered(RxBackoff& backoff);

// An attempt failed or the open source dropped at `now_ms`: the delay to wait before the
// next attempt.
int64_t backoff_failed(RxBackoff& backoff, int64_t now_ms);
