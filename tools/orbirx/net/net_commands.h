// The network's commands of orbirx (fetch, submit) and what main asks of the station
// settings, one call each.
#pragma once
#include <string>
#include <vector>

#include "net_fetch.h"
#include "rx_command_line.h"

// Posts in a row that may fail before orbirx submit ends with frames still waiting.
inline constexpr int fetch_like_attempts = 5;

int submit_main(const std::vector<std::string>& words);
// The settings' variables for what the command line left out; --submit checked for
// what it needs. False with `error`.
bool complete_station_options(RxOptions& options, std::string& error);
