// The recorder's fuzz harness, shared by the libFuzzer target (fuzz/recorder_fuzz.cpp) and
// the regression test that replays every input that once failed, so a case fails in the
// suite exactly as it failed under the fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>

// The recorder's input path over hostile operations: a fake source against the real pass
// splitter, file writer and reconnect delays, with a clock of its own, in a scratch DIR
// under /dev/shm (flushes there cost nothing). The first byte chooses the gap (1 to
// 4.5 s); then op codes, one byte each:
//   0 L bytes...   L bytes arrive (a chunk), the clock moving 1 ms
//   1 H L          silence of (H * 256 + L) * 10 ms, checked by a tick
//   2              the connection drops: the next bytes wait for the reconnect delay
//   3              a tick at the present time
//   4              standard input ends: the pass ends and nothing more is taken
//   5 S            the UTC clock jumps back S seconds (passes in one second get -2, -3 ...)
//   6              DIR fills up: no file grows past the newest pass file's present size
//   7              DIR has room again
//   8              the newest pass file is deleted while it is written
//   9              DIR is moved away (the finished pass files are kept aside first)
//   other          a chunk of that many bytes from what follows
// Checks: the pass files, in the order they began, hold every byte given, in order (a
// pass may begin with the FEND that closed the one before, once); a pass's summary gives
// its file's size, and says its last frame is cut exactly when the file does not end in
// FEND; a wake-up is waiting after every append that went into a file; nothing but pass
// files is ever made in DIR and nothing at all beside it. nullptr when all held; otherwise
// what went wrong. The process ignores SIGPIPE and SIGXFSZ from the first call on; its
// file size limit is as it was when the call returns.
const char* fuzz_recorder_run(const uint8_t* data, size_t size);
