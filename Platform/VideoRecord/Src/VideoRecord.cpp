// The layer's C entry points: argument checks, the FFmpeg log scope, nothing thrown out.
#include "VideoRecord/VideoRecord.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <new>

#include "Log/KxLog.h"
#include "VideoRecord/Src/FfmpegLog.h"
#include "VideoRecord/Src/Recorder.h"

// Exposes the recorder through C functions whose opaque handle is a CRecorder pointer. Each
// function checks its pointers, then does its work inside guarded(), which turns exceptions into
// statuses. openRecord() hands ownership to the caller and closeRecord() takes it back. The
// assertions stop the build if the records' checked sizes or offsets change.
static_assert(sizeof(RECORD_SOpenParam) == 136, "the open record is 136 bytes");
static_assert(offsetof(RECORD_SOpenParam, pFilePath) == 24, "the path pointer sits at 24");
static_assert(sizeof(RECORD_SFrameParam) == 136, "the frame record is 136 bytes");
static_assert(offsetof(RECORD_SFrameParam, ePixelFormat) == 20, "the pixel format sits at 20");

namespace {

using VideoRecord::Detail::CFfmpegCallScope;
using VideoRecord::Detail::CRecorder;

// Runs one call of the layer with its FFmpeg lines marked as the layer's; nothing thrown leaves it.
template <class TCall>
RECORD_EErr guarded(TCall call)
{
    try {
        // Inside the try block, so unwinding restores the thread's call depth before a handler
        // logs.
        CFfmpegCallScope scope;
        return call();
    } catch (const std::bad_alloc&) {
        KXLOG_ERROR("out of memory");
        return RECORD_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        KXLOG_ERROR("exception:[%s]", e.what());
        return RECORD_FAILED;
    } catch (...) {
        KXLOG_ERROR("exception:[%s]", "unknown");
        return RECORD_FAILED;
    }
}

}  // namespace

RECORD_EErr openRecord(const RECORD_SOpenParam* pParam, RECORD_HANDLE* pHandle)
{
    if (pHandle == nullptr)
        return RECORD_BAD_ARGUMENT;
    *pHandle = nullptr;
    if (pParam == nullptr)
        return RECORD_BAD_ARGUMENT;
    return guarded([pParam, pHandle] {
        VideoRecord::Detail::installFfmpegLog();
        auto recorder = std::make_unique<CRecorder>();
        const RECORD_EErr status = recorder->open(*pParam);
        // Ownership passes on only on success; otherwise the recorder is destroyed here and the
        // caller's handle stays null.
        if (status == RECORD_OK)
            *pHandle = recorder.release();
        return status;
    });
}

RECORD_EErr inputOneFrame(RECORD_HANDLE handle, const RECORD_SFrameParam* pParam)
{
    // The handle is cast back unchecked: it must come from openRecord() and not yet have been
    // given to closeRecord().
    if (handle == nullptr || pParam == nullptr || pParam->pData == nullptr)
        return RECORD_BAD_ARGUMENT;
    return guarded([handle, pParam] { return static_cast<CRecorder*>(handle)->write(*pParam); });
}

RECORD_EErr closeRecord(RECORD_HANDLE handle)
{
    if (handle == nullptr)
        return RECORD_BAD_ARGUMENT;
    return guarded([handle] {
        // freed whatever close() gives, also when it throws
        std::unique_ptr<CRecorder> recorder(static_cast<CRecorder*>(handle));
        // The handle is dead afterwards even when a failure is returned, so the call must not be
        // repeated.
        return recorder->close();
    });
}
