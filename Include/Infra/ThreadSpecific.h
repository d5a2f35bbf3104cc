// CThreadSpecific: one untyped value per thread; and the per-thread function-reuse flag.
#pragma once

namespace Vorna {
namespace Infra {

// A POSIX thread-specific key without destructor: a thread's value is dropped when the thread ends.
// When creating the key failed, valid() is false and every operation returns false. Thread-safe.
class CThreadSpecific
{
public:
    CThreadSpecific();
    CThreadSpecific(const CThreadSpecific&) = delete;
    CThreadSpecific& operator=(const CThreadSpecific&) = delete;
    ~CThreadSpecific();

    bool valid() const;
    // The calling thread's value (null when it never set one); value is left alone when not valid.
    bool getValue(void** value) const;
    bool setValue(const void* value);

private:
    struct SRecord;
    SRecord* m_record;
};

// The calling thread's function-reuse flag, 0 when never set.
unsigned int getCurrentFunctionReuse();

namespace Detail {
bool setCurrentFunctionReuse(unsigned int reuse);
}

}  // namespace Infra
}  // namespace Vorna
