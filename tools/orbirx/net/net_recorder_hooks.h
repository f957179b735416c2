// What the recorder's loop asks of the station's identity and of the submission of its
// frames: the name its passes carry, the figures of the live page, the words of the pass
// summary, and the end of the poster. Kept here so the loop calls one line for each.
#pragma once
#include <string>
#include <vector>

#include "net_submit.h"
#include "rx_command_line.h"
#include "rx_live.h"
#include "rx_summary.h"

// The station's name and the submission's counts on the live page.
void station_figures(const RxOptions& options, Submitter& submitter, RxLiveFigures& live);
// A pass the station recorded: its frames are the station's (--station), one copy each.
void station_summary(const RxOptions& options, PassSummary& summary);
// "; 33 frames submitted, 0 waiting" (or the JSON fields) added to a summary line.
void submit_summary(Submitter& submitter, bool json, std::string& line);
// The poster's lines for the operator.
std::vector<std::string> submit_notes(Submitter& submitter);
// Stops the poster and says what was submitted and what waits.
void submit_finish(Submitter& submitter);
