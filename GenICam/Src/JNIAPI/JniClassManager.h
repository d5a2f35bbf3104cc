// CJniClassManager: the Java classes, constructors, methods and fields one camera handle of the Java bindings
// uses, looked up once, and the Java objects the application registered for each callback kind.
#pragma once

#include <jni.h>

namespace Vorna {
namespace GenICam {

// A plain record: the class references and the charset name are JNI global references, the rest are
// identifiers; all null until initClassManager. The getters return copies.
// Owns:      the global references it holds: the 18 class and text references until uninitClassManager,
//            each registered object until its kind is registered again, unregistered or released.
// Calls in:  initClassManager and uninitClassManager on the thread creating or ending the handle; the
//            register, unregister and release operations under the handle's mutex of their kind, which the
//            callbacks of that kind hold while they read the kind's objects. The class and identifier
//            parts never change after initClassManager and are read without a lock.
class CJniClassManager
{
public:
    struct SJniString
    {
        jclass clazz = nullptr;
        jstring charsetName = nullptr;  // "utf-8"
        jmethodID init = nullptr;       // "([BLjava/lang/String;)V"
        jmethodID getBytes = nullptr;   // "(Ljava/lang/String;)[B"
    };
    struct SJniArrayList
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jmethodID add = nullptr;
    };
    struct SJniFrameData
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID valid = nullptr;
        jfieldID image = nullptr;
        jfieldID imageSize = nullptr;
        jfieldID frameStatus = nullptr;
        jfieldID imageWidth = nullptr;
        jfieldID imageHeight = nullptr;
        jfieldID imagePixelFormat = nullptr;
        jfieldID blockID = nullptr;
        jfieldID imageTimeStamp = nullptr;
        jfieldID imagePaddingX = nullptr;
        jfieldID imagePaddingY = nullptr;
        jfieldID payLoadTypesList = nullptr;
        jfieldID chunkCount = nullptr;
        jfieldID chunkDataList = nullptr;
    };
    struct SJniFrameChunkData
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID chunkID = nullptr;
        jfieldID chunkNameList = nullptr;
    };
    struct SJniStreamStatisticsInfo
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID cameraType = nullptr;
        jfieldID pcieStatisticsInfo = nullptr;
        jfieldID u3vStatisticsInfo = nullptr;
        jfieldID gigeStatisticsInfo = nullptr;
    };
    // The PCIe and the USB3 Vision parts have the same fields.
    struct SJniTransportStatisticsInfo
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID imageError = nullptr;
        jfieldID lostPacketBlock = nullptr;
        jfieldID missingBlockID = nullptr;
        jfieldID imageReceived = nullptr;
        jfieldID fps = nullptr;
        jfieldID bandwidth = nullptr;
    };
    struct SJniGigEStatisticsInfo
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID lostPacket = nullptr;
        jfieldID resendPacket = nullptr;
        jfieldID resendRequest = nullptr;
        jfieldID redundantPacket = nullptr;
        jfieldID recoveredPacket = nullptr;
        jfieldID invalidFormatPacket = nullptr;
        jfieldID imageError = nullptr;
        jfieldID lostPacketBlock = nullptr;
        jfieldID tooManyConsecutiveResendsBlock = nullptr;
        jfieldID tooManyLostPacketBlock = nullptr;
        jfieldID missingBlockID = nullptr;
        jfieldID imageReceived = nullptr;
        jfieldID fps = nullptr;
        jfieldID bandwidth = nullptr;
    };
    struct SJniSStreamArg
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID channel = nullptr;
        jfieldID blockID = nullptr;
        jfieldID timestamp = nullptr;
        jfieldID streamEventStatus = nullptr;
        jfieldID status = nullptr;
    };
    struct SJniSParamUpdataArg
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID isPoll = nullptr;
        jfieldID paramNamesList = nullptr;
    };
    struct SJniSMsgChannelArg
    {
        jclass clazz = nullptr;
        jmethodID init = nullptr;
        jfieldID eventID = nullptr;
        jfieldID channelID = nullptr;
        jfieldID blockID = nullptr;
        jfieldID timestamp = nullptr;
        jfieldID paramNamesList = nullptr;
    };
    // The registered objects (global references; a camera object only for an Ex registration), then the
    // methods of "com/company/dadad/api/EventCallBack", plain and Ex per kind.
    struct SJniEventCallBack
    {
        jobject frameCallback = nullptr;
        jobject frameCamera = nullptr;
        jobject connectCallback = nullptr;
        jobject connectCamera = nullptr;
        jobject streamCallback = nullptr;
        jobject streamCamera = nullptr;
        jobject paramUpdateCallback = nullptr;
        jobject paramUpdateCamera = nullptr;
        jobject msgChannelCallback = nullptr;
        jobject msgChannelCamera = nullptr;
        jmethodID frameArgProc = nullptr;
        jmethodID frameArgProcEx = nullptr;
        jmethodID connectArgProc = nullptr;
        jmethodID connectArgProcEx = nullptr;
        jmethodID streamArgProc = nullptr;
        jmethodID streamArgProcEx = nullptr;
        jmethodID paramUpdataProc = nullptr;
        jmethodID paramUpdataProcEx = nullptr;
        jmethodID msgChannelProc = nullptr;
        jmethodID msgChannelProcEx = nullptr;
    };
    // An enumeration class and its static "getEnumByValue", which turns a library code into a constant.
    struct SJniEnum
    {
        jclass clazz = nullptr;
        jmethodID getEnumByValue = nullptr;
    };

    // The kinds of registered objects, in the order of their pairs.
    enum class EKind : int
    {
        kFrame = 0,
        kConnect = 1,
        kStream = 2,
        kParamUpdate = 3,
        kMsgChannel = 4,
    };
    static constexpr int kKinds = 5;

    CJniClassManager() = default;
    CJniClassManager(const CJniClassManager&) = delete;
    CJniClassManager& operator=(const CJniClassManager&) = delete;
    // Releases nothing: uninitClassManager and the unregister and release operations do, on a thread that
    // has an environment.
    ~CJniClassManager() = default;

    // Looks every class and member up. False when one is missing: each missing one is logged with its
    // name and its exception cleared, no exception stays pending, and what was found stays held for
    // uninitClassManager. The members of a missing class are not looked up.
    bool initClassManager(JNIEnv* env);
    // Deletes the class references and the charset name (not the registered objects) and clears them.
    void uninitClassManager(JNIEnv* env);

    SJniString getJniString() const { return m_string; }
    SJniArrayList getJniArrayList() const { return m_arrayList; }
    SJniFrameData getJniFrameData() const { return m_frameData; }
    SJniFrameChunkData getJniFrameChunkData() const { return m_frameChunkData; }
    SJniStreamStatisticsInfo getJniStreamStatisticsInfo() const { return m_streamStatisticsInfo; }
    SJniTransportStatisticsInfo getJniPCIEStatisticsInfo() const { return m_pcieStatisticsInfo; }
    SJniTransportStatisticsInfo getJniU3VStatisticsInfo() const { return m_u3vStatisticsInfo; }
    SJniGigEStatisticsInfo getJniGigEStatisticsInfo() const { return m_gigeStatisticsInfo; }
    SJniSStreamArg getJniSStreamArg() const { return m_streamArg; }
    SJniSParamUpdataArg getJniSParamUpdataArg() const { return m_paramUpdataArg; }
    SJniSMsgChannelArg getJniSMsgChannelArg() const { return m_msgChannelArg; }
    SJniEventCallBack getJniEventCallBack() const { return m_eventCallBack; }
    SJniEnum getJniEPixelType() const { return m_pixelType; }
    SJniEnum getJniEPayloadType() const { return m_payloadType; }
    SJniEnum getJniEConnectStatus() const { return m_connectStatus; }
    SJniEnum getJniEStreamEvent() const { return m_streamEvent; }
    SJniEnum getJniEMsgEventID() const { return m_msgEventID; }
    SJniEnum getJniECameraType() const { return m_cameraType; }

    // Register: the kind's earlier objects are released and callback (and camera, which may be null) held
    // instead; true. Unregister: false, changing nothing, when callback is not the object held ("[JNI] Proc
    // is not attached!") or camera not the camera object held ("[JNI] extraData is different!"; a null camera
    // matches only a null one held); otherwise the kind's objects are released and true.
    bool jniAttachFrameArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniDetchFrameArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniSubscribeConnectArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniUnsubscribeConnectArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniSubscribeStreamArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniUnsubscribeStreamArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniSubscribeParamUpdataArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniUnsubscribeParamUpdataArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniSubscribeMsgChannelArgProc(JNIEnv* env, jobject callback, jobject camera);
    bool jniUnsubscribeMsgChannelArgProc(JNIEnv* env, jobject callback, jobject camera);

    // Releases the kind's objects whatever they are: what ending a handle does.
    void releaseKind(JNIEnv* env, EKind kind);

private:
    bool attach(JNIEnv* env, EKind kind, jobject callback, jobject camera);
    bool detach(JNIEnv* env, EKind kind, jobject callback, jobject camera);
    jobject& callbackOf(EKind kind);
    jobject& cameraOf(EKind kind);

    SJniString m_string;
    SJniArrayList m_arrayList;
    SJniFrameData m_frameData;
    SJniFrameChunkData m_frameChunkData;
    SJniStreamStatisticsInfo m_streamStatisticsInfo;
    SJniTransportStatisticsInfo m_pcieStatisticsInfo;
    SJniTransportStatisticsInfo m_u3vStatisticsInfo;
    SJniGigEStatisticsInfo m_gigeStatisticsInfo;
    SJniSStreamArg m_streamArg;
    SJniSParamUpdataArg m_paramUpdataArg;
    SJniSMsgChannelArg m_msgChannelArg;
    SJniEventCallBack m_eventCallBack;
    SJniEnum m_pixelType;
    SJniEnum m_payloadType;
    SJniEnum m_connectStatus;
    SJniEnum m_streamEvent;
    SJniEnum m_msgEventID;
    SJniEnum m_cameraType;
};

}  // namespace GenICam
}  // namespace Vorna
