// Reading a camera's upgrade log in tests: the text and how often a line shows in it.
#pragma once

#include <cstddef>
#include <cstdlib>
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

// How many entries of the kind the task logged: those the log kept, whose message starts with kind,
// and those it counted as left out ("(N entries "kind" left out)").
inline size_t entriesOf(const std::string& text, const std::string& kind)
{
    constexpr size_t kMessageColumn = 30;
    const std::string leftOut = "\"" + kind + "\" left out)";
    size_t count = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end;
        const std::string message =
            end - start > kMessageColumn ? text.substr(start + kMessageColumn, end - start - kMessageColumn) : "";
        if (message.compare(0, kind.size(), kind) == 0)
            ++count;
        else if (message.size() > 1 && message[0] == '(' && message.find(leftOut) != std::string::npos)
            count += std::strtoull(message.c_str() + 1, nullptr, 10);
        start = end + 2;
    }
    return count;
}

}  // namespace Dadad::Test
