/*
 * Wraps one POSIX thread key in an object and keeps one such object for the whole process, in
 * which a thread stores its own unsigned number. The constructor tries to create the key once and
 * remembers a failure, so later reads and writes return false instead of using a key that does not
 * exist. The number is carried in the pointer value itself, so storing it allocates nothing.
 */
#include <Infra/ThreadSpecific.h>

#include <cstdint>

#include <pthread.h>

namespace Vorna {
namespace Infra {

struct CThreadSpecific::SRecord
{
    pthread_key_t key;
    bool valid;
};

CThreadSpecific::CThreadSpecific()
    : m_record(new SRecord)
{
    // No destructor is registered, so a stored pointer is not freed when its thread ends.
    m_record->valid = pthread_key_create(&m_record->key, nullptr) == 0;
}

CThreadSpecific::~CThreadSpecific()
{
    if (m_record->valid)
        pthread_key_delete(m_record->key);
    delete m_record;
    m_record = nullptr;
}

bool CThreadSpecific::valid() const
{
    return m_record != nullptr && m_record->valid;
}

bool CThreadSpecific::getValue(void** value) const
{
    if (!valid())
        return false;
    *value = pthread_getspecific(m_record->key);
    return true;
}

bool CThreadSpecific::setValue(const void* value)
{
    if (!valid())
        return false;
    return pthread_setspecific(m_record->key, value) == 0;
}

namespace {

// Built on first use and never destroyed, so that code running during process exit still finds it.
CThreadSpecific& functionReuseSlot()
{
    static CThreadSpecific* s_functionReuse = new CThreadSpecific();
    return *s_functionReuse;
}

// Created while the library is loaded.
[[maybe_unused]] const bool s_functionReuseCreated = functionReuseSlot().valid();

}  // namespace

unsigned int getCurrentFunctionReuse()
{
    void* value = nullptr;
    if (!functionReuseSlot().getValue(&value))
        return 0;
    // A thread that has stored nothing reads null, which gives 0, as a missing key does.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(value));
}

namespace Detail {

bool setCurrentFunctionReuse(unsigned int reuse)
{
    return functionReuseSlot().setValue(reinterpret_cast<const void*>(static_cast<uintptr_t>(reuse)));
}

}  // namespace Detail
}  // namespace Infra
}  // namespace Vorna
