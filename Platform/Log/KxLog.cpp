#include "KxLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>

namespace KXlog4cpp {
namespace {

const char* const kCategoryName = "dadad";

// log4cpp deletes its categories at exit, while a detached library thread may still write a line:
// this guard is made just after our category, so it goes just before the categories do. Lines
// after it are dropped, and its end waits for the uses already past the check.
std::atomic<bool> g_categoryAlive{false};
std::atomic<int> g_categoryUses{0};

struct SCategoryGuard
{
    SCategoryGuard()
    {
        g_categoryAlive.store(true);
        // a child of fork has only the forking thread, which is not inside a line: uses other threads
        // had in flight would never end there, and its exit would wait for them
        ::pthread_atfork(nullptr, nullptr, [] { g_categoryUses.store(0); });
    }
    ~SCategoryGuard()
    {
        g_categoryAlive.store(false);
        // bounded: an appender stuck on its output must not hang the exit
        for (int i = 0; i < 2000 && g_categoryUses.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SCategoryGuard(const SCategoryGuard&) = delete;
    SCategoryGuard& operator=(const SCategoryGuard&) = delete;
};

// One use of the category: counted before the flag is read, so the guard's end either is seen here or
// waits for this use.
class CCategoryUse
{
public:
    CCategoryUse()
    {
        g_categoryUses.fetch_add(1);
        m_alive = g_categoryAlive.load();
    }
    ~CCategoryUse() { g_categoryUses.fetch_sub(1); }
    CCategoryUse(const CCategoryUse&) = delete;
    CCategoryUse& operator=(const CCategoryUse&) = delete;
    bool alive() const { return m_alive; }

private:
    bool m_alive = false;
};

std::mutex& configMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Removes every appender of the category. Appenders a configuration file made are not owned by the
// category, so they are deleted here (closing their files) unless another category still uses them;
// otherwise every reload would leak them and their descriptors.
void detachAppenders(log4cpp::Category& category)
{
    std::vector<log4cpp::Appender*> configured;
    for (log4cpp::Appender* appender : category.getAllAppenders()) {
        if (!category.ownsAppender(appender))
            configured.push_back(appender);
    }
    category.removeAllAppenders();  // deletes the ones it owns
    if (configured.empty())
        return;
    std::unique_ptr<std::vector<log4cpp::Category*>> all(log4cpp::Category::getCurrentCategories());
    for (log4cpp::Appender* appender : configured) {
        bool shared = false;
        for (const log4cpp::Category* other : *all) {
            if (other != &category && other->getAllAppenders().count(appender) != 0) {
                shared = true;
                break;
            }
        }
        if (!shared)
            delete appender;
    }
}

// Quiet default: our category alone, errors only, to standard error.
void applyDefault(log4cpp::Category& category)
{
    detachAppenders(category);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d{%Y-%m-%d %H:%M:%S.%l} %p %c: %m%n");
    auto* appender = new log4cpp::OstreamAppender("dadad-stderr", &std::cerr);
    appender->setLayout(layout);
    category.addAppender(appender);  // the category owns it from here
    category.setAdditivity(false);
    category.setPriority(PRIORITY_ERROR);
}

}  // namespace

CKxLog::CKxLog(log4cpp::Category& category)
    : m_category(category)
{}

CKxLog& CKxLog::Logger_dadad()
{
    static CKxLog* const logger = [] {
        log4cpp::Category& category = log4cpp::Category::getInstance(kCategoryName);
        static SCategoryGuard guard;
        std::lock_guard<std::mutex> lock(configMutex());
        applyDefault(category);
        return new CKxLog(category);  // never destroyed: lines may be written from static destructors
    }();
    return *logger;
}

bool CKxLog::LoadConfig(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    log4cpp::Category& category = Logger_dadad().m_category;
    std::lock_guard<std::mutex> lock(configMutex());
    // The file alone decides what the category does: nothing of the default survives a load.
    detachAppenders(category);
    category.setAdditivity(true);
    category.setPriority(log4cpp::Priority::NOTSET);
    try {
        log4cpp::PropertyConfigurator::configure(path);
        return true;
    } catch (const std::exception&) {
    }
    applyDefault(category);
    return false;
}

void CKxLog::LoadDefault()
{
    log4cpp::Category& category = Logger_dadad().m_category;
    std::lock_guard<std::mutex> lock(configMutex());
    applyDefault(category);
}

bool CKxLog::isLevelEnabled(int priority) const
{
    const CCategoryUse use;
    return use.alive() && m_category.isPriorityEnabled(priority);
}

void CKxLog::Log(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(priority, format, args);
    va_end(args);
}

void CKxLog::LogV(int priority, const char* format, va_list args)
{
    const CCategoryUse use;  // from the check to the end of the write
    if (format == nullptr || !use.alive() || !m_category.isPriorityEnabled(priority))
        return;
    char message[kMessageBytes];
    // vsnprintf cuts at the buffer and always terminates
    if (std::vsnprintf(message, sizeof(message), format, args) < 0)
        return;
    try {
        // the string form: the message holds outside text (serials, feature names, paths), and the
        // printf form would read every '%' in it as a format once more
        m_category.log(priority, std::string(message));
    } catch (...) {
        // a failing appender must not take the caller down
    }
}

}  // namespace KXlog4cpp
