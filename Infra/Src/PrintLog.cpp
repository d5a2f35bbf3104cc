/*
 * Formats log lines and sends them to standard output or a replacement printer, then to attached
 * hooks, and last to a ring of numbered files. The public entries, here and in the global
 * namespace, gather their arguments and hand them to writeLine, which filters by level, builds the
 * prefix and delivers the text. Settings, printer, hooks and the open file live in one shared
 * state behind a mutex. That mutex is released while a printer or hook runs, and setLogPrinter
 * waits for calls of the former printer to end.
 */
#include <Infra/PrintLog.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include <Infra/Thread.h>
#include <Infra/Time.h>

namespace Vorna {
namespace Infra {

namespace {

// Indexed by level, as are the two word tables below, so a level must be within 0 to 6 before it
// gets here. Level 2 gives 31 and the escape sequence "\033[31;40m".
const int kColours[7] = {0, 35, 31, 33, 32, 37, 36};
const char* const kLevelWords[7] = {"", "fatal ", "error ", "warn ", "info ", "trace ", "debug "};
// Levels 1 to 6 are padded to six characters so that the text of fixed-level lines starts in one
// column.
const char* const kShortLevelWords[7] = {"", "fatal ", "error ", "warn  ", "info  ", "trace ", "debug "};

constexpr size_t kLineBytes = 8192;
// the text, prefix included, holds 8189 characters so that the newline and the terminator still fit
constexpr size_t kTextBytes = 8190;
// Most entries getLogModules hands out; its caller passes no array size, so the array needs room
// for this many.
constexpr int kMaxModules = 256;

// Which of the three entry families formats the line.
enum class EFlavour
{
    filter,   // logFilter: module check, source, line, version text
    fixed,    // logFatal ... logDebug
    libName,  // logLibName
};

// Everything the print log keeps between calls. Built on first use and never destroyed, so that lines
// written while the process exits still find it.
struct SPrintLogState
{
    std::mutex mutex;                // guards every member below but printLevel
    std::atomic<int> printLevel{3};  // read without the lock to drop lines early
    PrintOptions options{};
    bool timeSwitch = true;
    bool threadSwitch = true;
    bool versionSwitch = false;
    bool functionSwitch = false;
    // Set by the first -logmodule or -logmoduleLevel command; until then the map below is not
    // consulted.
    bool moduleCheck = false;
    // Highest level let through for each library name. Entries come from those commands and, once
    // the check is on, from the first line of a name not seen before.
    std::map<std::string, int> modules;
    // A plain prefix for the file names: "logs/" gives "logs/0.log", "logs/app" gives
    // "logs/app0.log". Empty means no file is written.
    std::string logPath;
    long long sizeLimitBytes = 0;
    int fileCount = 1;
    TFunction1<void, const char*> printer;
    // Calls of a printer under way, by the printer's generation; setLogPrinter waits for older ones.
    uint64_t printerGeneration = 0;
    // An entry is erased when its count reaches 0, so the first key is the oldest generation still
    // running.
    std::map<uint64_t, int> printerCalls;
    std::condition_variable printerDone;
    std::vector<TFunction1<bool, const char*>> hooks;
    FILE* file = nullptr;
    int fileIndex = 0;
    long long bytesWritten = 0;
    // False makes the next write choose the file to continue with.
    bool scanned = false;
};

SPrintLogState& state()
{
    // Initialising a local static is thread-safe, so threads racing for the first call get the
    // same object.
    static SPrintLogState* s_state = new SPrintLogState();
    return *s_state;
}

// "Infra/Src/A.cpp" gives "A.cpp"; a path without a slash comes back whole, and null gives "".
const char* baseName(const char* path)
{
    if (path == nullptr)
        return "";
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

// Appends to line[0 .. kTextBytes - 1) and keeps it terminated; the length never passes the text limit.
void appendf(char* line, size_t& length, const char* format, ...) __attribute__((format(printf, 3, 4)));
void appendf(char* line, size_t& length, const char* format, ...)
{
    if (length + 1 >= kTextBytes)
        return;
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, not what fitted. With length
    // 8180 and a piece of 50 characters, 9 are stored and the sum 8230 is cut to 8189; further
    // calls then return at the check above.
    const int n = std::vsnprintf(line + length, kTextBytes - length, format, args);
    va_end(args);
    if (n > 0)
        length = std::min(length + static_cast<size_t>(n), kTextBytes - 1);
}

// False when the name does not fit: in 256 bytes a prefix of 250 characters with index 0 makes 255
// and fits, one of 251 does not.
bool logFileName(const SPrintLogState& s, int index, char* name, size_t size)
{
    const int n = std::snprintf(name, size, "%s%d.log", s.logPath.c_str(), index);
    return n > 0 && static_cast<size_t>(n) < size;  // a cut name would be another file
}

// Called with the state locked.
void writeToFile(SPrintLogState& s, const char* line, size_t length)
{
    if (s.logPath.empty())
        return;
    char name[256];
    // The first write after start or a change of path resumes in the file modified last, counting
    // its present size. Of files with equal times the lowest index wins; with none there, index 0
    // starts at 0 bytes.
    if (!s.scanned) {
        s.scanned = true;
        s.fileIndex = 0;
        s.bytesWritten = 0;
        bool found = false;
        time_t latest = 0;
        for (int i = 0; i < s.fileCount; ++i) {
            struct stat info;
            if (!logFileName(s, i, name, sizeof(name)) || ::stat(name, &info) != 0)
                continue;
            if (!found || info.st_mtime > latest) {
                found = true;
                latest = info.st_mtime;
                s.fileIndex = i;
                s.bytesWritten = info.st_size;
            }
        }
    }
    // Also reached after logCleanup or a failed open. "a+" keeps what the file already holds,
    // which bytesWritten has counted.
    if (s.file == nullptr) {
        if (!logFileName(s, s.fileIndex, name, sizeof(name)) || (s.file = std::fopen(name, "a+")) == nullptr) {
            std::perror("fopen:");
            return;
        }
    }
    // The limit is tested before writing, so a file can exceed it by part of its last line. The
    // index goes round, with three files 0, 1, 2, 0, and "w+" empties the file it comes to.
    if (s.bytesWritten >= s.sizeLimitBytes) {
        std::fclose(s.file);
        s.file = nullptr;
        s.fileIndex = (s.fileIndex + 1) % s.fileCount;
        if (!logFileName(s, s.fileIndex, name, sizeof(name)) || (s.file = std::fopen(name, "w+")) == nullptr) {
            std::perror("fopen:");
            return;
        }
        s.bytesWritten = 0;
    }
    std::fputs(line, s.file);
    s.bytesWritten += static_cast<long long>(length);
    // Hands the line to the system at once, so it is not lost in the stdio buffer if the process
    // crashes.
    std::fflush(s.file);
}

// Returns the length of the line with its newline, or 0 when it is dropped. The prefix is built
// under the lock from one consistent set of settings; the caller's text, the printer and the hooks
// run without it, so a printer or hook may call functions that take the lock, such as attachPrint.
// The lock is taken again for the file.
int writeLine(EFlavour flavour, int level, const char* libName, const char* file, const char* function, int line,
              const char* version, const char* format, va_list args)
{
    SPrintLogState& s = state();
    // The range test protects the tables indexed by level. The relaxed load costs little for
    // dropped lines, and a level changed by another thread may take effect a little later.
    if (level < 0 || level > 6 || level > s.printLevel.load(std::memory_order_relaxed))
        return 0;

    char text[kLineBytes];
    size_t length = 0;
    text[0] = '\0';
    int colour = -1;
    TFunction1<void, const char*> printer;
    uint64_t generation = 0;
    std::vector<TFunction1<bool, const char*>> hooks;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.timeSwitch)
            s.options.hideTime = true;
        if (flavour == EFlavour::filter && s.moduleCheck && libName != nullptr) {
            // emplace leaves an existing entry alone. A new name enters at the debug level, so its
            // lines pass and getLogModules lists it.
            const auto entry = s.modules.emplace(libName, logLevelDebug).first;
            if (level > entry->second)
                return 0;
        }
        // The printer is copied and its call counted under the same lock. A concurrent
        // setLogPrinter therefore either sees this call and waits, or has already put the new
        // printer in place.
        printer = s.printer;
        if (printer.valid()) {
            generation = s.printerGeneration;
            ++s.printerCalls[generation];
        }
        // Works on a copy, so that attaching or detaching during the calls below cannot disturb
        // the loop.
        hooks = s.hooks;
        // A printer replaces standard output entirely, colour codes included.
        if (!s.options.hideColor && !printer.valid())
            colour = kColours[level];

        // With the default switches and nothing hidden, a filter line starts like "12:03:04|[Net]
        // info main.cpp 42 tid:7 ". Pieces that a family lacks but a switch asks for stay empty,
        // as in "[] " or "[ver:] ".
        if (!s.options.hideTime) {
            const CTime now = CTime::getCurTimeForPrint();
            appendf(text, length, "%02d:%02d:%02d|", now.hour, now.minute, now.second);
        }
        if (!s.options.hideLibName)
            appendf(text, length, "[%s] ", flavour == EFlavour::fixed || libName == nullptr ? "" : libName);
        if (s.versionSwitch)
            appendf(text, length, "[ver:%s] ", flavour != EFlavour::filter || version == nullptr ? "" : version);
        if (!s.options.hideLevel)
            appendf(text, length, "%s", flavour == EFlavour::fixed ? kShortLevelWords[level] : kLevelWords[level]);
        // Decided once for two places, because the function name goes between the file name and
        // the line number.
        const bool sourcePieces = flavour == EFlavour::filter && line > 0;
        if (sourcePieces)
            appendf(text, length, "%s ", baseName(file));
        if (s.functionSwitch)
            appendf(text, length, "%s ", flavour == EFlavour::filter && function != nullptr ? function : "");
        if (sourcePieces)
            appendf(text, length, "%d ", line);
        if (s.threadSwitch)
            appendf(text, length, "tid:%d ", CThread::getCurrentThreadID());
    }

    if (length + 1 < kTextBytes && format != nullptr) {
        // This uses up args: after vsnprintf its value is indeterminate, so a second pass would
        // need a va_copy made beforehand.
        const int n = std::vsnprintf(text + length, kTextBytes - length, format, args);
        if (n > 0)
            length = std::min(length + static_cast<size_t>(n), kTextBytes - 1);
    }
    // Ends the line with a newline unless the text brought one. The test for 0 comes first, since
    // length - 1 would otherwise wrap. At the longest, 8189 characters, the newline goes to index
    // 8189 and the terminator to 8190.
    if (length == 0 || text[length - 1] != '\n') {
        text[length++] = '\n';
        text[length] = '\0';
    }

    if (printer.valid()) {
        // An exception must not skip the count-down below, or setLogPrinter would wait for this
        // call forever.
        try {
            printer(text);
        } catch (...) {  // a printer's failure is not the caller's
        }
        std::lock_guard<std::mutex> guard(s.mutex);
        // The entry is sure to exist: this call was counted in it and it is erased only at 0.
        const auto calls = s.printerCalls.find(generation);
        if (--calls->second == 0) {
            s.printerCalls.erase(calls);
            // only a replacement waits, and only for an older generation
            if (generation != s.printerGeneration)
                s.printerDone.notify_all();
        }
    } else {
        // Keeps colour code, text and reset together when several threads print. The stream lock
        // is recursive, so the calls inside can take it again.
        flockfile(stdout);
        if (colour >= 0)
            std::fprintf(stdout, "\033[%d;40m", colour);
        std::fputs(text, stdout);
        if (colour >= 0)
            std::fputs("\033[0m", stdout);
        funlockfile(stdout);
    }
    // Hooks run in the order they were attached and their results are ignored. A hook that throws
    // stops neither the later ones nor the file.
    for (const auto& hook : hooks) {
        try {
            if (hook.valid())
                hook(text);
        } catch (...) {
        }
    }

    std::lock_guard<std::mutex> guard(s.mutex);
    writeToFile(s, text, length);
    return static_cast<int>(length);
}

// Anything but "on", in upper or lower case, counts as off, null included.
bool isOn(const char* word)
{
    return word != nullptr && ::strcasecmp(word, "on") == 0;
}

void printUsage()
{
    std::puts("logfilter command usage:");
    std::puts("logfilter -loglevel [levelnum](0-no printlevel, 1-fatal, 2-error, 3-warn, 4-info, 5-trace, 6-debug): "
              "set log level");
    std::puts("logfilter -logmodule [modulename] [on/off] #turn module's log on/off");
    std::puts("logfilter -logmoduleLevel [modulename] [levelnum] #set module's loglevel");
    std::puts("logfilter -logtime [on/off] #turn log's time on/off");
    std::puts("logfilter -logthread [on/off] #turn log's thread on/off");
    std::puts("logfilter -logversion [on/off] #turn module svn version on/off");
    std::puts("logfilter -logpath [logpath/] #logger module's log to logpath or cancel logger(by set path to )");
    std::puts("logfiter -logsize [logsize] #log file max size limited to logsize Kbytes");
}

}  // namespace

// Variable arguments cannot be passed on as they are, so each entry opens a va_list for writeLine
// and closes it after the call.
int logFilter(int level, const char* libName, const char* file, const char* function, int line, const char* version,
              const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = writeLine(EFlavour::filter, level, libName, file, function, line, version, format, args);
    va_end(args);
    return n;
}

// Lines of these entries carry no library name, source or version, and the module levels do not
// apply to them.
#define INFRA_FIXED_LEVEL_LOG(name, level)                                                                             \
    int name(const char* format, ...)                                                                                  \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const int n = writeLine(EFlavour::fixed, (level), nullptr, nullptr, nullptr, 0, nullptr, format, args);        \
        va_end(args);                                                                                                  \
        return n;                                                                                                      \
    }

INFRA_FIXED_LEVEL_LOG(logFatal, logLevelFatal)
INFRA_FIXED_LEVEL_LOG(logError, logLevelError)
INFRA_FIXED_LEVEL_LOG(logWarn, logLevelWarn)
INFRA_FIXED_LEVEL_LOG(logInfo, logLevelInfo)
INFRA_FIXED_LEVEL_LOG(logTrace, logLevelTrace)
INFRA_FIXED_LEVEL_LOG(logDebug, logLevelDebug)

int logLibName(int level, const char* libName, const char* format, ...)
{
    // Level 0 is refused here, although writeLine would accept it.
    if (level < 1 || level > 6)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = writeLine(EFlavour::libName, level, libName, nullptr, nullptr, 0, nullptr, format, args);
    va_end(args);
    return n;
}

// Needs no lock because the level is atomic. The value is not limited: 0 drops levels 1 to 6, and
// 6 or more lets them through.
void setPrintLogLevel(int level)
{
    state().printLevel.store(level);
}

void setPrintOptions(PrintOptions options)
{
    SPrintLogState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.options = options;
}

// Makes the given printer current and returns once calls of earlier ones have ended. An invalid
// printer brings standard output back. A printer must not call this itself, as it would wait for
// its own call to end.
void setLogPrinter(TFunction1<void, const char*> printer)
{
    SPrintLogState& s = state();
    TFunction1<void, const char*> former;
    std::unique_lock<std::mutex> guard(s.mutex);
    former = s.printer;  // released after the lock, should it hold the last reference to an object
    s.printer = printer;
    // the former printer's object may go once this returns, so its calls under way end first
    const uint64_t generation = ++s.printerGeneration;
    // The wait gives up the lock, which running calls need to count themselves down. If calls of
    // generation 4 are under way when the number rises to 5, it ends once the smallest key left is
    // at least 5; calls of the new printer do not hold it up.
    s.printerDone.wait(
        guard, [&s, generation] { return s.printerCalls.empty() || s.printerCalls.begin()->first >= generation; });
}

// Returns false, changing nothing, when an equal hook is already attached, so a hook gets each
// line once.
bool attachPrint(TFunction1<bool, const char*> hook)
{
    SPrintLogState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (const auto& attached : s.hooks) {
        if (attached == hook)
            return false;
    }
    s.hooks.push_back(hook);
    return true;
}

bool detachPrint(TFunction1<bool, const char*> hook)
{
    SPrintLogState& s = state();
    // Declared before the guard and so destroyed after the unlock: if this is the last reference
    // to an object, its destructor does not run under the lock.
    TFunction1<bool, const char*> former;
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto it = s.hooks.begin(); it != s.hooks.end(); ++it) {
        if (*it == hook) {
            former = *it;
            s.hooks.erase(it);
            return true;
        }
    }
    return false;
}

// Takes one command split into words, the option first, and applies it under the lock. Without
// words, or with "-h", it prints the usage; unknown options and missing values change nothing.
void setLogFilter(int count, char** words)
{
    if (count < 1 || words == nullptr || words[0] == nullptr || std::strcmp(words[0], "-h") == 0) {
        printUsage();
        return;
    }
    const char* option = words[0];
    const char* value = count >= 2 ? words[1] : nullptr;
    SPrintLogState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (std::strcmp(option, "-logmodule") == 0 || std::strcmp(option, "-logmoduleLevel") == 0) {
        if (count < 3 || words[1] == nullptr || words[2] == nullptr)
            return;
        const bool onOff = std::strcmp(option, "-logmodule") == 0;
        // "-logmodule Net on" stores logLevelDebug for Net, "off" stores logLevelNone, and
        // "-logmoduleLevel Net 3" stores 3.
        s.modules[words[1]] = onOff ? (isOn(words[2]) ? logLevelDebug : logLevelNone) : std::atoi(words[2]);
        s.moduleCheck = true;
        return;
    }
    if (value == nullptr)
        return;
    if (std::strcmp(option, "-loglevel") == 0) {
        // atoi gives 0 for text that does not start with a number.
        s.printLevel.store(std::atoi(value));
    } else if (std::strcmp(option, "-logtime") == 0) {
        s.timeSwitch = isOn(value);
    } else if (std::strcmp(option, "-logthread") == 0) {
        s.threadSwitch = isOn(value);
    } else if (std::strcmp(option, "-logversion") == 0) {
        s.versionSwitch = isOn(value);
    } else if (std::strcmp(option, "-logfunction") == 0) {
        s.functionSwitch = isOn(value);
    } else if (std::strcmp(option, "-logpath") == 0) {
        // lines go to the new path's files from now on
        if (s.file != nullptr)
            std::fclose(s.file);
        s.file = nullptr;
        // Makes the next line look for the newest file under the new prefix; otherwise the former
        // path's index and byte count would carry over.
        s.scanned = false;
        s.logPath = value;
    } else if (std::strcmp(option, "-logsize") == 0) {
        // The value is in units of 1024 bytes, so "512" gives 524288; a negative one becomes 0.
        const long long bytes = std::atoll(value) * 1024LL;
        s.sizeLimitBytes = bytes < 0 ? 0 : bytes;
    } else if (std::strcmp(option, "-lognum") == 0) {
        const int files = std::atoi(value);
        // At least 1, because the file index is taken modulo this count.
        s.fileCount = files < 1 ? 1 : files;
    }
}

// Copies the module levels out in order of name and sets count to the entries written, 0 for a
// null array.
void getLogModules(ModulePrintLevel* modules, int& count)
{
    count = 0;
    if (modules == nullptr)
        return;
    SPrintLogState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (const auto& entry : s.modules) {
        if (count == kMaxModules)
            break;
        ModulePrintLevel& out = modules[count++];
        // Cuts a name too long for the field and still terminates it.
        std::snprintf(out.name, sizeof(out.name), "%s", entry.first.c_str());
        out.level = static_cast<LogLevel>(entry.second);
    }
}

// Closes the file but keeps its index and byte count, so a later line opens it again and appends.
void logCleanup()
{
    SPrintLogState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.file != nullptr)
        std::fclose(s.file);
    s.file = nullptr;
}

// Logs the bytes at trace level in rows of 16; 20 bytes give a full row and one of 4. A null
// pointer or zero length logs nothing.
void dumpHex(unsigned char* data, unsigned long length)
{
    if (data == nullptr)
        return;
    const char* const source = "Infra/Src/PrintLog";
    for (unsigned long row = 0; row * 16 < length; ++row) {
        const unsigned long start = row * 16;
        const unsigned long end = std::min(start + 16, length);
        // a row is one line: address, 16 bytes in hexadecimal, then as text
        char text[16 * 4 + 32];
        // With a 64-bit address a full row needs at most 18 + 2 characters here, 48 for the
        // hexadecimal, 2 spaces and 16 of text. That is 86 and the terminator, within the 96
        // bytes.
        size_t used = static_cast<size_t>(std::snprintf(text, sizeof(text), "%p: ", static_cast<void*>(data + start)));
        for (unsigned long i = start; i < end; ++i)
            used += static_cast<size_t>(std::snprintf(text + used, sizeof(text) - used, "%02x ", data[i]));
        used += static_cast<size_t>(std::snprintf(text + used, sizeof(text) - used, "  "));
        for (unsigned long i = start; i < end && used + 1 < sizeof(text); ++i)
            text[used++] = (data[i] >= 0x20 && data[i] <= 0x7A) ? static_cast<char>(data[i]) : '.';
        text[used] = '\0';
        // The row can contain a '%', so it is passed as an argument and not as the format.
        logFilter(logLevelTrace, "DADAD", source, "dumpHex", __LINE__, "Unknown", "%s\n", text);
        if (row % 32 == 0)
            logFilter(logLevelTrace, "DADAD", source, "dumpHex", __LINE__, "Unknown", "\n");
    }
}

}  // namespace Infra
}  // namespace Vorna

// The same entries in the global namespace.
#define INFRA_GLOBAL_LEVEL_LOG(name, level)                                                                            \
    int name(const char* format, ...)                                                                                  \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const int n = Vorna::Infra::writeLine(Vorna::Infra::EFlavour::fixed, (level), nullptr, nullptr, nullptr, 0,    \
                                              nullptr, format, args);                                                  \
        va_end(args);                                                                                                  \
        return n;                                                                                                      \
    }

// writeLine sits in an unnamed namespace, yet these definitions can name it through Vorna::Infra
// because they are in the same translation unit.
INFRA_GLOBAL_LEVEL_LOG(logFatal, Vorna::Infra::logLevelFatal)
INFRA_GLOBAL_LEVEL_LOG(logError, Vorna::Infra::logLevelError)
INFRA_GLOBAL_LEVEL_LOG(logWarn, Vorna::Infra::logLevelWarn)
INFRA_GLOBAL_LEVEL_LOG(logInfo, Vorna::Infra::logLevelInfo)
INFRA_GLOBAL_LEVEL_LOG(logTrace, Vorna::Infra::logLevelTrace)
INFRA_GLOBAL_LEVEL_LOG(logDebug, Vorna::Infra::logLevelDebug)

int logLibName(int level, const char* libName, const char* format, ...)
{
    if (level < 1 || level > 6)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = Vorna::Infra::writeLine(Vorna::Infra::EFlavour::libName, level, libName, nullptr, nullptr, 0, nullptr,
                                          format, args);
    va_end(args);
    return n;
}

void DumpHex(unsigned char* data, unsigned long length)
{
    Vorna::Infra::dumpHex(data, length);
}

// Writes the name in brackets and a space, and returns the number of characters: "Net" with max 8
// gives "[Net] " and 6, with max 2 "[Ne] " and 5. max limits the name alone, so out needs room for
// max + 3. No terminator is written.
unsigned int addLibName(const char* name, char* out, unsigned int max)
{
    if (out == nullptr)
        return 0;
    const size_t length = name == nullptr ? 0 : std::strlen(name);
    const size_t kept = length < max ? length : max;
    unsigned int written = 0;
    out[written++] = '[';
    if (kept != 0)
        std::memcpy(out + written, name, kept);
    written += static_cast<unsigned int>(kept);
    out[written++] = ']';
    out[written++] = ' ';
    return written;
}
