#pragma once
// A write past the file size limit (`ulimit -f`, RLIMIT_FSIZE) makes the
// kernel send SIGXFSZ, which ends the process by default: no message, and a
// temporary output file left behind. Ignored, the write fails with EFBIG
// instead, which the run reports naming the file, and cleans up after.

namespace keelo::platform {

// Called once at start-up. Child processes get the default action back
// (io/child_process.cpp).
void ignoreFileSizeLimitSignal() noexcept;

}  // namespace keelo::platform
