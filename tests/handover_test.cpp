// The recording hand-over's text, read by the descriptor reading it shares with the
// screen hand-over (whose cases are in orbirx_http_test): the descriptor's bounds, the
// colon and a path, and the texts written by the recorder's side read back whole.
#include <gtest/gtest.h>

#include "format/recording_handover.h"

namespace {

TEST(RecordingHandover, TakesADescriptorAboveTheStandardOnesAndAPath)
{
    struct Case {
        const char* text;
        int fd;            // -1: refused
        const char* path;
    };
    const Case cases[] = {
        {"3:pass.raw", 3, "pass.raw"},
        {"999999:a:b", 999999, "a:b"},  // the first colon ends the descriptor
        {"3:", -1, ""},
        {"2:pass.raw", -1, ""},
        {"1000000:pass.raw", -1, ""},
        {":pass.raw", -1, ""},
        {"x3:pass.raw", -1, ""},
        {"-3:pass.raw", -1, ""},
        {"3", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingHandover handover;
        EXPECT_EQ(parse_recording_handover(c.text, &handover), c.fd >= 0 ? 1 : 0);
        if (c.fd >= 0) {
            EXPECT_EQ(handover.fd, c.fd);
            EXPECT_EQ(handover.path, c.path);
        }
    }
    RecordingHandover handover;
    EXPECT_EQ(parse_recording_handover(nullptr, &handover), 0);
    EXPECT_EQ(parse_recording_handover(format_recording_handover(42, "pass-1.raw").c_str(), &handover), 1);
    EXPECT_EQ(handover.fd, 42);
    EXPECT_EQ(handover.path, "pass-1.raw");
}

}  // namespace
