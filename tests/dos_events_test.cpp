// The break and critical-error handlers, read off the emulated text screen. The screen is
// first filled with '#', so every cell the handler wrote shows, trailing spaces included.
#include <csignal>
#include <cstring>
#include <vector>

#include "common/settings.h"
#include "console/dos_events.h"
#include "console/keyboard_prompts.h"
#include "display/hercules.h"
#include "host/break_key.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "test_support.h"

namespace {

// Changes the character cells and not the cursor, so it runs after reset_video and before the
// handler under test. written_row needs the filler to tell written cells from untouched ones.
void fill_screen()
{
    std::memset(video.chars.data(), '#', video.chars.size());
}

// The row with the '#' filler cut off at the right.
std::string written_row(int row)
{
    // Spaces and NULs at the end of a row survive the cut, and an untouched row comes back empty.
    // A '#' printed last would be lost, so an expected text must not end in one.
    std::string s = screen_row(row);
    size_t end = s.find_last_not_of('#');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Bit 8 of the error word turns "reading" into "writing". For a disk the low byte is the drive
// counted from 0, so 0x0102 is a write on drive C.
constexpr uint16_t disk_write = 0x0100;
// Bit 15 makes the handler name the device from the header in place of a drive letter.
constexpr uint16_t device_error = 0x8000;

class DosEventsTest : public ProgramTest {};

TEST_F(DosEventsTest, ErrorTextsUseTheLowFourBitsOfTheCode)
{
    struct Case {
        uint16_t code;
        const char* text;
    };
    // The last three rows show the masking: 0x1D & 15 is 13, 0x10 & 15 is 0 and 0xFFFF & 15 is 15.
    // Codes 13 and 14 have no text of their own and are shown by number.
    const Case cases[] = {
        {0, "write protect"},
        {1, "unknown unit"},
        {2, "drive not ready"},
        {3, "unknown command"},
        {4, "data error (bad CRC)"},
        {5, "bad request structure length"},
        {6, "seek error"},
        {7, "unknown media type"},
        {8, "sector not found"},
        {9, "printer out of paper"},
        {10, "write fault"},
        {11, "read fault"},
        {12, "general failure"},
        {13, "unknown (13)"},
        {14, "unknown (14)"},
        {15, "invalid disk change"},
        {0x1D, "unknown (13)"},
        {0x10, "write protect"},
        {0xFFFF, "invalid disk change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        reset_video();
        reset_keyboard();
        fill_screen();
        EXPECT_EQ(std::string(critical_error_text(c.code)), std::string("\r\n") + c.text);
        // No key is waiting, so the question is answered as F: the letter is echoed on row 2 and 3
        // comes back.
        EXPECT_EQ(critical_error_handler(disk_write | 0, c.code, nullptr), 3);
        // The text's CR LF leaves row 0 untouched; the question follows on the next line.
        EXPECT_EQ(written_row(0), "");
        EXPECT_EQ(written_row(1), std::string(c.text) + " error writing drive A:");
        EXPECT_EQ(written_row(2), "R)etry I)gnore F)ail ?F");
    }
}

TEST_F(DosEventsTest, DiskAndDeviceMessages)
{
    // The name is the eight-byte field at offset 10 of the header. Here a NUL ends it early, so
    // the X letters behind it must stay off the screen.
    uint8_t short_name[20] = {};
    std::memcpy(short_name + 10, "PRN\0XXXX", 8);
    uint8_t full_name[20] = {};
    std::memcpy(full_name + 10, "CON     ZZ", 10);   // the ZZ after the field must not show
    uint8_t eight_letters[20] = {};
    std::memcpy(eight_letters + 10, "PRINTER1QQ", 10);
    struct Case {
        const char* name;
        uint16_t word;
        uint16_t code;
        const uint8_t* header;
        const char* row0;
        const char* row1;
    };
    // In 0x3F02 the high byte has more bits set than the write bit, which must not change the
    // text; 0x0019 is 25, drive Z. A device message puts " error " on row 0, and the text's own CR
    // LF moves the rest to row 1, with no word on reading or writing.
    const Case cases[] = {
        {"read drive A", 0x0000, 11, nullptr, "", "read fault error reading drive A:"},
        {"write drive C", 0x3F02, 10, nullptr, "", "write fault error writing drive C:"},
        {"drive Z", 0x0019, 2, nullptr, "", "drive not ready error reading drive Z:"},
        {"short device name", device_error | disk_write, 9, short_name, " error ",
         "printer out of paper on device PRN"},
        {"full name with spaces", device_error | disk_write, 10, full_name, " error ",
         "write fault on device CON     "},
        {"eight letters", device_error, 12, eight_letters, " error ", "general failure on device PRINTER1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_video();
        reset_keyboard();
        fill_screen();
        critical_error_handler(c.word, c.code, c.header);
        EXPECT_EQ(written_row(0), c.row0);
        EXPECT_EQ(written_row(1), c.row1);
        EXPECT_EQ(written_row(2), "R)etry I)gnore F)ail ?F");
    }
}

TEST_F(DosEventsTest, AnswerKeysAreEchoedAndOthersRepeatTheQuestion)
{
    const std::string q = "R)etry I)gnore F)ail ?";
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int dos_major;
        int action;
        std::vector<std::string> question_rows;   // rows 2, 3, ... as written
    };
    // Action 0 is ignore, 1 retry and 3 fail. Under DOS 2 an F, typed or assumed at the end of
    // input, comes back as 0 and not as 3.
    const Case cases[] = {
        {"r", {'r'}, 6, 1, {q + "r"}},
        {"R", {'R'}, 6, 1, {q + "R"}},
        {"i", {'i'}, 6, 0, {q + "i"}},
        {"I", {'I'}, 6, 0, {q + "I"}},
        {"f under DOS 3", {'f'}, 3, 3, {q + "f"}},
        {"F under DOS 6", {'F'}, 6, 3, {q + "F"}},
        {"f under DOS 2 ignores", {'f'}, 2, 0, {q + "f"}},
        {"end of input under DOS 2 ignores", {}, 2, 0, {q + "F"}},
        {"other letter, digit, then r", {'x', '7', 'r'}, 6, 1, {q + "x", q + "7", q + "r"}},
        // Enter's CR returns to column 0, and the question's own CR LF goes on below.
        {"Enter then i", {13, 'i'}, 6, 0, {q, q + "i"}},
        // Insert is 0,82 and PgUp 0,73: their scan codes 'R' and 'I' answer nothing.
        {"Insert then f", {0, 82, 'f'}, 6, 3, {q + std::string(1, '\0'), q + "f"}},
        {"PgUp then r", {0, 73, 'r'}, 6, 1, {q + std::string(1, '\0'), q + "r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_video();
        reset_keyboard();
        machine.dos_major = c.dos_major;
        fill_screen();
        // The handler flushes the keyboard before it asks, so keys queued here directly would be
        // lost; they have to arrive while it waits.
        type_during_wait(c.keys);
        EXPECT_EQ(critical_error_handler(0x0100, 0, nullptr), c.action);
        EXPECT_EQ(written_row(1), "write protect error writing drive A:");
        for (size_t i = 0; i < c.question_rows.size(); ++i)
            EXPECT_EQ(written_row(int(2 + i)), c.question_rows[i]) << "question " << i;
        // This row still holds filler, so the accepted key ended the loop. The bell rings once per
        // question: 'x', '7', 'r' makes three.
        EXPECT_EQ(written_row(int(2 + c.question_rows.size())), "");
        EXPECT_EQ(video.bell_count, c.question_rows.size());
    }
}

TEST_F(DosEventsTest, KeysTypedBeforeTheErrorAreFlushed)
{
    // Without the flush the queued 'r' would answer retry.
    keyboard_push_text("r");
    // An extended key is two bytes, 0 and a scan code, and the flush must take both.
    uint8_t extended[] = {0, 72};
    keyboard_push(extended, 2);
    EXPECT_EQ(critical_error_handler(0x0000, 2, nullptr), 3);
    EXPECT_EQ(keyboard_queued(), 0u);
    EXPECT_EQ(screen_row(2).substr(0, 23), "R)etry I)gnore F)ail ?F");
}

TEST_F(DosEventsTest, DialogueLeavesTheHerculesPageForTheTextScreen)
{
    machine.adapter = AdapterKind::hercules;
    reset_video();
    settings.adapter_selector = 1;
    hercules_graphics_on();
    // If the graphics page were not on here, the later check for 0 would prove nothing.
    ASSERT_EQ(hercules_active, 1);
    type_during_wait("i");
    EXPECT_EQ(critical_error_handler(0x0102, 0, nullptr), 0);
    EXPECT_EQ(hercules_active, 0);
    // The dialogue went through the BIOS, whose screen the card shows again.
    bool message = false, question = false;
    for (int row = 0; row < video.rows; ++row) {
        std::string s = screen_row(row);
        message = message || s.rfind("write protect error writing drive C:", 0) == 0;
        question = question || s.rfind("R)etry I)gnore F)ail ?i", 0) == 0;
    }
    EXPECT_TRUE(message);
    EXPECT_TRUE(question);
}

TEST_F(DosEventsTest, BreakDuringAKeyWaitIsReportedAndTheWaitGoesOn)
{
    dos_set_break_vector(break_handler);
    fill_screen();
    // The break is raised before the key is queued, so one wait meets both: it must print the
    // report, then go on and take the 'x'.
    dos_raise_break();
    keyboard_push_text("x");
    wait_for_key();
    EXPECT_EQ(keyboard_queued(), 0u);   // the key ended the wait after the report
    EXPECT_EQ(written_row(0), "Ctrl-C press error");
    EXPECT_EQ(video.cursor_row, 1);
    EXPECT_EQ(video.cursor_column, 0);
    EXPECT_EQ(video.bell_count, 1u);
    // Delivered once: a second wait reports nothing.
    keyboard_push_text("y");
    wait_for_key();
    EXPECT_EQ(video.bell_count, 1u);
}

TEST_F(DosEventsTest, BreakKeepsTheHerculesPageOn)
{
    settings.adapter_selector = 1;
    hercules_graphics_on();
    dos_set_break_vector(break_handler);
    dos_raise_break();
    dos_stdout_text("after");
    // Unlike the critical-error dialogue, the break report leaves the graphics page on; the bell
    // shows that the handler did run.
    EXPECT_EQ(hercules_active, 1);
    EXPECT_EQ(video.bell_count, 1u);
    EXPECT_EQ(stdout_text, "after");   // the service went on
}

TEST_F(DosEventsTest, SigintBecomesTheBreakKey)
{
    struct sigaction previous;
    sigaction(SIGINT, nullptr, &previous);
    break_key_attach();
    dos_set_break_vector(break_handler);
    // Without the handler installed this raise would end the test binary.
    raise(SIGINT);
    EXPECT_EQ(video.bell_count, 0u);   // nothing runs inside the signal itself
    // Opening a missing file gives -1 with or without a break. The call stands for the next DOS
    // service, where the waiting break is delivered.
    EXPECT_EQ(dos_open_read(scratch_file("absent").c_str()), -1);
    EXPECT_EQ(screen_row(0).substr(0, 18), "Ctrl-C press error");
    EXPECT_EQ(video.bell_count, 1u);
    // Puts the former action back for the tests that follow. The checks above are EXPECTs, which
    // do not return early, so this line is reached even when one fails.
    sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
