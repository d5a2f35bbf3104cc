// Collects the lines written to the library's log category "dadad" while an object of CLogCapture lives.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Log/KxLog.h"

namespace Dadad::Test {

struct SLogLine
{
    int priority;
    std::string text;  // the message as formatted, without layout or newline
};

// Owns:      one appender on log4cpp's category "dadad" (the category holds it; the records are shared).
// Calls in:  lines arrive on whichever thread logs; the queries may run meanwhile.
// Starts from the default configuration, drops its standard-error appender (nothing reaches standard
// error meanwhile) and sets the category to `priority`, so every line at or below it is recorded.
// The destructor restores the default. One at a time; a configuration loaded meanwhile (the camera
// system loads one when it starts) detaches it, so make the system before the capture.
class CLogCapture
{
public:
    explicit CLogCapture(int priority = KXlog4cpp::PRIORITY_TRACE);
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
    ~CLogCapture();

    std::vector<SLogLine> lines() const;
    // How many lines contain the text; with a priority, only lines of that priority.
    size_t count(const std::string& text) const;
    size_t count(int priority, const std::string& text) const;
    // Every line, one per row as "priority text", for failure messages.
    std::string dump() const;
    void clear();

    struct SRecords;

private:
    std::shared_ptr<SRecords> m_records;
};

}  // namespace Dadad::Test
