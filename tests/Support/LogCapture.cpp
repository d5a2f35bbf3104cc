/*
 * Collects what the "dadad" log4cpp category logs so that tests can search it. Constructing a
 * capture swaps the category's appenders for one that stores each event it is handed as a priority
 * and message; destroying it takes that appender out and loads the default again. Appender and
 * capture share the record store through a shared_ptr, and its mutex lets other threads log while
 * a test reads.
 */
#include "Support/LogCapture.h"

#include <mutex>
#include <utility>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

namespace Dadad::Test {

using Guard = std::lock_guard<std::mutex>;

struct CLogCapture::SRecords
{
    mutable std::mutex mutex;
    std::vector<SLogLine> lines;  // guarded by mutex
};

namespace {

const char* const kAppenderName = "dadad-test-capture";

// Owned by the category, which may delete it when a configuration is loaded; the records outlive it.
class CCaptureAppender final : public log4cpp::AppenderSkeleton
{
public:
    explicit CCaptureAppender(std::shared_ptr<CLogCapture::SRecords> records)
        : AppenderSkeleton(kAppenderName)
        , m_records(std::move(records))
    {}

    bool reopen() override { return true; }
    void close() override {}
    bool requiresLayout() const override { return false; }
    // log4cpp hands the layout over to the appender; none is used here, so it is deleted at once
    // rather than leaked.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        Guard guard(m_records->mutex);
        m_records->lines.push_back(SLogLine{event.priority, event.message});
    }

private:
    const std::shared_ptr<CLogCapture::SRecords> m_records;
};

log4cpp::Category& libraryCategory()
{
    KXlog4cpp::CKxLog::Logger_dadad();  // makes the category and its default first
    return log4cpp::Category::getInstance("dadad");
}

}  // namespace

CLogCapture::CLogCapture(int priority)
    : m_records(std::make_shared<SRecords>())
{
    KXlog4cpp::CKxLog::LoadDefault();
    log4cpp::Category& category = libraryCategory();
    category.removeAllAppenders();  // the default's appender is the category's own: deleted here
    // Added last, since removeAllAppenders would take it out too; the category owns it from here.
    category.addAppender(new CCaptureAppender(m_records));
    // In log4cpp a larger number is less severe: at 400 (WARN) an INFO event (600) never reaches
    // _append.
    category.setPriority(priority);
}

CLogCapture::~CLogCapture()
{
    log4cpp::Category& category = libraryCategory();
    // a configuration loaded meanwhile may have deleted it: look among the category's own
    for (log4cpp::Appender* appender : category.getAllAppenders()) {
        if (appender->getName() == kAppenderName)
            category.removeAppender(appender);
    }
    KXlog4cpp::CKxLog::LoadDefault();
}

std::vector<SLogLine> CLogCapture::lines() const
{
    Guard guard(m_records->mutex);
    return m_records->lines;
}

size_t CLogCapture::count(const std::string& text) const
{
    size_t n = 0;
    // Searches a copy, so the mutex isn't held meanwhile. A line counts once however often it
    // contains the text; an empty text matches every line.
    for (const SLogLine& line : lines())
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

size_t CLogCapture::count(int priority, const std::string& text) const
{
    size_t n = 0;
    // The priority must be equal: 400 leaves out errors (300).
    for (const SLogLine& line : lines())
        n += line.priority == priority && line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::string CLogCapture::dump() const
{
    std::string all;
    for (const SLogLine& line : lines())
        all += std::to_string(line.priority) + " " + line.text + "\n";
    return all;
}

void CLogCapture::clear()
{
    Guard guard(m_records->mutex);
    m_records->lines.clear();
}

}  // namespace Dadad::Test
