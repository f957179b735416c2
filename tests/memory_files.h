// Files held in memory, as a store for the DOS file services (pc/dos/file_store.h): one
// directory, the current one, of named files that stay until cleared. Many short runs of
// the program in one process (the fuzz harness) then do no file system work at all, while
// the program's file services run exactly as they do on the host's files.
//
// Paths: "name", "./name" and the like name a file of the directory; "." is the directory
// itself; anything that goes elsewhere ("sub/name", "../name", "/name") finds nothing, as
// in a directory with no subdirectories. Rename and unlink work on the directory's names;
// a file that loses its name stays readable through descriptors open on it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/file_store.h"

extern const DosFileStore memory_file_store;

// Makes the file `name` (a plain name, no '/') hold `bytes`, creating it or replacing what
// it held. false when the name is not a plain name of the directory.
bool memory_file_put(std::string_view name, std::string_view bytes);
// What the file `name` holds, or nullptr when there is no such file.
const std::string* memory_file_get(std::string_view name);
// The names of the files, in byte order.
std::vector<std::string> memory_file_names();

// Descriptors open now.
int memory_open_descriptors();
// Writes (a truncating open counts) that reached a file while a descriptor was open for
// reading it only: how often, and the file of the first one ("" when none).
struct ReadersWrittenUnder {
    int count;
    std::string first_name;
};
ReadersWrittenUnder memory_writes_under_readers();

// Removes every file, closes every descriptor and clears the counts.
void memory_files_clear();
