// SPDX-License-Identifier: MIT
// Where a program finds its data files and its settings file.
#pragma once

#include <filesystem>

namespace velkin {

// The folder holding the running program when it holds the data files (build tree, portable
// folder); otherwise the installed package's data folder. Needs a QCoreApplication.
std::filesystem::path resource_directory();

// Where "config.cfg" lives: beside the program when the data files are there and the folder can be
// written (portable use, the build tree); once installed, the per-user configuration folder shared
// by the three tools. Needs a QCoreApplication.
std::filesystem::path settings_directory();

}  // namespace velkin
