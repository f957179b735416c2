// The names of the environment variables orbiplot reads, each defined here once: the
// recorder sets some of them for the runs it starts, the tests and users' scripts the
// others, and orbiplot's own parts look them up by these names.
#pragma once

inline constexpr char machine_variable[] = "ORBIPLOT_MACHINE";      // the emulated PC's settings
inline constexpr char fault_variable[] = "ORBIPLOT_FAULT";          // injected disk faults
inline constexpr char terminal_variable[] = "ORBIPLOT_TERMINAL";    // the terminal view: "off", or "ascii" glyphs
inline constexpr char snapshot_variable[] = "ORBIPLOT_PNG";         // the folder of the PNG snapshots
inline constexpr char recording_variable[] = "ORBIPLOT_RECORDING";  // a growing capture (recording_handover.h)
inline constexpr char screen_variable[] = "ORBIPLOT_SCREEN";        // a screen channel (screen_handover.h)
