// The library's logger: a thin layer over log4cpp with numeric priorities and a bounded formatter.
#pragma once

#include <cstdarg>

namespace log4cpp {
class Category;
}

namespace KXlog4cpp {

// log4cpp's numeric priorities as the library uses them; a message is written when its number is at
// or below the category's priority.
enum EPriority : int
{
    PRIORITY_ERROR = 300,
    PRIORITY_WARN = 400,
    PRIORITY_DETAIL = 700,
    PRIORITY_TRACE = 800,
};

// Owns:      nothing but a pointer to log4cpp's category "dadad", which log4cpp keeps until exit.
// Calls in:  thread-safe; LoadConfig and LoadDefault are serialised with each other and are meant for
//            start-up, while no other thread logs.
// Default:   until a configuration is loaded, errors (300 and more severe) go to standard error and
//            nothing else is written.
class CKxLog
{
public:
    // Size of the buffer a message is formatted into; longer messages are cut, always terminated.
    static constexpr int kMessageBytes = 512;

    // Configures log4cpp from a properties file ("log4cpp.category.dadad=WARN, A1", ...).
    // False when the file is absent, unreadable or rejected by log4cpp; the default then applies.
    static bool LoadConfig(const char* path);

    // Back to the quiet default: category "dadad" at priority 300, writing to standard error only.
    static void LoadDefault();

    // The library's category.
    static CKxLog& Logger_dadad();

    bool isLevelEnabled(int priority) const;

    // Formats into a 512-byte buffer and writes it, only when the priority is enabled. The arguments
    // are formatted once: a '%' in a text argument is written as it stands.
    void Log(int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogV(int priority, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

private:
    explicit CKxLog(log4cpp::Category& category);
    log4cpp::Category& m_category;
};

namespace Detail {
// The file name without its directories, for the message prefix.
constexpr const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}
}  // namespace Detail

}  // namespace KXlog4cpp

// Writes one line "[file(line) function] text" to the library's category; the arguments are not
// evaluated unless the priority is enabled.
#define KXLOG(priority, format, ...)                                                                                   \
    do {                                                                                                               \
        ::KXlog4cpp::CKxLog& kxlogLogger_ = ::KXlog4cpp::CKxLog::Logger_dadad();                                       \
        if (kxlogLogger_.isLevelEnabled(priority))                                                                     \
            kxlogLogger_.Log((priority), "[%s(%d) %s] " format, ::KXlog4cpp::Detail::baseName(__FILE__), __LINE__,     \
                             __func__, ##__VA_ARGS__);                                                                 \
    } while (0)

#define KXLOG_ERROR(format, ...) KXLOG(::KXlog4cpp::PRIORITY_ERROR, format, ##__VA_ARGS__)
#define KXLOG_WARN(format, ...) KXLOG(::KXlog4cpp::PRIORITY_WARN, format, ##__VA_ARGS__)
#define KXLOG_DETAIL(format, ...) KXLOG(::KXlog4cpp::PRIORITY_DETAIL, format, ##__VA_ARGS__)
#define KXLOG_TRACE(format, ...) KXLOG(::KXlog4cpp::PRIORITY_TRACE, format, ##__VA_ARGS__)
