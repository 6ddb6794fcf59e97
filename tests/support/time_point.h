// SPDX-License-Identifier: MIT
// The save path keeps its times as std::chrono; tests write their fixed times as QDateTime.
#pragma once

#include <QDateTime>

#include <chrono>

namespace velkin::testing {

inline std::chrono::system_clock::time_point time_point_of(const QDateTime& time)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

}  // namespace velkin::testing
