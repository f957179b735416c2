// The yes/no question and the key waits, driven by pushed keys; the end of input.
#include <string>
#include <vector>

#include "console/keyboard_prompts.h"
#include "display/text_output.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

using KeyboardPromptsTest = ProgramTest;

// Queues raw codes, not keys: an extended key takes two entries, 0 and then its second code, and
// keyboard_queued counts both.
void push(const std::vector<uint8_t>& codes)
{
    keyboard_push(codes.data(), codes.size());
}

TEST_F(KeyboardPromptsTest, YesNoAnswers)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int answer;
        char echo;          // character left at the question's cursor column
        size_t left_over;   // codes still queued afterwards
    };
    // The second code of an extended key must be skipped even when it looks like an answer. In 0,
    // 'y', 'n', 13 the y belongs to the pair, so n is the answer; in 'y', 0, 13, 'n', 13 the first
    // 13 does not end the question.
    const Case cases[] = {
        {"y Enter", {'y', 13}, 1, 'y', 0},
        {"Y Enter echoes upper case", {'Y', 13}, 1, 'Y', 0},
        {"n Enter", {'n', 13}, 0, 'n', 0},
        {"N Enter", {'N', 13}, 0, 'N', 0},
        {"Enter before an answer is ignored", {13, 13, 'y', 13}, 1, 'y', 0},
        {"changed answer y then n", {'y', 'n', 13}, 0, 'n', 0},
        {"changed many times", {'y', 'N', 'n', 'Y', 13}, 1, 'Y', 0},
        {"digit after y is not echoed", {'y', '5', 13}, 1, 'y', 0},
        {"other keys ignored", {'a', ' ', 'Z', 0x19, 'n', 'Y', 13}, 1, 'Y', 0},
        {"extended key with second code y", {0, 'y', 'n', 13}, 0, 'n', 0},
        {"extended key with second code Enter", {'y', 0, 13, 'n', 13}, 0, 'n', 0},
        {"extended keys with n and N", {'y', 0, 'n', 0, 'N', 13}, 1, 'y', 0},
        {"codes after Enter stay queued", {'n', 13, 'x', 'y'}, 0, 'n', 2},
        // No key at all: the end of input answers no, echoed as if typed.
        {"end of input", {}, 0, 'n', 0},
        {"end of input after y", {'y'}, 0, 'n', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed for each row: codes left queued by one case would answer the
        // next, and an old echo would still be on the screen.
        reset_keyboard();
        reset_video();
        push(c.keys);
        // Fixes where the echo must land: column 10 of row 23, which is read back below.
        set_cursor(23, 10);
        EXPECT_EQ(ask_yes_no(), c.answer);
        std::string row = screen_row(23);
        EXPECT_EQ(row[10], c.echo);
        EXPECT_EQ(row.substr(11), std::string(80 - 11, ' ')) << "only the last answer is shown";
        // One past the echo however often the answer changed, so each new answer overwrites the
        // last instead of following it.
        EXPECT_EQ(video.cursor_column, 11);
        EXPECT_EQ(keyboard_queued(), c.left_over);
    }
}

TEST_F(KeyboardPromptsTest, KeyWaits)
{
    struct Case {
        const char* name;
        // A plain function pointer lets the three operations share one table and one loop.
        void (*operation)();
        std::vector<uint8_t> keys;
        size_t left_over;
    };
    // The trailing z shows where a wait stopped. With 0, 72, 'z' one code must remain; two would
    // mean that only half of the extended key was read. In the long row three pairs are discarded,
    // k ends the wait and z is left.
    const Case cases[] = {
        {"wait_for_key: plain key", wait_for_key, {'a', 'z'}, 1},
        {"wait_for_key: extended key, both codes", wait_for_key, {0, 72, 'z'}, 1},
        {"wait_for_key: extended key whose second code is 0", wait_for_key, {0, 0, 'z'}, 1},
        {"wait_for_plain_key: plain key", wait_for_plain_key, {13, 'z'}, 1},
        {"wait_for_plain_key: extended keys go on waiting", wait_for_plain_key, {0, 72, 0, 59, 0, 13, 'k', 'z'}, 1},
        {"drain_keys: everything", drain_keys, {'a', 0, 72, 'b'}, 0},
        {"drain_keys: nothing waiting", drain_keys, {}, 0},
        // End of input: no wait may hang.
        {"wait_for_key at end of input", wait_for_key, {}, 0},
        {"wait_for_plain_key at end of input", wait_for_plain_key, {}, 0},
        {"wait_for_plain_key at end after extended key", wait_for_plain_key, {0, 72}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_keyboard();
        push(c.keys);
        c.operation();
        EXPECT_EQ(keyboard_queued(), c.left_over);
    }
}

TEST_F(KeyboardPromptsTest, DrainThenPlainWaitNeedsANewKey)
{
    // An extended key left half-read by the drain would end the wait with its second code.
    push({0, 'y', 'k'});
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(keyboard_queued(), 3u) << "the status check consumes nothing";
    drain_keys();
    EXPECT_FALSE(key_waiting());
    push({0, 72, 'q', 'r'});
    // Discards the pair 0, 72 and ends on q, so the next read must give r.
    wait_for_plain_key();
    EXPECT_EQ(read_key(), 'r');
}

// Kept at file scope because the break vector takes a plain function, which cannot carry a
// reference to a local counter.
int breaks_seen = 0;
void count_break()
{
    ++breaks_seen;
}

TEST_F(KeyboardPromptsTest, BreakKeyNeitherEndsAWaitNorAnswers)
{
    // The counter outlives a single run of the test, so it starts again from zero here.
    breaks_seen = 0;
    dos_set_break_vector(count_break);
    dos_raise_break();
    push({'y', 13});
    set_cursor(0, 0);
    EXPECT_EQ(ask_yes_no(), 1);
    EXPECT_EQ(breaks_seen, 1);
    dos_raise_break();
    push({'x'});
    wait_for_plain_key();
    EXPECT_EQ(breaks_seen, 2);
    // Had the break ended the wait, the x would still be queued and the count would be 1.
    EXPECT_EQ(keyboard_queued(), 0u);
}

}  // namespace
