// The handlers of the break key (interrupt 23h) and of DOS critical errors (interrupt 24h).
// The run driver installs both once; the platform runs them inside its console and file
// services. Neither makes a DOS call: output goes through the video BIOS teletype and
// input through the keyboard BIOS, so they can run in the middle of any DOS call.
#pragma once
#include <cstdint>

// Reports the break key on the screen; the interrupted call then goes on.
void break_handler();
// error_word: AH (bit 7 device error, bit 0 write) and AL (drive); error_code: low four
// bits index the error texts; device_header: name at offset 10. 0 ignore, 1 retry, 3 fail.
int critical_error_handler(uint16_t error_word, uint16_t error_code, const uint8_t* device_header);

// The error text of a critical-error code (only its low four bits count); begins with CR LF.
const char* critical_error_text(uint16_t error_code);
