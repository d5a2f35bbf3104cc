/*
 * Composes the exception text once, at construction, and formats printf-style descriptions in a
 * fixed buffer.
 */
#include "GenApi/GCException.h"

#include <cstdio>

namespace GenICam_3_0 {

GenericException::GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                                   const char* exceptionType)
    : m_description(description != nullptr ? description : "")
    , m_sourceFileName(sourceFileName != nullptr ? sourceFileName : "")
    , m_sourceLine(sourceLine)
{
    m_what = m_description + " : " + (exceptionType != nullptr ? exceptionType : "GenericException") +
             " thrown (file '" + m_sourceFileName + "', line " + std::to_string(m_sourceLine) + ")";
}

namespace Detail {

std::string formatDescriptionV(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    // A longer message is cut: of 1500 characters the first 1023 remain.
    char text[1024];
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    // A negative result means formatting failed, so the unformatted text is returned instead.
    if (written < 0)
        return std::string(format);
    return std::string(text);  // cut to the buffer, always terminated
}

std::string formatDescription(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatDescriptionV(format, args);
    va_end(args);
    return text;
}

}  // namespace Detail

}  // namespace GenICam_3_0
