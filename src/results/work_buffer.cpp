/*
 * Gives the shared results buffer its single definition.
 */
#include "results/work_buffer.h"

// Static storage: all zero bytes before main runs.
uint8_t work_buffer[work_buffer_size];
