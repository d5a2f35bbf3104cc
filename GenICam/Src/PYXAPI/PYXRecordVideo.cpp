/*
 * Runs one video recording at a time through the record layer, for one serial number that marks
 * its log lines. Opening translates the interface's parameters and keeps the layer's handle;
 * frames go through that handle until a close, a reopen or the destructor ends the recording. The
 * handle is the state the methods share, and null means nothing is open. Layer errors are turned
 * into PYX_STATUS codes on return.
 */
#include "GenICam/Src/PYXAPI/PYXRecordVideo.h"

#include "Log/KxLog.h"
#include "VideoRecord/VideoRecord.h"

namespace Vorna {
namespace GenICam {

CPYXRecordVideo::CPYXRecordVideo(const std::string& serialNumber)
    : m_serialNumber(serialNumber)
{
    KXLOG_DETAIL("create recordVideo, SerialNumber=[%s]", m_serialNumber.c_str());
}

CPYXRecordVideo::~CPYXRecordVideo()
{
    closeRecordVideo();
    KXLOG_DETAIL("close and destroy recordVideo, SerialNumber=[%s]", m_serialNumber.c_str());
}

int CPYXRecordVideo::openRecordVideo(const _PYX_RecordParam& param)
{
    // Ends a running recording first, because its handle is about to be overwritten and could not
    // be closed afterwards. It stays closed even if the new open fails.
    closeRecordVideo();
    RECORD_SOpenParam open = {};
    open.nWidth = param.nWidth;
    open.nHeight = param.nHeight;
    open.fFrameRate = param.fFameRate;
    open.nQuality = param.nQuality;
    open.eVideoFormat = param.eRecordFormat;
    open.pFilePath = param.pRecordFilePath;
    const RECORD_EErr status = openRecord(&open, &m_recordHandle);
    if (status != RECORD_OK) {
        KXLOG_ERROR("openRecord failed! errcode(%d), m_recordHandle(%p), quality(%u), width(%u), height(%u), "
                    "fameRate(%0.2f), SerialNumber=[%s]",
                    status, m_recordHandle, param.nQuality, param.nWidth, param.nHeight,
                    static_cast<double>(param.fFameRate), m_serialNumber.c_str());
        // Reset only after the log line has shown the pointer; closeRecordVideo then has nothing
        // to close.
        m_recordHandle = nullptr;
    }
    return convertRecordErrToPYXErr(status);
}

int CPYXRecordVideo::recordOneFrame(const _PYX_RecordFrameInfoParam& param)
{
    RECORD_SFrameParam frame = {};
    // Passes the caller's buffer on by pointer, without a copy here.
    frame.pData = static_cast<const unsigned char*>(param.pData);
    frame.nDataLen = param.nDataLen;
    frame.nPaddingX = param.nPaddingX;
    frame.nPaddingY = param.nPaddingY;
    frame.ePixelFormat = param.ePixelFormat;
    // a failed open left the handle null, which the layer refuses as a bad argument
    const RECORD_EErr status = inputOneFrame(m_recordHandle, &frame);
    if (status != RECORD_OK)
        KXLOG_ERROR("inputOneFrame failed! errcode(%d), m_recordHandle(%p), nDataLen(%u), ePixelFormat(%d), "
                    "SerialNumber=[%s]",
                    status, m_recordHandle, param.nDataLen, static_cast<int>(param.ePixelFormat),
                    m_serialNumber.c_str());
    return convertRecordErrToPYXErr(status);
}

void CPYXRecordVideo::closeRecordVideo()
{
    // Makes closing repeatable: the destructor and openRecordVideo can call this without knowing
    // whether a recording is open.
    if (m_recordHandle == nullptr)
        return;
    // the file is closed whatever the layer reports: nothing is left to retry
    static_cast<void>(closeRecord(m_recordHandle));
    m_recordHandle = nullptr;
}

int CPYXRecordVideo::convertRecordErrToPYXErr(int status)
{
    switch (status) {
    case RECORD_OK:
        return PYX_STATUS_OK;
    case RECORD_BAD_ARGUMENT:
        return PYX_STATUS_BAD_ARGUMENT;
    case RECORD_OUT_OF_MEMORY:
        return PYX_STATUS_OUT_OF_MEMORY;
    case RECORD_UNSUPPORTED:
        return PYX_STATUS_NOT_SUPPORTED;
    default:  // RECORD_FAILED and anything unlisted
        return PYX_STATUS_FAILED;
    }
}

}  // namespace GenICam
}  // namespace Vorna
