// Collects the lines of the foundation's print log while an object of CPrintCapture lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <Infra/Function.h>
#include <Infra/PrintLog.h>

namespace Dadad::Test {

// Installs itself as the print log's printer (nothing reaches standard output meanwhile) and sets the
// print level; restores level 3 and the standard-output printer when it goes. One at a time.
class CPrintCapture
{
public:
    explicit CPrintCapture(int level = Vorna::Infra::logLevelDebug)
    {
        Vorna::Infra::setPrintLogLevel(level);
        Vorna::Infra::setLogPrinter(Vorna::Infra::TFunction1<void, const char*>(&CPrintCapture::print, this));
    }
    CPrintCapture(const CPrintCapture&) = delete;
    CPrintCapture& operator=(const CPrintCapture&) = delete;
    ~CPrintCapture()
    {
        Vorna::Infra::setLogPrinter(Vorna::Infra::TFunction1<void, const char*>());
        Vorna::Infra::setPrintLogLevel(Vorna::Infra::logLevelWarn);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    // How many lines contain the text.
    size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        size_t n = 0;
        for (const std::string& line : m_lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }

private:
    void print(const char* line)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.emplace_back(line);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;  // guarded by m_mutex
};

}  // namespace Dadad::Test
