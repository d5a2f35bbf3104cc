// The C interface's grabbing and frame functions: start and stop, frames by polling or through the
// handle's frame thread, release, clone and chunk rows of frames, statistics and stream settings.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <GenICam/PYXApi.h>
#include <GenICam/StreamSource.h>
#include <GenTL/StreamRecords.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using ::KXlog4cpp::PRIORITY_DETAIL;
using ::KXlog4cpp::PRIORITY_ERROR;
using ::KXlog4cpp::PRIORITY_TRACE;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;

// Strategy 3 (drop the latest image) is not offered through this interface: it grabs sequentially.
constexpr uint32_t kRefusedStrategy = 3;
// Request blocks of the USB3 Vision stream: count and bytes.
constexpr uint32_t kMinUrbNum = 5;
// Both ends of each range are allowed: setUrbTransfer accepts a count of 5 or 256 and refuses 4 or
// 257; for the size, 8 and 512 pass while 7 and 513 do not.
constexpr uint32_t kMaxUrbNum = 256;
constexpr uint32_t kMinUrbSize = 8;
constexpr uint32_t kMaxUrbSize = 512;

// Byte ranges of the statistics record copied to the same offsets, by layout.
struct SRange
{
    // Half open: from is the first byte copied and to the first one not copied, so {8, 32} copies
    // 24 bytes.
    size_t from;
    size_t to;
};
// Offsets into both records at once, so a change to the layout of either one means new tables. The
// GigE ranges carry 24 + 28 + 20 = 72 bytes; whatever lies between them stays as the caller of
// copyRanges left it.
constexpr SRange kGigERanges[] = {{8, 32}, {48, 76}, {92, 112}};
constexpr SRange kUsbRanges[] = {{8, 24}, {56, 60}, {64, 80}};
// 112 is the highest end in the two tables. A new range that ends later needs this bound raised
// with it, since copyRanges checks nothing at run time.
static_assert(sizeof(_PYX_StreamStatsInfo) >= 112 && sizeof(QXGenTL::StreamStatisticsInfo) >= 112,
              "the ranges lie inside both records");

// N is deduced from the table passed in, so the three-entry tables need no separate count and a
// table may grow without a change here.
template <size_t N>
void copyRanges(const QXGenTL::StreamStatisticsInfo& from, _PYX_StreamStatsInfo& to, const SRange (&ranges)[N])
{
    // Access through unsigned char is allowed for an object of any type, which lets one loop serve
    // fields of different widths.
    const auto* source = reinterpret_cast<const unsigned char*>(&from);
    auto* target = reinterpret_cast<unsigned char*>(&to);
    for (const SRange& range : ranges)
        std::memcpy(target + range.from, source + range.from, range.to - range.from);
}

// The entry path of a stream function with its begin trace at priority (none when 0) and the lookup's
// failure line at lookupPriority.
HandlePtr enterStream(void* handle, const char* function, EPyxGate gate, int priority, int& status,
                      IStreamSourcePtr& stream, int lookupPriority = PRIORITY_ERROR)
{
    // A null result means the entry was refused and status says why; callers return that status
    // unchanged. The stream is handed out through the reference, and callers use it without a null
    // test once the result is not null.
    const HandlePtr found = pyxEnter(handle, function, gate, EPyxNeed::kStream, status, &stream, lookupPriority);
    // The begin line comes only after a successful entry, so a refused call leaves no begin
    // without an end.
    if (found && priority != 0)
        PYXLOG(priority, function, "begin, SerialNumber=[%s]", found->getSerialNumber());
    return found;
}

// What a stream setting needs beyond lookup, gates and stream: its begin and end traces (at priority;
// none at 0, and no begin when the caller wrote it) and the camera type it is for (-1: any; checked
// before the stream, -113 with notOfType).
struct SSetting
{
    // Also the name under which every log line of the setting is written.
    const char* function;
    int priority;
    // False only suppresses the begin line; the end line still depends on priority alone.
    // setUrbTransfer uses this because it has already logged its begin line before its range
    // checks.
    bool traceBegin;
    int cameraType;
    // Read only when cameraType is not negative, so settings for any camera pass nullptr here.
    const char* notOfType;
    const char* failure;
};

// An error line whose text, fixed per function, may hold the serial number's place (%s).
void logWithSerial(const char* function, const char* text, const char* serial)
{
    // The buffer has the size of a log message; snprintf cuts a longer text and still terminates
    // it.
    char line[::KXlog4cpp::CKxLog::kMessageBytes];
    // A text without %s is fine here: surplus arguments to snprintf are ignored. That is how
    // "setBufferCount failed!" goes through the same path as texts with a serial number.
    std::snprintf(line, sizeof(line), text, serial);
    // The finished line goes out through "%s", so a percent sign that came in with the serial
    // number is not read as a format a second time.
    PYXLOG(PRIORITY_ERROR, function, "%s", line);
}

// A stream setting that gives true or false: 0, or -101 with failure logged. begin writes the begin
// line (given the serial number) where the setting has one.
template <class Set, class Begin>
int32_t setStream(void* handle, const SSetting& setting, Set set, Begin begin)
{
    const char* const function = setting.function;
    int status = PYX_STATUS_OK;
    IStreamSourcePtr stream;
    const bool anyType = setting.cameraType < 0;
    // A setting bound to a camera type asks the entry for the camera only. Asking for the stream
    // here would let a missing stream be reported first, and a caller with the wrong kind of
    // camera would not get its -113.
    const HandlePtr found =
        pyxEnter(handle, function, EPyxGate::kStrict, anyType ? EPyxNeed::kStream : EPyxNeed::kCamera, status, &stream);
    if (!found)
        return status;
    // Both conditions count: priority 0 silences begin and end together, traceBegin false silences
    // the begin alone.
    if (setting.traceBegin && setting.priority != 0)
        begin(found->getSerialNumber());
    // Example: PYX_GIGE_SetMaxLostPacketNum on a USB3 Vision camera stops at the type test with
    // PYX_STATUS_NOT_SUPPORTED, and its stream is not looked at.
    if (!anyType) {
        if (found->getCameraSptr()->getType() != setting.cameraType) {
            logWithSerial(function, setting.notOfType, found->getSerialNumber());
            return PYX_STATUS_NOT_SUPPORTED;
        }
        // The entry was made with kCamera, so the stream is fetched and tested here; in the other
        // branch kStream has already taken care of that.
        stream = found->getStreamSptr();
        if (!stream) {
            PYXLOG(PRIORITY_ERROR, function, "The streamSptr is NULL!");
            return PYX_STATUS_NO_RESOURCE;
        }
    }
    // From here stream must not be null, whichever branch supplied it. The callable runs once and
    // before this function returns, which is why callers may capture their arguments by reference.
    if (!set(*stream)) {
        logWithSerial(function, setting.failure, found->getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    if (setting.priority != 0)
        PYXLOG(setting.priority, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return PYX_STATUS_OK;
}

// The same with the plain begin line.
template <class Set>
int32_t setStream(void* handle, const SSetting& setting, Set set)
{
    // The capture by reference holds because the lambda is used only during the call to the
    // overload above.
    return setStream(handle, setting, set, [&setting](const char* serial) {
        PYXLOG(setting.priority, setting.function, "begin, SerialNumber=[%s]", serial);
    });
}

// withArguments: the begin line names the image count and the strategy (the function that takes them).
int32_t startGrabbing(void* handle, uint64_t maxImages, uint32_t strategy, bool withArguments, const char* function)
{
    // Shared by both start functions. The handle's re-grab flag changes only after the stream has
    // started, so a refused or failed start leaves it as it was.
    int status = PYX_STATUS_OK;
    IStreamSourcePtr stream;
    const HandlePtr found = pyxEnter(handle, function, EPyxGate::kStrict, EPyxNeed::kStream, status, &stream);
    if (!found)
        return status;
    // Logs the strategy as the caller gave it, before the replacement below; a log with
    // strategy=[3] therefore belongs to a sequential grab.
    if (withArguments)
        PYXLOG(PRIORITY_DETAIL, function, "begin, SerialNumber=[%s], maxImagesGrabbed=[%lu], strategy=[%d]",
               found->getSerialNumber(), static_cast<unsigned long>(maxImages), static_cast<int>(strategy));
    else
        PYXLOG(PRIORITY_DETAIL, function, "begin, SerialNumber=[%s]", found->getSerialNumber());
    // Only the value 3 is replaced, and the caller gets no error for it. Other values pass through
    // unchecked by this layer: 1 stays 1, 3 becomes grabStrategySequential.
    const uint32_t passed = strategy == kRefusedStrategy ? IStreamSource::grabStrategySequential : strategy;
    if (!stream->startGrabbing(maxImages, static_cast<IStreamSource::EGrabStrategy>(passed))) {
        PYXLOG(PRIORITY_ERROR, function, "startGrabbing failed! SerialNumber=[%s]", found->getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    // Counterpart of setReGrabbing(false) in stopGrabbing; the two keep the flag in step with the
    // last start or stop that succeeded.
    found->setReGrabbing(true);
    PYXLOG(PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return PYX_STATUS_OK;
}

// Mirror of startGrabbing: the flag is cleared only once the stream has really stopped. After a
// failed stop it keeps its value, and the caller may call again.
int32_t stopGrabbing(void* handle, const char* function)
{
    int status = PYX_STATUS_OK;
    IStreamSourcePtr stream;
    // The one entry in these functions that passes kLoose; the others that go through pyxEnter ask
    // for kStrict. Keep the difference when changing the entry path, or stop will be refused in
    // states where it is accepted now.
    const HandlePtr found = enterStream(handle, function, EPyxGate::kLoose, PRIORITY_DETAIL, status, stream);
    if (!found)
        return status;
    if (!stream->stopGrabbing()) {
        PYXLOG(PRIORITY_ERROR, function, "stopGrabbing failed! SerialNumber=[%s]", found->getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    found->setReGrabbing(false);
    PYXLOG(PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return PYX_STATUS_OK;
}

// Polls one frame into the caller's record. A refused entry or a failed stream call leaves the
// record untouched, while a frame that arrives invalid clears it, so the caller must go by the
// status before reading the record.
int32_t getFrame(void* handle, _PYX_Frame* record, uint32_t timeoutMs, const char* function)
{
    // Tested before the handle, so a null record gives PYX_STATUS_BAD_ARGUMENT even when the
    // handle is unknown too.
    if (record == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    int status = PYX_STATUS_OK;
    IStreamSourcePtr stream;
    // The returned handle reference is a temporary that ends with this condition. Across the
    // stream call below only stream is held, not the handle object.
    if (!enterStream(handle, function, EPyxGate::kStrict, 0, status, stream, PRIORITY_TRACE))
        return status;
    CFrame frame;
    // No log line on this path, and none at begin or end either: a polling loop that finds no
    // frame does not fill the log.
    if (!stream->getFrame(frame, timeoutMs))
        return PYX_STATUS_FAILED;
    // The stream call may succeed and still deliver an invalid frame. Clearing the record keeps
    // values of an earlier frame from being taken for this one.
    if (!frame.valid()) {
        *record = _PYX_Frame();
        return PYX_STATUS_BAD_FRAME;
    }
    // On success the record carries a frame handle, which the caller gives back through
    // PYX_ReleaseFrame.
    return CPYXHandle::addFrame(frame, *record);
}

// The frame-record checks of release, clone and chunks: -103 for a null record, -104 without a
// frame handle.
int32_t checkFrameRecord(const _PYX_Frame* record, const char* function)
{
    if (record == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    // A record already released ends here, because releaseFrame sets its frameHandle to null.
    if (record->frameHandle == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame->frameHandle is NULL!");
        return PYX_STATUS_NO_FRAME_HANDLE;
    }
    return PYX_STATUS_OK;
}

// The frame decides the result, the device handle only the error. Known frame: 0, even if the
// handle is gone. Unknown frame: PYX_STATUS_NO_SUCH_HANDLE for an unknown handle, otherwise -104.
int32_t releaseFrame(void* handle, _PYX_Frame* record, const char* function)
{
    const int32_t checked = checkFrameRecord(record, function);
    if (checked != PYX_STATUS_OK)
        return checked;
    // Reduced to a bool on purpose of the logic below: the lookup only selects the error status
    // and keeps no reference to the handle object.
    const bool registered = static_cast<bool>(CPYXCCommon::getInstance().lookup(handle, function, PRIORITY_TRACE));
    // the frame set is the process's: a frame held past the destroy of its handle is released by its
    // own value, else it would keep its stream and buffers for good. A value the library did not give
    // out, or gave out and took back, is left alone.
    std::shared_ptr<SFrameHandle> taken = CPYXCCommon::getInstance().takeFrameHandle(record->frameHandle);
    if (!taken) {
        if (!registered)
            return PYX_STATUS_NO_SUCH_HANDLE;
        PYXLOG(PRIORITY_ERROR, function, "The pFrame->frameHandle is not a frame of the library!");
        return PYX_STATUS_NO_FRAME_HANDLE;
    }
    // Drops this function's reference. If a clone or chunk call in another thread still holds one,
    // the frame lives until that call ends. The rows handed out by getChunkData go with the frame,
    // so their pointers must not be used after a release.
    taken.reset();
    // Makes a second release of the same record fail in checkFrameRecord. Another copy of the
    // record keeps the old value, which takeFrameHandle then no longer finds.
    record->frameHandle = nullptr;
    record->pData = nullptr;
    return PYX_STATUS_OK;
}

// Copies a frame into a record with its own frame handle. Source and clone are then independent:
// each needs its own release, and releasing one leaves the other usable.
int32_t cloneFrame(void* handle, const _PYX_Frame* record, _PYX_Frame* clone, const char* function)
{
    if (record == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (clone == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pCloneFrame is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    const int32_t checked = checkFrameRecord(record, function);
    if (checked != PYX_STATUS_OK)
        return checked;
    // Unlike a release, a clone needs a registered handle: a frame that has outlived its handle
    // can be released but not cloned.
    const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function, PRIORITY_TRACE);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    // the reference keeps the source alive should another thread release it meanwhile
    const std::shared_ptr<SFrameHandle> source = CPYXCCommon::getInstance().findFrameHandle(record->frameHandle);
    if (source == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame->frameHandle is not a frame of the library!");
        return PYX_STATUS_NO_FRAME_HANDLE;
    }
    if (!source->frame.valid()) {
        PYXLOG(PRIORITY_ERROR, function, "frame is invalid! SerialNumber=[%s]", found->getSerialNumber());
        clone->pData = nullptr;
        clone->frameInfo = _PYX_FrameInfo();
        return PYX_STATUS_BAD_FRAME;
    }
    // Works on the reference held in source, without a lock here, so other threads can look up and
    // release frames while the copy is made.
    const CFrame copy = source->frame.clone();
    if (!copy.valid()) {
        // no memory for the copy: no frame handle over an empty frame
        PYXLOG(PRIORITY_ERROR, function, "clone frame failed! SerialNumber=[%s]", found->getSerialNumber());
        *clone = _PYX_Frame();
        return PYX_STATUS_OUT_OF_MEMORY;
    }
    return CPYXHandle::addFrame(copy, *clone);
}

// Reads one chunk and hands its texts out as an array of fixed rows. The rows belong to the frame
// handle, not to the caller, who neither frees them nor uses them after the frame's release. Each
// successful call with texts adds a new set, so pointers from earlier calls on the same frame stay
// good.
int32_t getChunkData(void* handle, const _PYX_Frame* record, uint32_t index, _PYX_ChunkDataInfo* info,
                     const char* function)
{
    // Checks run in the order record, info, handle, frame. The info record is cleared after the
    // handle lookup, so the first three failures leave it untouched and later ones leave it empty.
    const int32_t checked = checkFrameRecord(record, function);
    if (checked != PYX_STATUS_OK)
        return checked;
    if (info == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pChunkDataInfo is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function, PRIORITY_TRACE);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    *info = _PYX_ChunkDataInfo();
    // the reference keeps the frame alive should another thread release it meanwhile
    const std::shared_ptr<SFrameHandle> frameHandle = CPYXCCommon::getInstance().findFrameHandle(record->frameHandle);
    if (frameHandle == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pFrame->frameHandle is not a frame of the library!");
        return PYX_STATUS_NO_FRAME_HANDLE;
    }
    uint32_t chunkId = 0;
    Infra::TVector<Infra::CString> texts;
    if (!frameHandle->frame.getChunkDataByIndex(index, chunkId, texts))
        return PYX_STATUS_FAILED;
    const uint32_t count = static_cast<uint32_t>(texts.size());
    // A chunk without texts is a success: the caller gets the id, and count and list stay as the
    // clearing left them. Nothing is allocated or stored with the frame.
    if (count == 0) {
        info->chunkID = chunkId;
        return PYX_STATUS_OK;
    }
    SChunkRows chunk;
    // One block of count rows, so row i starts i * PYX_TEXT_SIZE bytes in. With nothrow a failed
    // allocation shows as null and gets its own status and log line.
    chunk.rows.reset(new (std::nothrow) char[count][PYX_TEXT_SIZE]);
    if (!chunk.rows) {
        PYXLOG(PRIORITY_ERROR, function, "Malloc chunk data param failed!. paramCnt[%u], SerialNumber=[%s]", count,
               found->getSerialNumber());
        return PYX_STATUS_OUT_OF_MEMORY;
    }
    // The whole rows become readable to the caller, so the bytes behind each text are given a
    // defined value first.
    std::memset(chunk.rows.get(), 0, static_cast<size_t>(count) * PYX_TEXT_SIZE);
    for (uint32_t i = 0; i < count; ++i)
        copyPyxText(chunk.rows[i], texts[i].c_str());
    chunk.chunkID = chunkId;
    chunk.count = count;
    // Taken before the move below, which empties chunk.rows. Moving hands over ownership without
    // moving the block, so this address remains right afterwards.
    char(*const rows)[PYX_TEXT_SIZE] = chunk.rows.get();
    {
        // Two threads may read chunks of the same frame; the lock covers just the change to the
        // shared list. The info record is the caller's own and is filled outside it.
        Infra::Detail::TScopedLock<Infra::CMutex> lock(frameHandle->chunkMutex);
        frameHandle->chunks.push_back(std::move(chunk));
    }
    info->chunkID = chunkId;
    info->nParamCnt = count;
    info->pParamNameList = rows;
    return PYX_STATUS_OK;
}

// Fills the caller's record from the stream's, choosing the copied ranges by camera type. Fields
// outside the ranges read zero, so for a USB camera bytes 24 to 55 hold nothing.
int32_t getStatistics(void* handle, _PYX_StreamStatsInfo* record, const char* function)
{
    if (record == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pStreamStatsInfo is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    int status = PYX_STATUS_OK;
    IStreamSourcePtr stream;
    if (!enterStream(handle, function, EPyxGate::kStrict, 0, status, stream, PRIORITY_TRACE))
        return status;
    // Done before the query, so a failed query leaves a zeroed record and not old numbers. A
    // refused entry returns earlier and changes nothing.
    std::memset(record, 0, sizeof(*record));
    QXGenTL::StreamStatisticsInfo statistics = {};
    if (!stream->getStatisticsInfo(statistics))
        return PYX_STATUS_FAILED;
    // Set for every type. A type with no branch below gets this field and zeros elsewhere, still
    // with PYX_STATUS_OK.
    record->cameraType = statistics.type;
    if (statistics.type == PYX_CAMERA_TYPE_GIGE)
        copyRanges(statistics, *record, kGigERanges);
    else if (statistics.type == PYX_CAMERA_TYPE_U3V || statistics.type == PYX_CAMERA_TYPE_PCIE)
        copyRanges(statistics, *record, kUsbRanges);
    return PYX_STATUS_OK;
}

int32_t attachGrabbing(void* handle, PYX_FrameCallBack proc, void* user, const char* function)
{
    int status = PYX_STATUS_OK;
    // Asks for neither camera nor stream, so this entry itself does not refuse a handle for
    // lacking one.
    const HandlePtr found = pyxEnter(handle, function, EPyxGate::kStrict, EPyxNeed::kNothing, status);
    if (!found)
        return status;
    // The cast is needed because %p takes a void pointer and a function pointer does not convert
    // to one by itself.
    PYXLOG(PRIORITY_DETAIL, function, "begin, SerialNumber=[%s], proc=[%p]", found->getSerialNumber(),
           reinterpret_cast<void*>(proc));
    // The handle object's status goes back unchanged. The end line is written after a failure too,
    // so it is no sign of success.
    status = found->attachGrabbing(proc, user);
    PYXLOG(PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return status;
}

// Order of checks: handle, count, size, then camera type. A count of 4 on a GigE camera thus gives
// PYX_STATUS_BAD_ARGUMENT, not -113. setStream enters the handle again, so a handle destroyed in
// between is still caught there.
int32_t setUrbTransfer(void* handle, uint32_t count, uint32_t size, const char* function)
{
    const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    PYXLOG(PRIORITY_DETAIL, function, "begin, SerialNumber=[%s], nNum=[%u], , nSize=[%u]", found->getSerialNumber(),
           count, size);
    if (count < kMinUrbNum || count > kMaxUrbNum) {
        PYXLOG(PRIORITY_ERROR, function, "urb num=[%u] is out of range! SerialNumber = [%s]", count,
               found->getSerialNumber());
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (size < kMinUrbSize || size > kMaxUrbSize) {
        PYXLOG(PRIORITY_ERROR, function, "urb size=[%u] is out of range! SerialNumber = [%s]", size,
               found->getSerialNumber());
        return PYX_STATUS_BAD_ARGUMENT;
    }
    // Built per call because the function name is a parameter; the settings of the other functions
    // are constants and static.
    const SSetting setting = {function,
                              PRIORITY_DETAIL,
                              false,
                              PYX_CAMERA_TYPE_U3V,
                              "Device type is not U3V! SerialNumber = [%s]",
                              "setUrbTransfer failed! SerialNumber = [%s]"};
    return setStream(handle, setting, [&](IStreamSource& stream) { return stream.setUrbTransfer(count, size); });
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::pyxGuarded;
namespace Detail = Vorna::GenICam::Detail;

int32_t PYX_StartGrabbing(void* handle)
{
    // __func__ is evaluated here, in the exported function. Inside the lambda it would name the
    // lambda's call operator, which is why the name is repeated there as a literal.
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::startGrabbing(handle, 0, 0, false, "PYX_StartGrabbing"); });
}

int32_t PYX_StartGrabbingEx(void* handle, uint64_t maxImagesGrabbed, uint32_t strategy)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::startGrabbing(handle, maxImagesGrabbed, strategy, true, "PYX_StartGrabbingEx");
    });
}

int32_t PYX_StopGrabbing(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::stopGrabbing(handle, "PYX_StopGrabbing"); });
}

// False covers both a stopped stream and every failure, a bad handle included; the caller cannot
// tell them apart from the result.
bool PYX_IsGrabbing(void* handle)
{
    return pyxGuarded<bool>(false, __func__, [&] {
        static const char* const function = "PYX_IsGrabbing";
        int status = PYX_STATUS_OK;
        Vorna::GenICam::IStreamSourcePtr stream;
        const auto found =
            Detail::enterStream(handle, function, Vorna::GenICam::EPyxGate::kStrict, ::KXlog4cpp::PRIORITY_TRACE,
                                status, stream, ::KXlog4cpp::PRIORITY_TRACE);
        // The status is dropped, since the return type has no room for it.
        if (!found)
            return false;
        const bool grabbing = stream->isGrabbing();
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        return grabbing;
    });
}

int32_t PYX_AttachGrabbing(void* handle, PYX_FrameCallBack proc, void* pUser)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::attachGrabbing(handle, proc, pUser, "PYX_AttachGrabbing"); });
}

int32_t PYX_GetFrame(void* handle, _PYX_Frame* pFrame, uint32_t timeout)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::getFrame(handle, pFrame, timeout, "PYX_GetFrame"); });
}

int32_t PYX_ReleaseFrame(void* handle, _PYX_Frame* pFrame)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::releaseFrame(handle, pFrame, "PYX_ReleaseFrame"); });
}

int32_t PYX_CloneFrame(void* handle, const _PYX_Frame* pFrame, _PYX_Frame* pCloneFrame)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::cloneFrame(handle, pFrame, pCloneFrame, "PYX_CloneFrame"); });
}

int32_t PYX_GetChunkDataByIndex(void* handle, const _PYX_Frame* pFrame, uint32_t index,
                                _PYX_ChunkDataInfo* pChunkDataInfo)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::getChunkData(handle, pFrame, index, pChunkDataInfo, "PYX_GetChunkDataByIndex");
    });
}

int32_t PYX_GetStatisticsInfo(void* handle, _PYX_StreamStatsInfo* pStreamStatsInfo)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::getStatistics(handle, pStreamStatsInfo, "PYX_GetStatisticsInfo");
    });
}

int32_t PYX_ResetStatisticsInfo(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // no begin or end line, as for the other statistics function
        static const Detail::SSetting setting = {
            "PYX_ResetStatisticsInfo", 0, false, -1, nullptr, "resetStatisticsInfo failed! SerialNumber=[%s]"};
        // Type -1 takes the path for any camera, so the nullptr text in the setting is not read.
        return Detail::setStream(handle, setting, [](IStreamSource& stream) { return stream.resetStatisticsInfo(); });
    });
}

int32_t PYX_SetBufferCount(void* handle, uint32_t nSize)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        static const Detail::SSetting setting = {
            "PYX_SetBufferCount", ::KXlog4cpp::PRIORITY_DETAIL, true, -1, nullptr, "setBufferCount failed!"};
        // Passes its own begin lambda to show nSize; traceBegin must stay true in the setting, or
        // the lambda is not called.
        return Detail::setStream(
            handle, setting, [&](IStreamSource& stream) { return stream.setBufferCount(nSize); },
            [&](const char* serial) {
                PYXLOG(setting.priority, setting.function, "begin, SerialNumber=[%s], nSize=[%u]", serial, nSize);
            });
    });
}

int32_t PYX_ClearFrameBuffer(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        static const Detail::SSetting setting = {"PYX_ClearFrameBuffer",
                                                 ::KXlog4cpp::PRIORITY_TRACE,
                                                 true,
                                                 -1,
                                                 nullptr,
                                                 "clearFrameBuffer failed! SerialNumber=[%s]"};
        return Detail::setStream(handle, setting, [](IStreamSource& stream) { return stream.clearFrameBuffer(); });
    });
}

// The value goes to the stream without a range test here; of the settings in these functions only
// the URB transfer has limits of its own.
int32_t PYX_GIGE_SetInterPacketTimeout(void* handle, uint32_t nTimeout)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        static const Detail::SSetting setting = {"PYX_GIGE_SetInterPacketTimeout",
                                                 ::KXlog4cpp::PRIORITY_DETAIL,
                                                 true,
                                                 PYX_CAMERA_TYPE_GIGE,
                                                 "Device type is not gige!",
                                                 "setInterPacketTimeout failed!, SerialNumber=[%s]"};
        return Detail::setStream(handle, setting,
                                 [&](IStreamSource& stream) { return stream.setInterPacketTimeout(nTimeout); });
    });
}

int32_t PYX_GIGE_SetSingleResendMaxPacketNum(void* handle, uint32_t maxPacketNum)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        static const Detail::SSetting setting = {"PYX_GIGE_SetSingleResendMaxPacketNum",
                                                 ::KXlog4cpp::PRIORITY_DETAIL,
                                                 true,
                                                 PYX_CAMERA_TYPE_GIGE,
                                                 "Device type is not gige! SerialNumber=[%s]",
                                                 "setSingleResendMaxPacketNum failed! SerialNumber=[%s]"};
        return Detail::setStream(
            handle, setting, [&](IStreamSource& stream) { return stream.setSingleResendMaxPacketNum(maxPacketNum); });
    });
}

int32_t PYX_GIGE_SetMaxLostPacketNum(void* handle, uint32_t maxLostPacketNum)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        static const Detail::SSetting setting = {"PYX_GIGE_SetMaxLostPacketNum",
                                                 ::KXlog4cpp::PRIORITY_DETAIL,
                                                 true,
                                                 PYX_CAMERA_TYPE_GIGE,
                                                 "Device type is not gige! SerialNumber = [%s]",
                                                 "setMaxLostPacketNum failed! SerialNumber = [%s]"};
        return Detail::setStream(handle, setting,
                                 [&](IStreamSource& stream) { return stream.setMaxLostPacketNum(maxLostPacketNum); });
    });
}

// The limits and the USB3 Vision test are in Detail::setUrbTransfer; a refused value does not
// reach the stream.
int32_t PYX_USB_SetUrbTransfer(void* handle, uint32_t nNum, uint32_t nSize)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__,
                               [&] { return Detail::setUrbTransfer(handle, nNum, nSize, "PYX_USB_SetUrbTransfer"); });
}
