// The system natives: the version, enumeration into Java device records, and camera handles by index, key,
// user id or IP address.
#include <memory>
#include <string>

#include <GenICam/System.h>
#include <Infra/Mutex.h>
#include <Infra/Vector.h>

#include "GenICam/Src/JNIAPI/JniCameraTexts.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "GenICam/Src/JNIAPI/JniText.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Local frame of one device record: the record and its eight values.
constexpr jint kDeviceFrameCapacity = 16;

// The cameras of the latest enumeration, which creation by index reads; the mutex is held across an
// enumeration and across each creation, and is taken before the registry's.
struct SJniSystem
{
    // Each enumeration refills this list, so an index taken from an older one may name a different
    // camera or none. The shared pointers keep the cameras alive between an enumeration and a
    // later creation by index.
    Infra::TVector<ICameraPtr> cameras;
    Infra::CMutex mutex;
};

// The object is built on the first call, and the language makes that construction thread-safe, so
// natives running on different threads share one list and one mutex.
SJniSystem& jniSystem()
{
    static SJniSystem system;
    return system;
}

// The lookups of one enumeration, as local references deleted at the end.
class CDeviceInfoLookups
{
public:
    // The lookups run in sequence without a check after each; the one ok() at the end answers for
    // them all. A Java field that is renamed or gets another type no longer matches its name and
    // signature here, and enumDevices then returns null.
    explicit CDeviceInfoLookups(JNIEnv* env)
        : m_env(env)
    {
        CJniLookup lookup(env);
        list = lookup.localClass("java/util/ArrayList");
        listInit = lookup.method(list, "<init>", "()V");
        add = lookup.method(list, "add", "(Ljava/lang/Object;)Z");
        info = lookup.localClass("com/company/dadad/api/DeviceInfo");
        infoInit = lookup.method(info, "<init>", "()V");
        type = lookup.field(info, "type", "Lcom/company/dadad/enumeration/ECameraType;");
        key = lookup.field(info, "key", "Ljava/lang/String;");
        manufactureInfo = lookup.field(info, "manufactureInfo", "Ljava/lang/String;");
        modelName = lookup.field(info, "modelName", "Ljava/lang/String;");
        name = lookup.field(info, "name", "Ljava/lang/String;");
        serialNumber = lookup.field(info, "serialNumber", "Ljava/lang/String;");
        vendorName = lookup.field(info, "vendorName", "Ljava/lang/String;");
        deviceVersion = lookup.field(info, "deviceVersion", "Ljava/lang/String;");
        cameraType = lookup.localClass("com/company/dadad/enumeration/ECameraType");
        getEnumByValue =
            lookup.staticMethod(cameraType, "getEnumByValue", "(I)Lcom/company/dadad/enumeration/ECameraType;");
        m_ok = lookup.ok();
    }
    // Method and field IDs are not references and need no release, so just the three classes are
    // deleted. A class that was not found is null and is skipped.
    ~CDeviceInfoLookups()
    {
        for (jclass clazz : {list.clazz, info.clazz, cameraType.clazz}) {
            if (clazz != nullptr)
                m_env->DeleteLocalRef(clazz);
        }
    }
    CDeviceInfoLookups(const CDeviceInfoLookups&) = delete;
    CDeviceInfoLookups& operator=(const CDeviceInfoLookups&) = delete;

    bool ok() const { return m_ok; }

    SJniClass list;
    jmethodID listInit = nullptr;
    jmethodID add = nullptr;
    SJniClass info;
    jmethodID infoInit = nullptr;
    jfieldID type = nullptr;
    jfieldID key = nullptr;
    jfieldID manufactureInfo = nullptr;
    jfieldID modelName = nullptr;
    jfieldID name = nullptr;
    jfieldID serialNumber = nullptr;
    jfieldID vendorName = nullptr;
    jfieldID deviceVersion = nullptr;
    SJniClass cameraType;
    jmethodID getEnumByValue = nullptr;

private:
    // An environment belongs to one thread, so this object has to be created and destroyed on the
    // same thread, within one native call.
    JNIEnv* m_env;
    bool m_ok = false;
};

// Sets a text field; a camera's null text is the empty string.
bool setText(JNIEnv* env, const CJniClassManager::SJniString& strings, jobject record, jfieldID field,
             const ICameraPtr& camera, EJniCameraText which)
{
    std::string text;
    jniCameraText(camera, which, text, "JNI_enumDevices");
    jstring value = jniNewString(env, strings, text.c_str());
    // c_str() is never null, so a null here means that jniNewString failed, not that the camera
    // lacks the text.
    if (value == nullptr)
        return false;
    // The local reference to value is not deleted here: the frame that addDeviceInfo opened around
    // the record releases it.
    env->SetObjectField(record, field, value);
    return !jniRaised(env, "SetObjectField");
}

// Appends camera's record to list, inside a local frame of its own.
bool addDeviceInfo(JNIEnv* env, const CDeviceInfoLookups& lookups, const CJniClassManager::SJniString& strings,
                   jobject list, const ICameraPtr& camera)
{
    // A record needs nine references that last (itself, the enum constant and seven strings) plus
    // one byte array at a time inside jniNewString, so ten at most, within the 16 asked for. When
    // the push fails no frame exists, which is why this return does not pop one.
    if (env->PushLocalFrame(kDeviceFrameCapacity) != 0) {
        jniRaised(env, "PushLocalFrame");
        return false;
    }
    bool added = false;
    jobject record = env->NewObject(lookups.info.clazz, lookups.infoInit);
    if (record != nullptr) {
        // The exception check has to come before SetObjectField, because most JNI calls are not
        // allowed while an exception is pending. A null constant without an exception is stored as
        // it is.
        jobject type = env->CallStaticObjectMethod(lookups.cameraType.clazz, lookups.getEnumByValue,
                                                   static_cast<jint>(camera->getType()));
        if (!jniRaised(env, "ECameraType.getEnumByValue")) {
            env->SetObjectField(record, lookups.type, type);
            // The chain stops at the first text that fails, and a record filled halfway is then
            // not added to the list.
            added = setText(env, strings, record, lookups.key, camera, EJniCameraText::kKey) &&
                    setText(env, strings, record, lookups.manufactureInfo, camera, EJniCameraText::kManufactureInfo) &&
                    setText(env, strings, record, lookups.modelName, camera, EJniCameraText::kModelName) &&
                    setText(env, strings, record, lookups.name, camera, EJniCameraText::kName) &&
                    setText(env, strings, record, lookups.serialNumber, camera, EJniCameraText::kSerialNumber) &&
                    setText(env, strings, record, lookups.vendorName, camera, EJniCameraText::kVendorName) &&
                    setText(env, strings, record, lookups.deviceVersion, camera, EJniCameraText::kDeviceVersion);
        }
        if (added) {
            // ArrayList.add returns true whenever it returns, so its result is ignored and an
            // exception is the one failure to look for.
            env->CallBooleanMethod(list, lookups.add, record);
            added = !jniRaised(env, "ArrayList.add");
        }
    } else {
        jniRaised(env, "DeviceInfo()");
    }
    // Popping releases the record's local reference and those of its values, yet an added record
    // lives on because the list holds it. The list was created outside this frame and stays valid.
    env->PopLocalFrame(nullptr);
    return added;
}

jobject enumDevices(JNIEnv* env, jobject interfaceType)
{
    // The enum is turned into its number before any lookup or lock, so a bad argument leaves the
    // previous enumeration's cameras untouched.
    jint type = 0;
    if (!jniEnumValue(env, interfaceType, type)) {
        JNILOG_ERROR("JNI_enumDevices", "[JNI] The interfaceType is invalid.");
        return nullptr;
    }
    const CDeviceInfoLookups lookups(env);
    const CJniLocalStrings strings(env);
    if (!lookups.ok() || !strings.ok())
        return nullptr;
    jobject list = env->NewObject(lookups.list.clazz, lookups.listInit);
    if (list == nullptr) {
        jniRaised(env, "ArrayList()");
        return nullptr;
    }
    SJniSystem& system = jniSystem();
    // Held until the function returns, because the loop below reads system.cameras and another
    // enumeration would clear it meanwhile. The Java constructor, getEnumByValue and ArrayList.add
    // therefore run with the mutex held.
    Guard lock(system.mutex);
    system.cameras.clear();
    if (!CSystem::getInstance().discovery(system.cameras, static_cast<CSystem::EInterfaceType>(type))) {
        // creation by index finds nothing until an enumeration succeeds
        system.cameras.clear();
        env->DeleteLocalRef(list);
        return nullptr;
    }
    // With no cameras found the loop does nothing and the caller gets an empty list; null is kept
    // for failures.
    for (size_t i = 0; i < system.cameras.size(); ++i) {
        if (!system.cameras[i]) {
            JNILOG_ERROR("JNI_enumDevices", "[JNI] The cameraPtr[index:%d] is null.", static_cast<int>(i));
            continue;
        }
        if (!addDeviceInfo(env, lookups, strings.strings(), list, system.cameras[i])) {
            // One record that cannot be built fails the whole call, so Java gets null rather than
            // a partial list.
            env->DeleteLocalRef(list);
            return nullptr;
        }
    }
    return list;
}

// Holds what differs between the three creations by text: the name and messages for the log, and
// the CSystem method that finds the camera. createHandleByText does the rest once for all of them.
struct STextLookup
{
    const char* native;
    const char* emptyMessage;
    const char* allocMessage;
    ICameraPtr (CSystem::*find)(const char*) const;
};

const STextLookup kByCameraKey{"JNI_createCameraHandleByCameraKey", "[JNI] The cameraKey is null.",
                               "[JNI] Alloc pCameraKey memory fail.", &CSystem::getCameraPtr};
const STextLookup kByDeviceUserID{"JNI_createCameraHandleByDeviceUserID", "[JNI] The deviceUserID is null.",
                                  "[JNI] Alloc pDeviceUserID memory fail.", &CSystem::getCameraPtrByDeviceUserID};
const STextLookup kByIPAddress{"JNI_createCameraHandleByIPAddress", "[JNI] The IPAddress is null.",
                               "[JNI] Alloc pIPAddress memory fail.", &CSystem::getCameraPtrByIP};

// Converts the text, then finds the camera and creates its handle under the mutex; each failure of
// the conversion gives 0. A camera that was not found is not tested here: the pointer goes to
// createHandle as find returned it.
jlong createHandleByText(JNIEnv* env, jstring text, const STextLookup& how)
{
    std::unique_ptr<char[]> cText;
    {
        // The inner block ends the String lookups early, so their local references are gone before
        // the mutex is waited for, while cText outlives the block.
        const CJniLocalStrings strings(env);
        if (!strings.ok())
            return 0;
        switch (jniCText(env, strings.strings(), text, cText)) {
        case EJniText::kText:
            break;
        case EJniText::kEmpty:
            JNILOG_ERROR(how.native, "%s", how.emptyMessage);
            return 0;
        case EJniText::kNoMemory:
            JNILOG_ERROR(how.native, "%s", how.allocMessage);
            return 0;
        // Nothing is logged here because the JNI failure behind kFailed was already logged where
        // it happened.
        case EJniText::kFailed:
        default:
            return 0;
        }
    }
    SJniSystem& system = jniSystem();
    // The list is not read here, but the lock keeps the search and the creation from running in
    // the middle of an enumeration.
    Guard lock(system.mutex);
    ICameraPtr camera = (CSystem::getInstance().*how.find)(cText.get());
    // The C text has served its purpose once find has returned, so it is freed before the handle
    // is created.
    cText.reset();
    return CJniCommon::getInstance().createHandle(env, camera);
}

jstring version(JNIEnv* env)
{
    const char* text = CSystem::getInstance().getVersion();
    if (text == nullptr) {
        JNILOG_ERROR("JNI_getVersion", "[JNI] The version is null.");
        return nullptr;
    }
    const CJniLocalStrings strings(env);
    // The destructor of strings deletes the class and the charset name; the returned String is a
    // reference of its own and stays valid for the caller.
    return strings.ok() ? jniNewString(env, strings.strings(), text) : nullptr;
}

// The index counts in the list of the latest enumeration.
jlong createHandleByIndex(JNIEnv* env, jint index)
{
    SJniSystem& system = jniSystem();
    Guard lock(system.mutex);
    // With three cameras, 0 to 2 pass while 3 and -1 are refused. Before the first enumeration the
    // list is empty and any index is refused.
    if (index < 0 || static_cast<size_t>(index) >= system.cameras.size()) {
        JNILOG_ERROR("JNI_createCameraHandleByIndex", "[JNI] index [%d] is invalid!", static_cast<int>(index));
        return 0;
    }
    return CJniCommon::getInstance().createHandle(env, system.cameras[static_cast<size_t>(index)]);
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CJniCommon;
using Vorna::GenICam::jniGuarded;

// The jclass parameter marks a static native method. The body runs inside jniGuarded, which is
// given the same null that version() returns on failure.
jstring JNI_getVersion(JNIEnv* env, jclass)
{
    return jniGuarded<jstring>(nullptr, __func__, [&] { return Vorna::GenICam::version(env); });
}

jobject JNI_enumDevices(JNIEnv* env, jclass, jobject type)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::enumDevices(env, type); });
}

jlong JNI_createCameraHandleByIndex(JNIEnv* env, jclass, jint index)
{
    return jniGuarded<jlong>(0, __func__, [&] { return Vorna::GenICam::createHandleByIndex(env, index); });
}

jlong JNI_createCameraHandleByCameraKey(JNIEnv* env, jclass, jstring cameraKey)
{
    return jniGuarded<jlong>(
        0, __func__, [&] { return Vorna::GenICam::createHandleByText(env, cameraKey, Vorna::GenICam::kByCameraKey); });
}

jlong JNI_createCameraHandleByDeviceUserID(JNIEnv* env, jclass, jstring deviceUserID)
{
    return jniGuarded<jlong>(0, __func__, [&] {
        return Vorna::GenICam::createHandleByText(env, deviceUserID, Vorna::GenICam::kByDeviceUserID);
    });
}

jlong JNI_createCameraHandleByIPAddress(JNIEnv* env, jclass, jstring ipAddress)
{
    return jniGuarded<jlong>(
        0, __func__, [&] { return Vorna::GenICam::createHandleByText(env, ipAddress, Vorna::GenICam::kByIPAddress); });
}

void JNI_destroyCameraHandle(JNIEnv* env, jclass, jlong handle)
{
    // The lambda returns an int because jniGuarded is used with a result type throughout; the 0 is
    // dropped, as this native returns nothing.
    jniGuarded<int>(0, __func__, [&] {
        CJniCommon::getInstance().destroyHandle(env, handle);
        return 0;
    });
}
