// The four sxtool commands. Each takes the words after the command name and returns an
// exit status of SxStatus (sx_file.h); messages go to standard error.
#pragma once
#include <string>
#include <vector>

int sx_info_command(const std::vector<std::string>& args);
int sx_csv_command(const std::vector<std::string>& args);
int sx_png_command(const std::vector<std::string>& args);
int sx_merge_command(const std::vector<std::string>& args);

