// The file descriptor at the head of a hand-over variable's text (recording_handover.h,
// screen_handover.h): the one reading of it both hand-overs share, so the recorder and
// orbiplot take the same texts as a descriptor and refuse the same.
#pragma once

// The descriptor written at the head of `text`: at most six decimal digits and above the
// standard handles (0 to 2 are never a hand-over's pipe). -1 when there is none (nullptr
// too); otherwise `*rest` points at the first byte after the digits.
inline int parse_handover_descriptor(const char* text, const char** rest)
{
    if (!text) return -1;
    int fd = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        if (c - text == 6) return -1;
        fd = fd * 10 + (*c - '0');
    }
    if (c == text || fd <= 2) return -1;
    *rest = c;
    return fd;
}
