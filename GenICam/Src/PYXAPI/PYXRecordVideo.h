// CPYXRecordVideo: one video recording of a C-interface handle, over the video recording layer.
#pragma once

#include <string>

#include <GenICam/PYXApi.h>

namespace Vorna {
namespace GenICam {

// Owns:      the recording layer's handle of an open recording (null while none is open).
// Calls in:  the handle object, under its recorder mutex: one thread at a time.
// Calls out: the recording layer only.
class CPYXRecordVideo
{
public:
    explicit CPYXRecordVideo(const std::string& serialNumber);
    CPYXRecordVideo(const CPYXRecordVideo&) = delete;
    CPYXRecordVideo& operator=(const CPYXRecordVideo&) = delete;
    // Closes an open recording, which writes the file's end.
    ~CPYXRecordVideo();

    // Closes any recording of this object, then opens one as param says (param borrowed for the call).
    // A C-interface status; on failure no recording is open and the frames given later are refused.
    int openRecordVideo(const _PYX_RecordParam& param);
    // Appends one frame; a C-interface status (-103 when no recording is open).
    int recordOneFrame(const _PYX_RecordFrameInfoParam& param);
    void closeRecordVideo();

    // The recording layer's status as a C-interface status.
    static int convertRecordErrToPYXErr(int status);

private:
    void* m_recordHandle = nullptr;
    const std::string m_serialNumber;
};

}  // namespace GenICam
}  // namespace Vorna
