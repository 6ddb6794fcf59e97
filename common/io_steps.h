// SPDX-License-Identifier: MIT
// Named points inside the long file operations (backup copy, save). Tests install a hook to stop
// a child process at an exact point; without a hook a step costs one branch.
#pragma once

#include <string_view>

namespace velkin {

using IoStepHook = void (*)(std::string_view step);

void set_io_step_hook(IoStepHook hook);
void io_step(std::string_view step);

}  // namespace velkin
