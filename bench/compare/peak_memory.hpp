#pragma once
// The peak resident set size of this process during one step, in KiB: the kernel's high-water mark is reset
// before the step (writing 5 to /proc/self/clear_refs) and read after it (VmHWM in /proc/self/status). Where it
// cannot be reset, a step's figure is the peak so far and per_step() turns false. The reset also resets
// getrusage's maximum, so the peak of the whole run is kept here.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qm::bench {

class PeakMemory {
public:
    void start_step() {
        high_water_mark_kib();
        if (!per_step_) return;
        std::ofstream clear_refs("/proc/self/clear_refs");
        clear_refs << "5" << std::flush;
        per_step_ = clear_refs.good();
    }
    long step_peak_kib() { return high_water_mark_kib(); }
    long run_peak_kib() {
        high_water_mark_kib();
        return run_peak_kib_;
    }
    bool per_step() const { return per_step_; }

private:
    long high_water_mark_kib() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                const long kib = std::stol(line.substr(6));
                run_peak_kib_ = std::max(run_peak_kib_, kib);
                return kib;
            }
        }
        throw std::runtime_error("no VmHWM line in /proc/self/status");
    }

    bool per_step_ = true;
    long run_peak_kib_ = 0;
};

}  // namespace qm::bench
