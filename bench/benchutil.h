// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: summaries of repeated measurements, memory figures, and the
// table row that bench/run.sh gathers.
#pragma once

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Summary
{
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Summary summarize(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// The p-th percentile (0 to 100) of the values.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(p / 100.0 * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM); pid 0 is this process.
inline long statusKiB(const char* field, long pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline std::string text(const Summary& s, const char* format = "%.0f")
{
    char buffer[160];
    const std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(buffer, sizeof buffer, f.c_str(), s.min, s.median, s.max);
    return buffer;
}

// One row of the suite's table: figure, subject and baseline as min / median / max, and the
// ratio of the medians. bench/run.sh collects these lines.
inline void row(const char* figure, const Summary& subject, const char* baselineName,
                const Summary& baseline, const char* format = "%.0f")
{
    const double ratio = baseline.median != 0 ? subject.median / baseline.median : 0;
    std::printf("ROW|%s|%s|%s: %s|%.2f\n", figure, text(subject, format).c_str(), baselineName,
                text(baseline, format).c_str(), ratio);
    std::fflush(stdout);
}

} // namespace bench
