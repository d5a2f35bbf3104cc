// The natives whose work is not written yet: each is bound like the others and answers its failure result
// (false, 0 or null), whatever its arguments.
#include "GenICam/Src/JNIAPI/JniNatives.h"

// TODO(feature): the event natives.

// JNIEventSubscribeMethodsGroup
jboolean JNI_subscribeConnectArg(JNIEnv*, jclass, jlong, jobject)
{
    // No global reference to the object is taken, so nothing here keeps it alive after the call.
    // No exception is raised either: Java learns of the refusal from the returned false alone.
    return JNI_FALSE;
}

jboolean JNI_unsubscribeConnectArg(JNIEnv*, jclass, jlong, jobject)
{
    // As the subscribing side keeps nothing, there is no registration to look up or remove here.
    return JNI_FALSE;
}

// The Ex forms take one more object. The parameters stay unnamed because none is read, which also
// avoids unused-parameter warnings.
jboolean JNI_subscribeConnectArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeConnectArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeStreamArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeStreamArg(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeStreamArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeStreamArgEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeParamUpdate(JNIEnv*, jclass, jlong, jobject)
{
    // The jlong is not looked at, so 0 gives the same answer as any other value.
    return JNI_FALSE;
}

jboolean JNI_unsubscribeParamUpdate(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeParamUpdateEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeParamUpdateEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeMsgChannel(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeMsgChannel(JNIEnv*, jclass, jlong, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_subscribeMsgChannelEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    return JNI_FALSE;
}

jboolean JNI_unsubscribeMsgChannelEx(JNIEnv*, jclass, jlong, jobject, jobject)
{
    // Repeated calls give the same false, since no state changes between them.
    return JNI_FALSE;
}
