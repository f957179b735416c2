// orbirx import: the entry from orbirx's main, and the run itself.
#pragma once
#include <string>
#include <vector>

#include "import_command_line.h"

// The words after "import" on orbirx's command line; the exit status.
int import_main(const std::vector<std::string>& words);
// An import with parsed options; the exit status.
int import_run(const ImportOptions& options);
