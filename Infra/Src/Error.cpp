#include <Infra/Error.h>

#include <cstdint>
#include <map>
#include <string>

#include <Infra/Mutex.h>
#include <Infra/ThreadSpecific.h>

#include "Infra/Src/ErrorMessageManager.h"

namespace Vorna {
namespace Infra {

namespace {

using Guard = Detail::TScopedLock<CMutex>;

// Built on first use and never destroyed: objects destroyed during process exit still record errors.
CThreadSpecific& lastErrorSlot()
{
    static CThreadSpecific* s_tss_last_err = new CThreadSpecific();
    return *s_tss_last_err;
}

// Created while the library is loaded.
[[maybe_unused]] const bool s_lastErrorCreated = lastErrorSlot().valid();

}  // namespace

CErrorMessageManager& CErrorMessageManager::instance()
{
    static CErrorMessageManager* s_instance = new CErrorMessageManager();
    return *s_instance;
}

void CErrorMessageManager::setMessage(int code, const char* text)
{
    Guard guard(m_mutex);
    m_messages[code].assign(text == nullptr ? "" : text);
}

void CErrorMessageManager::setMessage(int code, const std::string& text)
{
    Guard guard(m_mutex);
    m_messages[code] = text;
}

bool CErrorMessageManager::getMessage(int code, std::string& text) const
{
    Guard guard(m_mutex);
    const auto found = m_messages.find(code);
    if (found == m_messages.end())
        return false;
    text.assign(found->second);
    return true;
}

bool setLastError(int code)
{
    // the code is kept sign-extended in a pointer-sized value and read back as its low 32 bits
    return lastErrorSlot().setValue(reinterpret_cast<const void*>(static_cast<intptr_t>(code)));
}

int getLastError()
{
    void* value = nullptr;
    if (!lastErrorSlot().getValue(&value))
        return 0;
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
}

void setErrMsg(int code, const char* text)
{
    CErrorMessageManager::instance().setMessage(code, text);
}

void setErrorMessage(int code, const std::string& text)
{
    CErrorMessageManager::instance().setMessage(code, text);
}

const char* getErrMsg(int code)
{
    // Another thread may replace the stored text at any moment, so each thread reads its own copy.
    thread_local std::map<int, std::string> t_copies;
    std::string text;
    if (!CErrorMessageManager::instance().getMessage(code, text))
        return "";
    // an unchanged text keeps the address handed out before
    std::string& copy = t_copies[code];
    if (copy != text)
        copy.assign(text);
    return copy.c_str();
}

std::string getErrorMessage(int code)
{
    std::string text;
    CErrorMessageManager::instance().getMessage(code, text);
    return text;
}

}  // namespace Infra
}  // namespace Vorna
