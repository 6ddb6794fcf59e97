// SPDX-License-Identifier: MIT
// Counts the pieces of show files read whole (the "load_reading" step) while it lives: a test
// tells by it whether a read went on after it was cancelled.
#pragma once

#include "showfile/io_steps.h"

#include <atomic>
#include <string_view>

namespace velkin::testing {

class ReadPieces {
public:
    ReadPieces()
    {
        count() = 0;
        set_io_step_hook(&on_step);
    }
    ~ReadPieces() { set_io_step_hook(nullptr); }
    ReadPieces(const ReadPieces&) = delete;
    ReadPieces& operator=(const ReadPieces&) = delete;

    int read() const { return count().load(); }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> pieces{0};
        return pieces;
    }
    // On the worker thread that reads.
    static void on_step(std::string_view step)
    {
        if (step == "load_reading")
            ++count();
    }
};

}  // namespace velkin::testing
