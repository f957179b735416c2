// A capture still being written: the host says which file grows and how to wait for
// more of it; the file services ask whether the growth goes on and wait through it at the
// file's current end.
#pragma once

// --- A capture that is still being written ---
// The host may say that one file is still growing (a recorder is writing it) and how to
// wait for more of it. While it grows, a file opened for reading that is that file (same
// device and inode) waits at its current end instead of ending there.
struct GrowthSource {
    // Sleeps until the file may have grown or its growth has ended, or a key is waiting,
    // or a signal came. 1 when there is news (bytes appended, or the end), 0 otherwise.
    int (*wait)(void* user) = nullptr;
    // 1 while the file may still grow.
    int (*growing)(void* user) = nullptr;
    // The services are done with the source (reset, or another source set).
    void (*release)(void* user) = nullptr;
    void* user = nullptr;
};
// The file `path` grows, as `source` tells; nullptr (or a source without a wait) ends an
// earlier one. 1 taken, 0 not.
int dos_set_growing_file(const char* path, GrowthSource source);

// --- The file services' side ---
// True while a file grows (a source is set and says so).
bool growth_goes_on();
// The growing file as the host named it ("" when none).
const char* growing_path();
// At the current end of the growing file: sleeps through the host's source until the file
// grew or its growth ended, or a key is waiting. A break pressed meanwhile goes to its
// handler, and the wait goes on. 1 read the file again, 0 a key is waiting.
int wait_for_growth();
// Releases the source (reset, or another source set).
void end_growth();
