#pragma once
// The licence text that `keelo license` prints: the LICENSE file of the
// source tree, embedded at build time.

#include "embedded_license.hpp"

namespace keelo {

inline constexpr std::string_view kLicenseText = embedded::LICENSE;

}  // namespace keelo
