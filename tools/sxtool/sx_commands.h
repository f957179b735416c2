// The four sxtool commands. Each takes what the command line asked for and returns an
// exit status of SxStatus (sx_file.h); messages go to standard error.
#pragma once
#include <string>
#include <vector>

// The command line, read once for every command (sxtool_main.cpp): the command word,
// its options and the other words in the order given.
struct SxRequest {
    std::string command;             // info, csv, png or merge
    bool mark_missing = false;       // csv --missing=mark: rows for the missing channels
    bool force = false;              // merge --force: an existing output may be replaced
    bool prefer_last = false;        // merge --prefer=last: a chunk held twice comes from the last file
    std::vector<std::string> files;  // the words that are no options: the files to read, then write
};

int sx_info_command(const SxRequest& request);
int sx_csv_command(const SxRequest& request);
int sx_png_command(const SxRequest& request);
int sx_merge_command(const SxRequest& request);
