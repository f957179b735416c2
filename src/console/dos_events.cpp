// The break and critical-error handlers. They stand in for DOS's own reactions, which
// would end the tool: the break key is reported and passed over, and a critical error
// offers retry, ignore and fail, but never abort.
#include "console/dos_events.h"

#include "display/hercules.h"
#include "display/text_output.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/keyboard.h"
#include "pc/video/video.h"

namespace {

const char* const error_texts[16] = {
    "\r\nwrite protect",
    "\r\nunknown unit",
    "\r\ndrive not ready",
    "\r\nunknown command",
    "\r\ndata error (bad CRC)",
    "\r\nbad request structure length",
    "\r\nseek error",
    "\r\nunknown media type",
    "\r\nsector not found",
    "\r\nprinter out of paper",
    "\r\nwrite fault",
    "\r\nread fault",
    "\r\ngeneral failure",
    "\r\nunknown (13)",
    "\r\nunknown (14)",
    "\r\ninvalid disk change",
};

constexpr uint8_t teletype_color = 15;
constexpr int device_name_offset = 10;
constexpr int device_name_chars = 8;

void show_device_error(uint16_t error_code, const uint8_t* device_header)
{
    teletype_print(" error ");
    teletype_print(critical_error_text(error_code));
    teletype_print(" on device ");
    if (!device_header) return;
    // A name shorter than the field ends at a zero byte; a full one has no terminator.
    for (int i = 0; i < device_name_chars; ++i) {
        uint8_t c = device_header[device_name_offset + i];
        if (c == 0) break;
        bios_teletype(c, teletype_color);
    }
}

void show_disk_error(uint16_t error_word, uint16_t error_code)
{
    teletype_print(critical_error_text(error_code));
    teletype_print(" error ");
    teletype_print((error_word & 0x0100) ? "writing" : "reading");
    teletype_print(" drive ");
    bios_teletype(uint8_t('A' + (error_word & 0xFF)), teletype_color);
    bios_teletype(':', teletype_color);
}

// One keystroke, echoed. The keyboard BIOS here hands an extended key over as 0 and then
// its scan code; the scan code belongs to the same keystroke and must not be taken as an
// answer (PgUp's scan code is 'I', Insert's is 'R').
uint8_t read_answer_key()
{
    uint8_t key = bios_read_key();
    bios_teletype(key, teletype_color);
    if (key == 0) bios_read_key();
    return key;
}

}  // namespace

const char* critical_error_text(uint16_t error_code)
{
    return error_texts[error_code & 0x0F];
}

void break_handler()
{
    teletype_print("Ctrl-C press error\a\r\n");
}

int critical_error_handler(uint16_t error_word, uint16_t error_code, const uint8_t* device_header)
{
    // The dialogue must be readable: the BIOS teletype does not show on the Hercules page.
    if (hercules_active) hercules_text_on();
    // Keys typed before the error must not answer the question.
    while (bios_key_available()) bios_read_key();
    if (error_word & 0x8000) show_device_error(error_code, device_header);
    else show_disk_error(error_word, error_code);
    for (;;) {
        teletype_print("\a\r\nR)etry I)gnore F)ail ?");
        switch (read_answer_key() | 0x20) {
        case 'r': return 1;
        case 'i': return 0;
        case 'f': return dos_major_version() >= 3 ? 3 : 0;  // DOS 2 knows no fail
        default: break;
        }
    }
}
