/*
 * Cuts the pipe's byte stream into length-prefixed frames, an unfinished one waiting in the
 * caller's RxScreenFrames until the next call.
 */
#include "rx_screen.h"

#include "format/screen_handover.h"

int screen_frames_take(RxScreenFrames& frames, const uint8_t* data, size_t count, std::string& newest)
{
    int whole = 0;
    std::string& partial = frames.partial;
    while (count > 0) {
        // Wants the header alone until it is complete, then header and picture, so that an append
        // never runs into the next frame.
        size_t want = screen_frame_header_bytes;
        if (partial.size() >= screen_frame_header_bytes) {
            const uint32_t bytes = get_screen_frame_header(reinterpret_cast<const uint8_t*>(partial.data()));
            if (bytes == 0 || bytes > screen_frame_max_bytes) return -1;
            want += bytes;
        }
        const size_t take = want - partial.size() < count ? want - partial.size() : count;
        partial.append(reinterpret_cast<const char*>(data), take);
        data += take;
        count -= take;
        if (partial.size() == want && want > screen_frame_header_bytes) {
            newest.assign(partial, screen_frame_header_bytes, std::string::npos);
            partial.clear();
            ++whole;
        }
    }
    // A header that ended exactly with the data has not passed the loop's check, so its length is
    // judged here.
    if (partial.size() == screen_frame_header_bytes) {
        const uint32_t bytes = get_screen_frame_header(reinterpret_cast<const uint8_t*>(partial.data()));
        if (bytes == 0 || bytes > screen_frame_max_bytes) return -1;
    }
    return whole;
}
