// The foundation's print log: leveled lines with an optional prefix, a replaceable printer, print hooks and
// rotating log files, configured by option words.
#pragma once

#include <Infra/Function.h>

namespace Vorna {
namespace Infra {

enum LogLevel : int
{
    logLevelNone = 0,
    logLevelFatal = 1,
    logLevelError = 2,
    logLevelWarn = 3,
    logLevelInfo = 4,
    logLevelTrace = 5,
    logLevelDebug = 6,
};

// Only the first four bytes are read.
struct PrintOptions
{
    bool hideTime;
    bool hideColor;
    bool hideLibName;
    bool hideLevel;
    char reserved[28];
};
static_assert(sizeof(PrintOptions) == 32, "PrintOptions is a 32-byte record");

struct ModulePrintLevel
{
    char name[256];  // at most 255 characters and a terminating zero
    LogLevel level;
};

// One line at `level` (1 fatal ... 6 debug), written when the level is at most the print level (3 at
// load) and, with module checking on, at most the level of the library tag. The line (prefix and message,
// cut to 8189 characters, newline added when missing) goes to the printer, or to standard output when no
// printer can be called, then to every print hook, then to the log file when a log path is set.
// Returns the line's length, 0 when dropped. Thread-safe: settings, module map, hooks and the file are
// guarded; the printer and the hooks are called without that lock, on the calling thread.
int logFilter(int level, const char* libName, const char* file, const char* function, int line, const char* version,
              const char* format, ...) __attribute__((format(printf, 7, 8)));

int logFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Levels 1 to 6 only; no module check.
int logLibName(int level, const char* libName, const char* format, ...) __attribute__((format(printf, 3, 4)));

void setPrintLogLevel(int level);
void setPrintOptions(PrintOptions options);
// Replaces the printer; an empty delegate makes lines go to standard output again. While a printer can be
// called, nothing at all is written to standard output (no colour codes either). Returns once no call of the
// former printer is under way, so its object may go then; a printer must not call it.
void setLogPrinter(TFunction1<void, const char*> printer);
// False when an equal delegate is attached already.
bool attachPrint(TFunction1<bool, const char*> hook);
// False when no equal delegate is attached.
bool detachPrint(TFunction1<bool, const char*> hook);

// Applies one option: words[0] is the option, words[1] and words[2] its values ("-loglevel", "-logmodule",
// "-logmoduleLevel", "-logtime", "-logthread", "-logversion", "-logfunction", "-logpath", "-logsize",
// "-lognum"); no words or "-h" prints the usage. An option that lacks its value changes nothing.
void setLogFilter(int count, char** words);
// Copies up to 256 module entries, in name order, into modules (room for 256) and stores how many.
void getLogModules(ModulePrintLevel* modules, int& count);
// Closes the log file; the next line reopens it.
void logCleanup();
// Rows of 16 bytes "address: hex  text" at level 5.
void dumpHex(unsigned char* data, unsigned long length);

}  // namespace Infra
}  // namespace Vorna

int logFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logLibName(int level, const char* libName, const char* format, ...) __attribute__((format(printf, 3, 4)));
void DumpHex(unsigned char* data, unsigned long length);
// Writes "[" + the first min(strlen(name), max) characters of name + "] " into out, without a terminator;
// out must hold max + 3 characters. Returns the count written.
unsigned int addLibName(const char* name, char* out, unsigned int max);
