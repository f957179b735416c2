// orbiplot's exit status after a run that could not write or read a result (a spectrum
// file, a log record, a side-file frame, a capture given up after a read error), which the
// recorder and scripts read as "not every result is there". 0 stays "every result
// written"; no other status of the program is given after its capture files were
// processed. The bookkeeping of the lost results is orbiplot's own (common/lost_results.h).
#pragma once

inline constexpr int lost_result_status = 3;
