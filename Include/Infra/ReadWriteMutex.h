// CReadWriteMutex: a read-write lock offered to applications; no code of the library takes it.
#pragma once

namespace Vorna {
namespace Infra {

class CReadWriteMutex
{
public:
    enum RWPriority
    {
        priorityDefault = 0,  // the platform default (readers first)
        priorityWriter = 1,   // writers first, not recursive
    };

    CReadWriteMutex();
    // A priority above 1 writes a warning to the print log and builds the default lock.
    explicit CReadWriteMutex(RWPriority priority);
    CReadWriteMutex(const CReadWriteMutex&) = delete;
    CReadWriteMutex& operator=(const CReadWriteMutex&) = delete;
    ~CReadWriteMutex();

    // True on success; a failing enterWriting or leave writes a print-log line with the system's text.
    bool enterReading();
    bool enterWriting();
    bool leave();

private:
    struct RWMutexInternal;
    RWMutexInternal* m_internal;
};

}  // namespace Infra
}  // namespace Vorna
