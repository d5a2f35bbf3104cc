// Wake-ups of this process's threads by the name the system shows (its first 15 characters): the
// voluntary context switches the kernel counts for each, from /proc.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <dirent.h>

namespace Dadad::Test {

// The voluntary context switches of every thread of this process named name (cut as the system cuts
// it), summed; -1 when none is named so.
inline int64_t threadWakeUps(const std::string& name)
{
    const std::string shown = name.substr(0, 15);
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int64_t sum = -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::ifstream(dir + "/comm") >> comm;
        if (comm != shown)
            continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            const std::string key = "voluntary_ctxt_switches:";
            if (line.compare(0, key.size(), key) == 0)
                sum = (sum < 0 ? 0 : sum) + std::stoll(line.substr(key.size()));
        }
    }
    ::closedir(tasks);
    return sum;
}

}  // namespace Dadad::Test
