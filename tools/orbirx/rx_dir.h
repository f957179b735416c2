// DIR, the folder the pass files go into, for the recorder and the importer alike.
#pragma once
#include <string>

// DIR opened (O_DIRECTORY), made first with the folders above it when it does not exist,
// as mkdir -p makes them (permissions 0777 less the umask). The descriptor, or -1 with
// errno set when it cannot be opened or made; `made` says whether it had to be made.
int open_or_make_dir(const std::string& dir, bool& made);
