// The C interface's image functions (pixel conversion, rotation, flip) and recording functions, and the
// handle object's parts behind them.
#include <cinttypes>
#include <cstdint>
#include <memory>

#include <GenICam/PYXApi.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/ConvertedImageSize.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "GenICam/Src/PYXAPI/PYXRecordVideo.h"
#include "ImageConvert/ImageConvert.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;
using Transform = IMGCNV_EErr (*)(const unsigned char*, IMGCNV_SImageDesc*, unsigned char*, uint32_t*);

// The bytes a conversion writes (the rule both callers of the conversion layer share), in 64 bits so that no
// size wraps; 0 for an unlisted source.
uint64_t getDstDataSize(uint32_t width, uint32_t height, uint32_t source, uint32_t destination)
{
    // Four bytes is the starting value, so BGRA8 and any destination not named below are both
    // sized at four. An unknown destination is not refused here; convertTo answers it with
    // IMGCNV_UNSUPPORTED once the size test has passed.
    uint32_t bytesPerPixel = 4;
    if (destination == PYX_PIXEL_TYPE_MONO8)
        bytesPerPixel = 1;
    else if (destination == PYX_PIXEL_TYPE_RGB8 || destination == PYX_PIXEL_TYPE_BGR8)
        bytesPerPixel = 3;
    return convertedImageSize(width, height, source, bytesPerPixel);
}

// Keeps the layer's status values out of the C interface: every image function's result passes
// through here, and a status added to the layer later reads as PYX_STATUS_FAILED until it gets its
// own case.
int convertImgErrToPYXErr(IMGCNV_EErr status)
{
    switch (status) {
    case IMGCNV_OK:
        return PYX_STATUS_OK;
    case IMGCNV_BAD_ARGUMENT:
        return PYX_STATUS_BAD_ARGUMENT;
    case IMGCNV_OUT_OF_MEMORY:
        return PYX_STATUS_OUT_OF_MEMORY;
    case IMGCNV_UNSUPPORTED:
        return PYX_STATUS_NOT_SUPPORTED;
    default:  // IMGCNV_FAILED and anything unlisted
        return PYX_STATUS_FAILED;
    }
}

// Picks the layer's function by destination format. The target's capacity is not passed on, and
// length arrives holding whatever the caller's nDstDataLen held, so the caller must have compared
// the needed size with the buffer first, as pixelConvert does. demosaic goes through unchanged for
// every destination.
IMGCNV_EErr convertTo(uint32_t destination, const unsigned char* source, IMGCNV_SImageDesc& desc, unsigned char* target,
                      uint32_t& length, uint32_t demosaic)
{
    switch (destination) {
    case PYX_PIXEL_TYPE_MONO8:
        return IMGCNV_ConvertToMono8_Ex(source, &desc, target, &length, demosaic);
    case PYX_PIXEL_TYPE_RGB8:
        return IMGCNV_ConvertToRGB24_Ex(source, &desc, target, &length, demosaic);
    case PYX_PIXEL_TYPE_BGR8:
        return IMGCNV_ConvertToBGR24_Ex(source, &desc, target, &length, demosaic);
    case PYX_PIXEL_TYPE_BGRA8:
        return IMGCNV_ConvertToBGRA32_Ex(source, &desc, target, &length, demosaic);
    default:
        return IMGCNV_UNSUPPORTED;
    }
}

// What rotateImage and flipImage share: their record (both have the same fields), the choice of the
// layer's function and its name in the lines.
template <class Param, size_t kChoices>
struct STransformCall
{
    // Not const, because the layer writes nDstDataLen through it.
    Param& param;
    // Used directly as the index into functions, so it must stay below kChoices; transform tests
    // that before the call.
    uint32_t choice;  // the angle or flip type
    // A reference to an array keeps the length in the type: a table whose entry count differs from
    // kChoices does not compile, so the bound tested in transform cannot drift from the table.
    const Transform (&functions)[kChoices];
    const char* choiceText;  // "rotation angle" or "flip type"
};

// Steps 1 to 4 of rotation and flip, logged in function's name: -109 for a destination smaller than the
// source, -113 for a format or choice the layer lacks, else the layer's status mapped. desc is left as
// the layer left it.
template <class Param, size_t kChoices>
int transform(const STransformCall<Param, kChoices>& call, IMGCNV_SImageDesc& desc, const char* serial,
              const char* function)
{
    // The order of the tests decides which error a call with several faults gets: buffer size
    // first, then pixel format, then choice. Each of these refusals returns before desc is
    // assigned and before nDstDataLen is touched.
    Param& param = call.param;
    // the layer refuses a source shorter than the image, and writes exactly the image's bytes
    if (param.nSrcDataLen > param.nDstBufSize) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function,
               "SerialNumber=[%s] : Insufficient memory! nDstDataLen(%u) > nDstBufSize(%u)", serial, param.nSrcDataLen,
               param.nDstBufSize);
        return PYX_STATUS_BUFFER_TOO_SMALL;
    }
    // Only formats with whole bytes per pixel, one or three, get through. The four-byte BGRA8 that
    // pixelConvert can produce is refused here, so such a result cannot be rotated or flipped.
    if (param.ePixelFormat != PYX_PIXEL_TYPE_MONO8 && param.ePixelFormat != PYX_PIXEL_TYPE_RGB8 &&
        param.ePixelFormat != PYX_PIXEL_TYPE_BGR8) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "SerialNumber=[%s] : Not support pixel format=[0x%x]!", serial,
               param.ePixelFormat);
        return PYX_STATUS_NOT_SUPPORTED;
    }
    // The choice is unsigned, so this one comparison covers both ends: a value the line below
    // prints as -1 is 4294967295 here and fails like 3 does for the three rotations.
    if (call.choice >= kChoices) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "SerialNumber=[%s] : Not support %s=[%d]!", serial,
               call.choiceText, static_cast<int>(call.choice));
        return PYX_STATUS_NOT_SUPPORTED;
    }
    // The two zeros are the paddings, which pixelConvert fills from its record but rotation and
    // flip leave at none. Source rows are therefore described as lying directly one after another.
    desc = {param.nWidth, param.nHeight, 0, 0, param.nSrcDataLen, param.ePixelFormat};
    return convertImgErrToPYXErr(call.functions[call.choice](static_cast<const unsigned char*>(param.pSrcData), &desc,
                                                             static_cast<unsigned char*>(param.pDstBuf),
                                                             &param.nDstDataLen));
}

// The position in the table is the value the caller passes: eRotationAngle 0 selects 90 degrees, 1
// selects 180 and 2 selects 270. Reordering the entries would change what existing callers get
// without any compile error.
constexpr Transform kRotations[] = {IMGCNV_RotationToAngle90, IMGCNV_RotationToAngle180, IMGCNV_RotationToAngle270};
// Indexed by eFlipType in the same way: 0 is the vertical flip and 1 the horizontal one. A new
// entry also needs the count in flipImage's STransformCall raised.
constexpr Transform kFlips[] = {IMGCNV_FlipToVertical, IMGCNV_FlipToHorizontal};

}  // namespace

// ---- image functions ----

int CPYXHandle::pixelConvert(_PYX_PixelConvertParam& param) const
{
    // For an unlisted source this is 0, which passes the test below against any buffer. Such a
    // source is stopped only by the convertSourceKind test further down, so that test must stay
    // even though the size has been checked.
    const uint64_t size = getDstDataSize(param.nWidth, param.nHeight, param.ePixelFormat, param.eDstPixelFormat);
    // before the destination format's test: a small buffer is refused whatever the destination. The
    // size is 64-bit, so a product past 32 bits is refused rather than wrapped.
    if (size > param.nDstBufSize) {
        KXLOG_ERROR("Insufficient memory! nDstDataLen(%" PRIu64 ") > nDstBufSize(%u), SerialNumber=[%s]", size,
                    param.nDstBufSize, getSerialNumber());
        return PYX_STATUS_BUFFER_TOO_SMALL;
    }
    // The answer for an unlisted source, which skips the conversion and still reaches the shared
    // error line at the end. nDstDataLen keeps the caller's value in that case.
    int status = PYX_STATUS_NOT_SUPPORTED;
    // an unlisted source has no size to bound the layer's writes by: it is not handed on
    if (convertSourceKind(param.ePixelFormat) != EConvertSourceKind::kUnlisted) {
        // A local copy of the caller's fields: whatever the layer changes in it is dropped, unlike
        // in rotateImage, which copies the dimensions back.
        IMGCNV_SImageDesc desc = {param.nWidth,    param.nHeight,     param.nPaddingX,
                                  param.nPaddingY, param.nSrcDataLen, param.ePixelFormat};
        status = convertImgErrToPYXErr(
            convertTo(param.eDstPixelFormat, static_cast<const unsigned char*>(param.pSrcData), desc,
                      static_cast<unsigned char*>(param.pDstBuf), param.nDstDataLen, param.eBayerDemosaic));
    }
    if (status != PYX_STATUS_OK)
        KXLOG_ERROR("pixelConvert failed! ErrorCode=[%d], nWidth=[%u], nHeight=[%u], ePixelFormat=[%d], "
                    "eDstPixelFormat=[%d], pSrcData=[%p], nSrcDataLen=[%u], pDstBuf=[%p], nDstBufSize=[%u], "
                    "SerialNumber=[%s]",
                    status, param.nWidth, param.nHeight, static_cast<int>(param.ePixelFormat),
                    static_cast<int>(param.eDstPixelFormat), param.pSrcData, param.nSrcDataLen, param.pDstBuf,
                    param.nDstBufSize, getSerialNumber());
    return status;
}

// Rotates through transform and then hands the resulting dimensions back in the caller's own
// record, so nWidth and nHeight are both input and output. A caller that reuses the record for the
// next image has to set them again.
int CPYXHandle::rotateImage(_PYX_RotateImageParam& param) const
{
    // Filled before the call because transform can refuse without assigning desc, and the
    // dimensions are copied back regardless. With an unsupported format, a 640 by 480 record gets
    // 640 and 480 back; an empty desc would turn them into zeros.
    IMGCNV_SImageDesc desc = {param.nWidth, param.nHeight, 0, 0, param.nSrcDataLen, param.ePixelFormat};
    const int status =
        transform(STransformCall<_PYX_RotateImageParam, 3>{param, param.eRotationAngle, kRotations, "rotation angle"},
                  desc, getSerialNumber(), __func__);
    // whatever the status: a failed call leaves the caller's dimensions as they were
    param.nWidth = desc.nWidth;
    // The error line below comes after this, so it prints the dimensions as copied back from desc.
    param.nHeight = desc.nHeight;
    if (status != PYX_STATUS_OK)
        KXLOG_ERROR("Image rotate failed! ErrorCode=[%d], nWidth=[%u], nHeight=[%u], ePixelFormat=[%d], "
                    "eRotationAngle=[%d], pSrcData=[%p], nSrcDataLen=[%u], pDstBuf=[%p], nDstBufSize=[%u], "
                    "SerialNumber=[%s]",
                    status, param.nWidth, param.nHeight, static_cast<int>(param.ePixelFormat),
                    static_cast<int>(param.eRotationAngle), param.pSrcData, param.nSrcDataLen, param.pDstBuf,
                    param.nDstBufSize, getSerialNumber());
    return status;
}

int CPYXHandle::flipImage(_PYX_FlipImageParam& param) const
{
    // May start empty, since nothing is read back from it: a flip leaves the caller's nWidth and
    // nHeight alone. Anyone adding a copy back must first fill it as rotateImage does, because
    // transform's early refusals leave it at zero.
    IMGCNV_SImageDesc desc = {};
    const int status = transform(STransformCall<_PYX_FlipImageParam, 2>{param, param.eFlipType, kFlips, "flip type"},
                                 desc, getSerialNumber(), __func__);
    if (status != PYX_STATUS_OK)
        KXLOG_ERROR("Image flip failed! ErrorCode=[%d], nWidth=[%u], nHeight=[%u], ePixelFormat=[%d], "
                    "eFlipType=[%d], pSrcData=[%p], nSrcDataLen=[%u], pDstBuf=[%p], nDstBufSize=[%u], "
                    "SerialNumber=[%s]",
                    status, param.nWidth, param.nHeight, static_cast<int>(param.ePixelFormat),
                    static_cast<int>(param.eFlipType), param.pSrcData, param.nSrcDataLen, param.pDstBuf,
                    param.nDstBufSize, getSerialNumber());
    return status;
}

// ---- recording ----

int CPYXHandle::openRecordVideo(const _PYX_RecordParam& param)
{
    // Held until the function returns, so replacing the recorder, feeding it a frame and closing
    // it exclude one another. Without it a frame on one thread could still be using a recorder
    // that another thread destroys.
    Guard lock(m_recordMutex);
    // the previous recording ends before the next file opens: both may have one path
    m_recordVideoSptr.reset();
    m_recordVideoSptr = std::make_unique<CPYXRecordVideo>(m_serialNumber);
    // The recorder is already stored at this point and stays stored whatever status this returns.
    // A closeRecordVideo after a failed open therefore finds it, destroys it and returns
    // PYX_STATUS_OK.
    return m_recordVideoSptr->openRecordVideo(param);
}

// Passes the frame to the current recorder with the lock held for the whole call, so frames from
// several threads go in one at a time and an open or close waits for the frame in progress.
int CPYXHandle::recordOneFrame(const _PYX_RecordFrameInfoParam& param)
{
    Guard lock(m_recordMutex);
    // Empty before the first open, and again after closeRecordVideo or dropRecorder.
    if (!m_recordVideoSptr) {
        KXLOG_ERROR("m_recordVideoSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return PYX_STATUS_NO_RESOURCE;
    }
    return m_recordVideoSptr->recordOneFrame(param);
}

// Ends the recording by destroying the recorder; no separate close call is made on it. A second
// close in a row finds nothing and returns PYX_STATUS_NO_RESOURCE.
int CPYXHandle::closeRecordVideo()
{
    Guard lock(m_recordMutex);
    if (!m_recordVideoSptr) {
        KXLOG_ERROR("m_recordVideoSptr is NULL! SerialNumber=[%s]", getSerialNumber());
        return PYX_STATUS_NO_RESOURCE;
    }
    m_recordVideoSptr.reset();
    return PYX_STATUS_OK;
}

// Does what closeRecordVideo does, but having no recorder is normal here: resetting an empty
// pointer does nothing, no line is logged and there is no status to check.
void CPYXHandle::dropRecorder()
{
    Guard lock(m_recordMutex);
    m_recordVideoSptr.reset();
}

namespace Detail {
namespace {

// Steps 2 to 6 of the entry path and the connected test, for the image functions and PYX_InputOneFrame:
// the handle, or empty with status set (-102, -101 or -106). trace writes the begin line. While the
// camera is not connected the line goes at error level for the first five times after an open, then at
// trace level.
template <class Trace>
HandlePtr enterConnected(void* value, const char* function, const char* work, int& status, Trace trace)
{
    // From here on the local pointer holds the handle, and returning it passes that hold to the
    // entry function for the length of its work.
    HandlePtr handle = CPYXCCommon::getInstance().lookup(value, function, ::KXlog4cpp::PRIORITY_TRACE);
    if (!handle) {
        status = PYX_STATUS_NO_SUCH_HANDLE;
        return HandlePtr();
    }
    // Runs before the gates, the camera test and the connection test, so a call refused by any of
    // them still leaves its begin line with the arguments. Only an unknown handle has none, as
    // there is no serial number to print.
    trace(*handle);
    // Leaves status at PYX_STATUS_OK when the gates let the call through. Each later refusal must
    // set status itself before returning empty, or the entry function would report success for
    // work that was not done.
    status = handle->passGates(true);
    if (status != PYX_STATUS_OK)
        return HandlePtr();
    // A local hold on the camera for the two tests below. It ends with this function: only the
    // handle is returned, so being connected is a condition at entry and is not kept up during the
    // work.
    const ICameraPtr camera = handle->getCameraSptr();
    if (!camera) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The cameraSptr is NULL! SerialNumber=[%s]",
               handle->getSerialNumber());
        status = PYX_STATUS_NO_RESOURCE;
        return HandlePtr();
    }
    if (!camera->isConnected()) {
        // Asked only on this refusal path, and on the handle, so pixel conversion, rotation, flip
        // and PYX_InputOneFrame share the same five error lines. Three refused conversions
        // followed by three refused flips log five errors, and the sixth line goes to trace.
        const int priority =
            handle->isPrintImageProcessErrLog() ? ::KXlog4cpp::PRIORITY_ERROR : ::KXlog4cpp::PRIORITY_TRACE;
        PYXLOG(priority, function, "%s failed because of device is closed or offline! SerialNumber=[%s]", work,
               handle->getSerialNumber());
        status = PYX_STATUS_FAILED;
        return HandlePtr();
    }
    return handle;
}

// The begin line of rotation and flip, whose records differ in the one field named choice.
template <class Param>
void traceTransform(const char* function, const CPYXHandle& handle, const Param& param, const char* choice,
                    uint32_t value)
{
    PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function,
           "begin, SerialNumber=[%s], nWidth=[%u], nHeight=[%u], ePixelFormat=[%d], %s=[%d], pSrcData=[%p], "
           "nSrcDataLen=[%u], pDstBuf=[%p], nDstBufSize=[%u]",
           handle.getSerialNumber(), param.nWidth, param.nHeight, static_cast<int>(param.ePixelFormat), choice,
           static_cast<int>(value), param.pSrcData, param.nSrcDataLen, param.pDstBuf, param.nDstBufSize);
}

// Step 1 of the image functions: the record, its source and its destination are there; otherwise the
// line naming what is missing, and false.
template <class Param>
bool imageArgumentsGiven(const Param* param, const char* name, const char* function)
{
    // Null means nothing is missing, while an empty string means the record itself is. The two
    // must stay distinct: the text is appended to name, giving "The pstFlipImageParam is NULL!"
    // for the record and "The pstFlipImageParam->pDstBuf is NULL!" for a field.
    const char* missing = nullptr;
    // The record is tested first because the other branches read through it. Only the first
    // missing item is reported, so a record lacking both pointers names pSrcData.
    if (param == nullptr)
        missing = "";
    else if (param->pSrcData == nullptr)
        missing = "->pSrcData";
    else if (param->pDstBuf == nullptr)
        missing = "->pDstBuf";
    if (missing == nullptr)
        return true;
    PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The %s%s is NULL!", name, missing);
    return false;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::pyxGuarded;
using Vorna::GenICam::Detail::enterConnected;
using Vorna::GenICam::Detail::imageArgumentsGiven;
using Vorna::GenICam::Detail::traceTransform;
using HandlePtr = Vorna::Memory::TSharedPtr<CPYXHandle>;

// Arguments are tested before the handle is looked up, so a null source with an unknown handle
// gives PYX_STATUS_BAD_ARGUMENT. After that enterConnected either yields the handle, and
// pixelConvert's status is returned, or yields nothing, and its own status is.
int32_t PYX_PixelConvert(void* handle, _PYX_PixelConvertParam* pstPixelConvertParam)
{
    if (!imageArgumentsGiven(pstPixelConvertParam, "pstPixelConvertParam", __func__))
        return PYX_STATUS_BAD_ARGUMENT;
    _PYX_PixelConvertParam& param = *pstPixelConvertParam;
    // Taken outside the lambda on purpose: inside it, __func__ would name the lambda's call
    // operator, and the log lines would lose the interface function's name.
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        int status = PYX_STATUS_OK;
        const HandlePtr found = enterConnected(handle, function, "Pixel convert", status, [&](const CPYXHandle& h) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function,
                   "begin, SerialNumber=[%s], nWidth=[%u], nHeight=[%u], ePixelFormat=[%d], "
                   "eDstPixelFormat=[%d], pSrcData=[%p], nSrcDataLen=[%u], pDstBuf=[%p], "
                   "nDstBufSize=[%u]",
                   h.getSerialNumber(), param.nWidth, param.nHeight, static_cast<int>(param.ePixelFormat),
                   static_cast<int>(param.eDstPixelFormat), param.pSrcData, param.nSrcDataLen, param.pDstBuf,
                   param.nDstBufSize);
        });
        return found ? found->pixelConvert(param) : status;
    });
}

int32_t PYX_RotateImage(void* handle, _PYX_RotateImageParam* pstRotateImageParam)
{
    if (!imageArgumentsGiven(pstRotateImageParam, "pstRotateImageParam", __func__))
        return PYX_STATUS_BAD_ARGUMENT;
    // Not const, since rotateImage writes the new dimensions and nDstDataLen into the caller's
    // record.
    _PYX_RotateImageParam& param = *pstRotateImageParam;
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        int status = PYX_STATUS_OK;
        const HandlePtr found = enterConnected(handle, function, "Rotate image", status, [&](const CPYXHandle& h) {
            traceTransform(function, h, param, "eRotationAngle", param.eRotationAngle);
        });
        return found ? found->rotateImage(param) : status;
    });
}

int32_t PYX_FlipImage(void* handle, _PYX_FlipImageParam* pstFlipImageParam)
{
    if (!imageArgumentsGiven(pstFlipImageParam, "pstFlipImageParam", __func__))
        return PYX_STATUS_BAD_ARGUMENT;
    _PYX_FlipImageParam& param = *pstFlipImageParam;
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        int status = PYX_STATUS_OK;
        const HandlePtr found = enterConnected(handle, function, "Flip image", status, [&](const CPYXHandle& h) {
            traceTransform(function, h, param, "eFlipType", param.eFlipType);
        });
        // An empty pointer means that enterConnected has put the reason in status; the initial
        // PYX_STATUS_OK is never returned from that branch.
        return found ? found->flipImage(param) : status;
    });
}

// Uses the plain lookup instead of enterConnected: there is no gate, camera or connection test
// here, so a recording can be opened while the camera is offline. The frames given to
// PYX_InputOneFrame do need a connected camera.
int32_t PYX_OpenRecord(void* handle, _PYX_RecordParam* pstRecordParam)
{
    if (pstRecordParam == nullptr) {
        KXLOG_ERROR("The pstRecordParam is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    // Needed before the begin line as well as for the recorder, since that line prints the path
    // with %s.
    if (pstRecordParam->pRecordFilePath == nullptr) {
        KXLOG_ERROR("The pstRecordParam->pRecordFilePath is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    const _PYX_RecordParam& param = *pstRecordParam;
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function);
        if (!found)
            return PYX_STATUS_NO_SUCH_HANDLE;
        PYXLOG(::KXlog4cpp::PRIORITY_DETAIL, function,
               "begin, SerialNumber=[%s], nWidth=[%u], nHeight=[%u], fFameRate=[%0.2f], "
               "nQuality=[%u], eRecordFormat=[%d], pRecordFilePath=[%s]",
               found->getSerialNumber(), param.nWidth, param.nHeight, static_cast<double>(param.fFameRate),
               param.nQuality, static_cast<int>(param.eRecordFormat), param.pRecordFilePath);
        return found->openRecordVideo(param);
    });
}

// Takes the same entry path as the image functions, with its own argument tests because the record
// has a single data pointer and no destination. With no recording open, a connected camera still
// gets PYX_STATUS_NO_RESOURCE, from recordOneFrame.
int32_t PYX_InputOneFrame(void* handle, _PYX_RecordFrameInfoParam* pstRecordFrameInfoParam)
{
    if (pstRecordFrameInfoParam == nullptr) {
        KXLOG_ERROR("The pstRecordFrameInfoParam is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (pstRecordFrameInfoParam->pData == nullptr) {
        KXLOG_ERROR("The pstRecordFrameInfoParam->pData is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    const _PYX_RecordFrameInfoParam& param = *pstRecordFrameInfoParam;
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        int status = PYX_STATUS_OK;
        const HandlePtr found = enterConnected(handle, function, "Record video", status, [&](const CPYXHandle& h) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function,
                   "begin, SerialNumber=[%s], pData=[%p], nDataLen=[%u], nPaddingX=[%u], "
                   "nPaddingY=[%u], ePixelFormat=[%d]",
                   h.getSerialNumber(), param.pData, param.nDataLen, param.nPaddingX, param.nPaddingY,
                   static_cast<int>(param.ePixelFormat));
        });
        return found ? found->recordOneFrame(param) : status;
    });
}

// Like PYX_OpenRecord it skips the gates and the connection test, so a recording can still be
// ended after the camera has gone offline, when PYX_InputOneFrame already refuses frames.
int32_t PYX_CloseRecord(void* handle)
{
    const char* function = __func__;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function);
        if (!found)
            return PYX_STATUS_NO_SUCH_HANDLE;
        PYXLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "begin, SerialNumber=[%s]", found->getSerialNumber());
        return found->closeRecordVideo();
    });
}
