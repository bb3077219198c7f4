#pragma once
// A process started with standard input, output or error closed (`2>&-`)
// would open its first files on those numbers: the log file would then take
// the console's lines. The closed ones are opened on /dev/null first.

#include "platform/file.hpp"

namespace keelo::platform {

// Called first at start-up; fails only when /dev/null cannot be opened.
SystemResult<void> openStandardDescriptors() noexcept;

}  // namespace keelo::platform
