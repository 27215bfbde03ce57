#pragma once
// What the benchmark process has used so far, for counters beside a timed
// call: minor page faults, system and CPU time, and the peak of resident
// memory since it was last reset.
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace capsdb::bench {

inline rusage Usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

inline long MinorFaults() { return Usage().ru_minflt; }

inline double SystemMs() {
    const rusage usage = Usage();
    return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

inline double CpuSeconds() {
    const rusage usage = Usage();
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// A field of /proc/self/status in MB ("VmHWM", "VmRSS"); 0 when unknown.
inline double StatusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

// Sets the peak of resident memory to what is resident now.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak of resident memory since ResetPeak, beyond what was resident
// then (`residentBefore`, StatusMB("VmRSS")), in MB.
inline double PeakBeyondMB(double residentBefore) { return StatusMB("VmHWM") - residentBefore; }

}  // namespace capsdb::bench
