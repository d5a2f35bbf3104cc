// Reading a camera's upgrade log in tests: the text and how often a line shows in it.
#pragma once

#include <cstddef>
#include <string>

#include <GenICam/InternalUpgradeManager.h>
#include <Infra/String.h>

namespace Dadad::Test {

// The camera's upgrade log; empty without a task.
inline std::string upgradeLog(Vorna::GenICam::CInternalUpgradeManager& manager,
                              const Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera>& camera)
{
    Vorna::Infra::CString log;
    manager.getUpgradeLog(camera, log);
    return log.c_str();
}

inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace Dadad::Test
