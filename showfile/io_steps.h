// SPDX-License-Identifier: MIT
// Named points inside the long file operations (backup copy, save). Tests install a hook to stop
// a child process at an exact point, or a fault hook to make the system call at a point fail as
// a full disk or a file system without a feature would; without hooks a step costs one branch.
//
// The points: "backup_temp_created", "backup_copying" (each piece), "backup_synced",
// "backup_done", "save_writing" (each piece), "save_before_commit" (the new file is whole and
// flushed, before the final check and its naming), "snapshot_hash_read" (a file about to be
// hashed). Fault points: "backup_copying", "save_writing" (each write), "save_reserving" (the
// reservation of an in-place write), "unnamed_file" (creating a file without a name).
#pragma once

#include <string_view>

namespace velkin {

using IoStepHook = void (*)(std::string_view step);

void set_io_step_hook(IoStepHook hook);
void io_step(std::string_view step);

// Returns the errno the system call at this point should fail with, or 0 to make the call.
using IoFaultHook = int (*)(std::string_view point);

void set_io_fault_hook(IoFaultHook hook);
int io_fault(std::string_view point);

}  // namespace velkin
