// The handlers of the break key (interrupt 23h) and of DOS critical errors (interrupt 24h).
#pragma once
#include <cstdint>

void break_handler();
// error_word: AH (bit 7 device error, bit 0 write) and AL (drive); error_code: low four
// bits index the error texts; device_header: name at offset 10. 0 ignore, 1 retry, 3 fail.
int critical_error_handler(uint16_t error_word, uint16_t error_code, const uint8_t* device_header);
