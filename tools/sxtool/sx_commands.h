// The four sxtool commands. Each takes the words after the command name and returns an
// exit status of SxStatus (sx_file.h); messages go to standard error.
#pragma once
#include <string>
#include <vector>

int sx_info_command(const std::vector<std::string>& args);
int sx_csv_command(const std::vector<std::string>& args);
int sx_png_command(const std::vector<std::string>& args);
int sx_merge_command(const std::vector<std::string>& args);
int sx_archive_command(const std::vector<std::string>& args);

struct SxFile;
// The picture `sxtool png` draws of `file`, as PNG bytes; false when libpng failed.
bool sx_draw_png(const SxFile& file, std::string& bytes);
// `inputs` merged as `sxtool merge` merges them (a chunk from the first that holds it);
// sx_ok, or the status of the first failure with its message said.
int sx_merge_files(const std::vector<std::string>& inputs, SxFile& merged);

