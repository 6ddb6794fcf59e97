// SPDX-License-Identifier: MIT
#include "showfile/io_steps.h"

namespace velkin {

namespace {
IoStepHook current_hook = nullptr;
IoFaultHook current_fault_hook = nullptr;
}  // namespace

// Replaces whatever hook was set before; null removes it.
void set_io_step_hook(IoStepHook hook)
{
    current_hook = hook;
}

void io_step(std::string_view step)
{
    if (current_hook != nullptr)
        current_hook(step);
}

void set_io_fault_hook(IoFaultHook hook)
{
    current_fault_hook = hook;
}

// Zero lets the caller make its real system call; write_all, for one, throws any other value as a
// StepFailure.
int io_fault(std::string_view point)
{
    return current_fault_hook != nullptr ? current_fault_hook(point) : 0;
}

}  // namespace velkin
