// Frames as Java FrameData objects: the image in the handle's output layout (through its converter), the
// description fields, the payload-type and chunk lists; and the handle's text conversions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/JNIAPI/JniHandle.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniRecords.h"
#include "GenICam/Src/JNIAPI/JniText.h"
#include "ImageConvert/ImageConvert.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// One chunk's record, its name list and the name being added.
constexpr jint kChunkFrameCapacity = 8;
// A Java array's length is a signed 32-bit count.
constexpr uint32_t kMaxJavaArrayBytes = INT32_MAX;

// Formats without a case of their own become BGRA32. Raw and undefined do not get this far, since
// setFrameDataBuffer() copies those without converting.
IMGCNV_EErr convertTo(uint32_t outFormat, const unsigned char* source, IMGCNV_SImageDesc& desc, unsigned char* target,
                      uint32_t& length, uint32_t demosaic)
{
    switch (outFormat) {
    case CImageConvert::kBGR24:
        return IMGCNV_ConvertToBGR24_Ex(source, &desc, target, &length, demosaic);
    case CImageConvert::kRGB24:
        return IMGCNV_ConvertToRGB24_Ex(source, &desc, target, &length, demosaic);
    case CImageConvert::kMono8:
        return IMGCNV_ConvertToMono8_Ex(source, &desc, target, &length, demosaic);
    case CImageConvert::kBGRA32:
    default:
        return IMGCNV_ConvertToBGRA32_Ex(source, &desc, target, &length, demosaic);
    }
}

// The image bytes a frame holds: never more than its block does.
uint32_t imageBytes(const CFrame& frame)
{
    // The result bounds what is read from the source: with an image size of 5000 and a block of
    // 4096 bytes it is 4096, so neither the copy nor the converter is told of bytes past the
    // block.
    return std::min(frame.getImageSize(), frame.size());
}

// Sets image to a new array of the first length bytes of bytes, and imageSize to size.
bool storeImage(JNIEnv* env, const CJniClassManager::SJniFrameData& type, jobject frameData, const unsigned char* bytes,
                uint32_t length, uint32_t size)
{
    // Has to precede the casts to jsize: 3000000000 bytes would turn into the negative length
    // -1294967296.
    if (length > kMaxJavaArrayBytes) {
        KXLOG_ERROR("[JNI] An image of %u bytes does not fit a Java array!", length);
        return false;
    }
    jbyteArray image = env->NewByteArray(static_cast<jsize>(length));
    if (jniRaised(env, "NewByteArray") || image == nullptr)
        return false;
    // Copies the bytes, so the Java array depends neither on the frame's block nor on the
    // converter's buffer, which the next frame overwrites.
    env->SetByteArrayRegion(image, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte*>(bytes));
    const bool stored = !jniRaised(env, "SetByteArrayRegion");
    // Both fields are set only after a complete copy, so a failure leaves them as the constructor
    // made them.
    if (stored) {
        env->SetObjectField(frameData, type.image, image);
        env->SetIntField(frameData, type.imageSize, static_cast<jint>(size));
    }
    // The object's field keeps the array alive from here on, so the local reference can go whether
    // or not the copy succeeded.
    env->DeleteLocalRef(image);
    return stored;
}

}  // namespace

// Returns a new local reference, or null when any part fails. An invalid frame is not a failure:
// it gives an object in which only the valid flag has been set, so callers must read that flag
// first.
jobject CJniHandle::createFrameDataObject(JNIEnv* env, const CFrame& frame)
{
    const CJniClassManager::SJniFrameData type = m_classManager->getJniFrameData();
    jobject data = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "FrameData()") || data == nullptr)
        return nullptr;
    env->SetBooleanField(data, type.valid, frame.valid() ? JNI_TRUE : JNI_FALSE);
    if (!frame.valid())
        return data;
    // The image comes first, so a failed conversion costs no lists. A half-filled object is
    // dropped rather than returned.
    if (!setFrameDataBuffer(env, data, frame) || !setFrameDataFields(env, data, frame)) {
        env->DeleteLocalRef(data);
        return nullptr;
    }
    return data;
}

// Copies the source bytes for raw and undefined output. For the other formats it converts into the
// handle's buffer and copies from there; false means that no image was stored.
bool CJniHandle::setFrameDataBuffer(JNIEnv* env, jobject frameData, const CFrame& frame)
{
    const CJniClassManager::SJniFrameData type = m_classManager->getJniFrameData();
    const uint32_t outFormat = getImageOutFormat();
    const uint32_t sourceBytes = imageBytes(frame);
    const auto* source = static_cast<const unsigned char*>(frame.getImage());
    if (outFormat == CImageConvert::kRaw || outFormat == CImageConvert::kUndefined)
        return storeImage(env, type, frameData, source, sourceBytes, sourceBytes);

    const uint32_t width = frame.getImageWidth();
    const uint32_t height = frame.getImageHeight();
    const uint32_t pixelFormat = frame.getImagePixelFormat();
    const uint32_t needed = CImageConvert::getBufferSize(width, height, pixelFormat, outFormat);
    // The converter is kept between frames and replaced only when the needed size changes: frames
    // that each need 3000 bytes share one, and the first that needs 4000 brings a new one. With
    // nothrow, a failed allocation of the object shows up as the null tested next.
    if (!m_imageConvert || m_imageConvert->size() != needed)
        m_imageConvert = Memory::TSharedPtr<CImageConvert>(new (std::nothrow) CImageConvert(frame, needed));
    if (!m_imageConvert) {
        KXLOG_ERROR("[JNI] m_imageConvertSptr is null!");
        return false;
    }
    unsigned char* const buffer = m_imageConvert->buffer();
    // The converter object can exist without its buffer, so this needs a test of its own.
    if (buffer == nullptr) {
        KXLOG_ERROR("[JNI] imageConvertBuffer is null!");
        return false;
    }
    // the buffer holds what the layer writes for this description: the size rule is the layer's
    IMGCNV_SImageDesc desc = {width,       height,     frame.getImagePadddingX(), frame.getImagePadddingY(),
                              sourceBytes, pixelFormat};
    uint32_t length = 0;
    if (convertTo(outFormat, source, desc, buffer, length, getImageBayerDemosaic()) != IMGCNV_OK) {
        KXLOG_ERROR("[JNI] Image convert is failed!");
        return false;
    }
    // The count must match exactly. If 3000 bytes were expected and 2900 written, the last 100
    // could still be those of an earlier frame.
    if (length != m_imageConvert->size()) {
        KXLOG_ERROR("[JNI] ConvertBufferSize[%u] != dstDataSize[%d]", m_imageConvert->size(), static_cast<int>(length));
        return false;
    }
    return storeImage(env, type, frameData, buffer, length, m_imageConvert->size());
}

// Stops at the first value that cannot be made and returns false, upon which
// createFrameDataObject() drops the whole object, including the image already set.
bool CJniHandle::setFrameDataFields(JNIEnv* env, jobject frameData, const CFrame& frame)
{
    const CJniClassManager::SJniFrameData type = m_classManager->getJniFrameData();
    env->SetIntField(frameData, type.frameStatus, static_cast<jint>(frame.getFrameStatus()));
    // Java's int is signed, so an unsigned value above 2147483647 arrives negative; 4294967295
    // would read as -1.
    env->SetIntField(frameData, type.imageWidth, static_cast<jint>(frame.getImageWidth()));
    env->SetIntField(frameData, type.imageHeight, static_cast<jint>(frame.getImageHeight()));
    jobject pixelFormat = nullptr;
    // This is the format of the frame as received, even when setFrameDataBuffer() has stored the
    // image in another layout. A value without a constant fails the whole frame.
    if (!jniEnumConstant(env, m_classManager->getJniEPixelType(), static_cast<jint>(frame.getImagePixelFormat()),
                         pixelFormat))
        return false;
    env->SetObjectField(frameData, type.imagePixelFormat, pixelFormat);
    // The block id and the timestamp go over as string objects, not as ints, so a value too large
    // for an int is not cut.
    jstring blockId = jniDecimal(env, frame.getBlockId());
    if (blockId == nullptr)
        return false;
    env->SetObjectField(frameData, type.blockID, blockId);
    jstring timestamp = jniDecimal(env, frame.getImageTimeStamp());
    if (timestamp == nullptr)
        return false;
    env->SetObjectField(frameData, type.imageTimeStamp, timestamp);
    env->SetIntField(frameData, type.imagePaddingX, static_cast<jint>(frame.getImagePadddingX()));
    env->SetIntField(frameData, type.imagePaddingY, static_cast<jint>(frame.getImagePadddingY()));
    jobject payloadTypes = createPayLoadTypesListObject(env, frame);
    if (payloadTypes == nullptr)
        return false;
    env->SetObjectField(frameData, type.payLoadTypesList, payloadTypes);
    // Agrees with the length of the list made next, which gets one entry per index or fails as a
    // whole.
    env->SetIntField(frameData, type.chunkCount, static_cast<jint>(frame.getChunkCount()));
    jobject chunks = createChunkDataListObject(env, frame);
    if (chunks == nullptr)
        return false;
    env->SetObjectField(frameData, type.chunkDataList, chunks);
    return true;
}

jobject CJniHandle::createPayLoadTypesListObject(JNIEnv* env, const CFrame& frame)
{
    const CJniClassManager::SJniArrayList lists = m_classManager->getJniArrayList();
    jobject list = env->NewObject(lists.clazz, lists.init);
    if (jniRaised(env, "ArrayList()") || list == nullptr)
        return nullptr;
    Infra::TVector<CFrame::EPayloadType> types;
    // When the frame cannot tell its payload types the list comes back empty, not null, so the
    // frame is still delivered.
    if (!frame.getPayLoadTypes(types))
        return list;
    for (const CFrame::EPayloadType payloadType : types) {
        jobject constant = nullptr;
        // The add runs only after the lookup has succeeded, so a failed lookup puts nothing in the
        // list.
        const bool added =
            jniEnumConstant(env, m_classManager->getJniEPayloadType(), static_cast<jint>(payloadType), constant) &&
            jniAdd(env, *m_classManager, list, constant);
        // The list holds its own reference. Releasing the local one on each turn keeps their
        // number constant however many types there are.
        if (constant != nullptr)
            env->DeleteLocalRef(constant);
        if (!added) {
            env->DeleteLocalRef(list);
            return nullptr;
        }
    }
    return list;
}

jobject CJniHandle::createChunkDataListObject(JNIEnv* env, const CFrame& frame)
{
    const CJniClassManager::SJniArrayList lists = m_classManager->getJniArrayList();
    jobject list = env->NewObject(lists.clazz, lists.init);
    if (jniRaised(env, "ArrayList()") || list == nullptr)
        return nullptr;
    const uint32_t count = frame.getChunkCount();
    for (uint32_t index = 0; index < count; ++index) {
        // All or nothing: one entry that cannot be built discards those already added. A chunk
        // that merely cannot be read does not count as such, as addChunk() still adds a record for
        // it.
        if (!addChunk(env, frame, index, list)) {
            env->DeleteLocalRef(list);
            return nullptr;
        }
    }
    return list;
}

// Builds one record with its name list and appends it to list. Each early return leaves list
// unchanged, because the append is the last step.
bool CJniHandle::addChunk(JNIEnv* env, const CFrame& frame, uint32_t index, jobject list)
{
    const CJniClassManager::SJniArrayList lists = m_classManager->getJniArrayList();
    const CJniClassManager::SJniFrameChunkData type = m_classManager->getJniFrameChunkData();
    // the chunk's references go with this frame; the list holds what it needs
    const CJniLocalFrame chunkFrame(env, kChunkFrameCapacity);
    if (!chunkFrame.pushed())
        return false;
    jobject chunk = env->NewObject(type.clazz, type.init);
    if (jniRaised(env, "FrameChunkData()") || chunk == nullptr)
        return false;
    jobject names = env->NewObject(lists.clazz, lists.init);
    if (jniRaised(env, "ArrayList()") || names == nullptr)
        return false;
    // a chunk that cannot be read stays in the list, with id 0 and no names
    uint32_t chunkId = 0;
    Infra::TVector<Infra::CString> values;
    if (frame.getChunkDataByIndex(index, chunkId, values)) {
        for (const Infra::CString& value : values) {
            // Leaving here needs no clean-up, since chunkFrame releases the record, the name list
            // and its strings.
            if (!jniAddString(env, *m_classManager, names, value.c_str()))
                return false;
        }
    }
    env->SetIntField(chunk, type.chunkID, static_cast<jint>(chunkId));
    env->SetObjectField(chunk, type.chunkNameList, names);
    // The list was created outside chunkFrame and so outlives it; the record stays reachable
    // through the list alone.
    return jniAdd(env, *m_classManager, list, chunk);
}

jstring CJniHandle::cstringTojstring(JNIEnv* env, const char* text)
{
    return jniNewString(env, m_classManager->getJniString(), text);
}

// The caller owns the returned array and must free it with delete[]. Null means that no text was
// made, and only a lack of memory is logged.
char* CJniHandle::jstringTocstring(JNIEnv* env, jstring text)
{
    std::unique_ptr<char[]> made;
    if (jniCText(env, m_classManager->getJniString(), text, made) == EJniText::kNoMemory)
        KXLOG_ERROR("[JNI] Alloc cstr memory fail.");
    return made.release();
}

}  // namespace GenICam
}  // namespace Vorna
