#include "GenICam/Src/JNIAPI/JniVmGate.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>

#include <jvmti.h>

#include "GenICam/Src/LibraryEnd.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = std::unique_lock<std::mutex>;

// The passes of the calling thread inside the gate.
thread_local int t_passes = 0;

void JNICALL onVmDeath(jvmtiEnv*, JNIEnv*)
{
    CJniVmGate::instance().close();
}

}  // namespace

CJniVmGate& CJniVmGate::instance()
{
    static CJniVmGate* const gate = new CJniVmGate;
    return *gate;
}

CJniVmGate::CJniVmGate()
{
    // the library's end comes before the objects the deliveries use go; also where no death event comes
    // (a program that made the machine itself and never destroys it)
    LibraryEnd::add([] { instance().close(); });
}

bool CJniVmGate::enter()
{
    Guard lock(m_mutex);
    if (m_closed)
        return false;
    ++m_inside;
    ++t_passes;
    return true;
}

void CJniVmGate::leave()
{
    Guard lock(m_mutex);
    --m_inside;
    --t_passes;
    m_left.notify_all();
}

void CJniVmGate::close()
{
    Guard lock(m_mutex);
    m_closed = true;
    const bool left =
        m_left.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [this] { return m_inside <= t_passes; });
    if (!left)
        KXLOG_ERROR("[JNI] %d callbacks into Java did not return at the end.", m_inside - t_passes);
}

bool CJniVmGate::closed() const
{
    Guard lock(m_mutex);
    return m_closed;
}

bool CJniVmGate::watchVmEnd(JavaVM* vm)
{
    static std::atomic<bool> watching{false};
    if (watching.exchange(true))
        return true;
    instance();
    // the machine keeps the event's address for its life: the library stays mapped as long, also when its
    // class loader goes
    Dl_info self = {};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&onVmDeath), &self, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
        object == nullptr ||
        // the program itself (a name of "") is never unloaded; a library is kept by a reference of its own
        (object->l_name[0] != '\0' && dlopen(object->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)) {
        KXLOG_ERROR("[JNI] The library cannot be kept loaded: the end of the virtual machine is not watched.");
        return false;
    }
    jvmtiEnv* tools = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&tools), JVMTI_VERSION_1_0) != JNI_OK || tools == nullptr) {
        KXLOG_ERROR("[JNI] No tool interface: the end of the virtual machine is not watched.");
        return false;
    }
    jvmtiEventCallbacks callbacks = {};
    callbacks.VMDeath = &onVmDeath;
    if (tools->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof(callbacks))) != JVMTI_ERROR_NONE ||
        tools->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr) != JVMTI_ERROR_NONE) {
        KXLOG_ERROR("[JNI] The end of the virtual machine is not watched.");
        return false;
    }
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
