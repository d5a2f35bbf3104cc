// GenICam's exception types, the reporter that formats them, and the macros that throw them.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

namespace GenICam_3_0 {

// Every failure of the GenApi layer is reported by throwing this type or one derived from it.
// GetDescription() is the bare text; what() adds the kind, file and line.
class GenericException : public std::exception
{
public:
    // The kind defaults to this base type's name; each derived type passes its own, so the text
    // from what() tells them apart even when caught as GenericException.
    GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                     const char* exceptionType = "GenericException");

    // The returned pointer refers to text owned by this exception object, so copy it if it must
    // outlive the catch block.
    const char* GetDescription() const noexcept { return m_description.c_str(); }
    const char* GetSourceFileName() const noexcept { return m_sourceFileName.c_str(); }
    unsigned int GetSourceLine() const noexcept { return m_sourceLine; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_description;
    std::string m_sourceFileName;
    unsigned int m_sourceLine;
    // Held as a finished string because what() is noexcept and returns a bare pointer: it needs
    // storage that lives as long as the exception, and must not allocate.
    std::string m_what;
};

// #Name turns the type name into the kind text, so the two cannot differ. The expansion ends
// without a semicolon; each use supplies it.
#define GENICAM_DECLARE_EXCEPTION(Name)                                                                                \
    class Name : public GenericException                                                                               \
    {                                                                                                                  \
    public:                                                                                                            \
        Name(const char* description, const char* sourceFileName, unsigned int sourceLine)                             \
            : GenericException(description, sourceFileName, sourceLine, #Name)                                         \
        {}                                                                                                             \
    }

// These types are siblings directly under GenericException: a handler for one does not catch
// another, while a handler for GenericException catches them all.
GENICAM_DECLARE_EXCEPTION(BadAllocException);
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException);
GENICAM_DECLARE_EXCEPTION(OutOfRangeException);
GENICAM_DECLARE_EXCEPTION(PropertyException);
GENICAM_DECLARE_EXCEPTION(RuntimeException);
GENICAM_DECLARE_EXCEPTION(LogicalErrorException);
GENICAM_DECLARE_EXCEPTION(AccessException);
GENICAM_DECLARE_EXCEPTION(TimeoutException);
GENICAM_DECLARE_EXCEPTION(DynamicCastException);

#undef GENICAM_DECLARE_EXCEPTION

namespace Detail {
// Formats printf-style into a bounded buffer; longer texts are cut.
std::string formatDescription(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The 0 in the format attribute says there are no variadic arguments to check, since they arrive
// packed in a va_list; only the format string itself is checked.
std::string formatDescriptionV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
}  // namespace Detail

// Builds an exception of type TException carrying the place it was raised from.
template <typename TException>
class CExceptionReporter
{
public:
    CExceptionReporter(const char* sourceFileName, unsigned int sourceLine)
        : m_sourceFileName(sourceFileName)
        , m_sourceLine(sourceLine)
    {}

    // Returns the exception instead of throwing it, so the call site must write throw. The
    // attribute's indexes are 2 and 3 because the implicit this counts as argument 1.
    TException Report(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        const std::string text = Detail::formatDescriptionV(format, args);
        va_end(args);
        // text dies on return; that is harmless because the exception keeps its description in a
        // std::string of its own.
        return TException(text.c_str(), m_sourceFileName, m_sourceLine);
    }

private:
    // Borrowed, not copied: it must stay valid until Report has run. The __FILE__ literal passed
    // by the macros lasts for the whole program.
    const char* m_sourceFileName;
    unsigned int m_sourceLine;
};

}  // namespace GenICam_3_0

namespace GenICam = GenICam_3_0;

// throw GENERIC_EXCEPTION("read  Register address %lld error\n", address);
#define GENICAM_EXCEPTION_REPORTER(Type)                                                                               \
    ::GenICam_3_0::CExceptionReporter<::GenICam_3_0::Type>(__FILE__, __LINE__).Report
// The expansion stops at Report, so the parentheses at the use site become its argument list:
// RUNTIME_EXCEPTION("x %d", 3) ends in .Report("x %d", 3). __FILE__ and __LINE__ expand where the
// macro is used, which is how the raising place is recorded.
#define GENERIC_EXCEPTION GENICAM_EXCEPTION_REPORTER(GenericException)
#define BAD_ALLOC_EXCEPTION GENICAM_EXCEPTION_REPORTER(BadAllocException)
#define INVALID_ARGUMENT_EXCEPTION GENICAM_EXCEPTION_REPORTER(InvalidArgumentException)
#define OUT_OF_RANGE_EXCEPTION GENICAM_EXCEPTION_REPORTER(OutOfRangeException)
#define PROPERTY_EXCEPTION GENICAM_EXCEPTION_REPORTER(PropertyException)
#define RUNTIME_EXCEPTION GENICAM_EXCEPTION_REPORTER(RuntimeException)
#define LOGICAL_ERROR_EXCEPTION GENICAM_EXCEPTION_REPORTER(LogicalErrorException)
#define ACCESS_EXCEPTION GENICAM_EXCEPTION_REPORTER(AccessException)
#define TIMEOUT_EXCEPTION GENICAM_EXCEPTION_REPORTER(TimeoutException)
#define DYNAMICCAST_EXCEPTION GENICAM_EXCEPTION_REPORTER(DynamicCastException)
