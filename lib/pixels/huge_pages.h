// SPDX-License-Identifier: MIT
// Advice to back a large block that nothing has touched yet with huge pages:
// a 12 MB pixel buffer then costs a handful of page faults instead of about
// 3,000. Only advice: the contents never depend on it, and it does nothing
// where the system has no such call.
#pragma once

#include <cstddef>

namespace tintsort {

void AdviseHugePages(void* block, std::size_t bytes);

}  // namespace tintsort
