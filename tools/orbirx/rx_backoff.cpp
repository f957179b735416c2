/*
 * Keeps the reconnect delay in one RxBackoff, which the caller updates as its source opens,
 * delivers and drops.
 */
#include "rx_backoff.h"

void backoff_reset(RxBackoff& backoff)
{
    backoff = RxBackoff{};
}

void backoff_connected(RxBackoff& backoff, int64_t now_ms)
{
    backoff.connected_ms = now_ms;
    backoff.delivered = false;
}

void backoff_delivered(RxBackoff& backoff)
{
    backoff.delivered = true;
}

int64_t backoff_failed(RxBackoff& backoff, int64_t now_ms)
{
    bool proved = backoff.connected_ms >= 0 &&
                  (backoff.delivered || now_ms - backoff.connected_ms >= rx_backoff_cap_ms);
    backoff.connected_ms = -1;
    backoff.delivered = false;
    if (proved) backoff.delay_ms = rx_backoff_first_ms;
    int64_t delay = backoff.delay_ms;
    // Failures in a row without a proved connection wait 250, 500, 1000, 2000, 4000, 8000, 16000,
    // then 30000 ms.
    backoff.delay_ms = delay * 2 > rx_backoff_cap_ms ? rx_backoff_cap_ms : delay * 2;
    return delay;
}
