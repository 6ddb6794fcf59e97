// SPDX-License-Identifier: MIT
#include "io_steps.h"

namespace velkin {

namespace {
// Plain, unsynchronised global: null means no hook, and installing another replaces the one
// before.
IoStepHook current_hook = nullptr;
}

void set_io_step_hook(IoStepHook hook)
{
    current_hook = hook;
}

void io_step(std::string_view step)
{
    if (current_hook != nullptr)
        current_hook(step);
}

}  // namespace velkin
