// The sxtool commands. Each takes what the command line asked for and returns an
// exit status of SxStatus (archive/sx_file.h); messages go to standard error.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The command line, read once for every command (sxtool_main.cpp): the command word,
// its options and the other words in the order given.
struct SxRequest {
    std::string command;             // info, csv, png, fits, merge or archive
    bool mark_missing = false;       // csv --missing=mark: rows for the missing channels
    bool force = false;              // merge --force: an existing output may be replaced
    bool prefer_last = false;        // merge --prefer=last: a chunk held twice comes from the last file
    bool any_observation = false;    // merge --any-observation: inputs of different observations too
    int spectrum = -1;               // archive --spectrum=N: the page of spectrum N (-1: the archive)
    std::string links;               // archive --links=PREFIX: the pages are served under PREFIX
    std::string pass;                // archive --pass=NAME: the page of the pass NAME
    size_t page = 1;                 // archive --page=K: page K of the table of passes
    std::vector<std::string> files;  // the words that are no options: the files to read, then write
};

int sx_info_command(const SxRequest& request);
int sx_csv_command(const SxRequest& request);
int sx_png_command(const SxRequest& request);
int sx_fits_command(const SxRequest& request);
int sx_merge_command(const SxRequest& request);
int sx_archive_command(const SxRequest& request);
