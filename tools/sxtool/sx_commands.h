// The four sxtool commands. Each takes the words after the command name and returns an
// exit status of SxStatus (sx_file.h); messages go to standard error.
#pragma once
#include <string>
#include <vector>

int sx_info_command(const std::vector<std::string>& args);
int sx_csv_command(const std::vector<std::string>& args);
int sx_png_command(const std::vector<std::string>& args);
int sx_merge_command(const std::vector<std::string>& args);

// Writes `bytes` to a new temporary file in the directory of `out` and renames it to
// `out`; when `replace` is false an existing `out` is never replaced, not even by a file
// that appears meanwhile. sx_ok, or sx_cannot_write with the reason on standard error;
// nothing is left behind on failure.
int sx_write_output(const std::string& out, const std::string& bytes, bool replace);
