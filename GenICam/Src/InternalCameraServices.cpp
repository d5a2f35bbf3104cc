// The internal camera's device services: the serial bridge over the port, the pass-throughs to the
// device wrapper, the device log and the GenICam XML file.
#include "GenICam/Src/InternalCameraImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include <Infra/Thread.h>

#include "GenApi/GCException.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TransportLayer.h"
#include "GigEStack/Src/GigETools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kCameraOffline = 0x10000002;
constexpr int kFileFailed = 0x10000003;
// Recorded for a null file name as well as for a camera without an open connection.
constexpr int kNotConnected = 0x10000004;
constexpr int kCameraNotFound = 0x1000000B;

// The bridge's registers and window in the device's manufacturer-specific space.
constexpr int64_t kSerialCommandRegister = 0xEFFFFC7C;
// Takes the length of the whole transfer, written once before the first chunk, not the size of
// each chunk.
constexpr int64_t kSerialCountRegister = 0xEFFFFC74;
// Read after every chunk in both directions: bytes delivered on a read, bytes accepted on a write.
constexpr int64_t kSerialAvailableRegister = 0xEFFFFC80;
constexpr int64_t kSerialWindow = 0xEFF00000;
constexpr uint32_t kSerialCommand = 2;
// The window holds 532 bytes; the device takes no chunk shorter than 12 bytes, in whole words.
constexpr uint32_t kSerialChunkBytes = 532;
constexpr uint32_t kSerialMinChunkBytes = 12;
// A register goes through the port as 8 bytes: the 32-bit value big-endian in the first four.
constexpr int64_t kRegisterAccessBytes = 8;

// The device needs this long after a log command before its log holds the answer.
constexpr int kLogCommandPauseMs = 500;
constexpr unsigned int kLogBytes = 0x10000;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Size of the next window access for the bytes still to move: 600 gives 532, 530 rounds up to 532,
// 13 to 16, and 5 is raised to 12. The result is always a multiple of 4 and never above
// kSerialChunkBytes, so it fits the callers' chunk arrays. It may exceed the remainder, so callers
// must not apply it to the user's buffer directly.
uint32_t serialChunkBytes(uint32_t remainder)
{
    if (remainder >= kSerialChunkBytes)
        return kSerialChunkBytes;
    return std::max(kSerialMinChunkBytes, (remainder + 3) & ~3u);
}

// For 532 (0x214) the port gets 00 00 02 14 followed by four zero bytes.
void writeRegister32(CTransportLayer& port, int64_t address, uint32_t value)
{
    uint8_t bytes[kRegisterAccessBytes] = {};
    const uint32_t wire = QXGenTL::CGigETools::getInstance()->mhtobe32(value);
    std::memcpy(bytes, &wire, sizeof(wire));
    port.Write(bytes, address, kRegisterAccessBytes);
}

uint32_t readRegister32(CTransportLayer& port, int64_t address)
{
    uint8_t bytes[kRegisterAccessBytes] = {};
    port.Read(bytes, address, kRegisterAccessBytes);
    // Only the first four bytes carry the value; the other four are ignored. Copying avoids
    // reading the byte array through a uint32_t pointer.
    uint32_t wire = 0;
    std::memcpy(&wire, bytes, sizeof(wire));
    return QXGenTL::CGigETools::getInstance()->mbe32toh(wire);
}

// The count register holds 32 bits: longer transfers are cut there instead of wrapping.
uint32_t transferBytes(unsigned long length)
{
    // Where unsigned long has 64 bits, a plain cast would turn 0x100000005 into 5; here it becomes
    // 0xFFFFFFFF, and the caller sees from the smaller result that not everything moved.
    return static_cast<uint32_t>(std::min<unsigned long>(length, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// The body gets total by reference, so the bytes it counted before throwing can still be read here
// once the exception is caught. countOnFailure then decides whether that count or 0 is returned.
template <class TBody>
unsigned long CInternalCamera::Impl::serialTransfer(const void* bytes, unsigned long length, ERecordDataType kind,
                                                    bool countOnFailure, TBody body)
{
    KXLOG_DETAIL("begin! buffer:%p, count:%lu, type:%d", bytes, length, static_cast<int>(kind));
    if (bytes == nullptr)
        return 0;
    if (kind != recordDataSerial) {
        KXLOG_DETAIL("end!");
        return 0;
    }
    // Taken only after the refusals, so a call with a null buffer or another kind returns without
    // waiting for a running transfer.
    Guard lock(m_serialMutex);
    uint32_t total = 0;
    try {
        // A length of 0 still reaches the body, which writes the command and a count of 0 and then
        // moves nothing.
        body(transferBytes(length), total);
        return total;
    } catch (const GenICam_3_0::GenericException& e) {
        reportException(e.GetDescription());
    } catch (const std::exception& e) {
        reportException(e.what());
    }
    return countOnFailure ? total : 0;
}

// The strong pointer returned keeps the wrapper alive for as long as the caller holds it, so a
// pass-through cannot lose it in the middle of a call.
Memory::TSharedPtr<CTLDeviceWrap> CInternalCamera::Impl::liveDevice(int code, const char* text) const
{
    Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device)
        report(code, text);
    return device;
}

unsigned long CInternalCamera::Impl::readExtendData(void* buffer, unsigned long length, ERecordDataType kind)
{
    // what a failed read copied is not counted
    return serialTransfer(buffer, length, kind, false, [this, buffer](uint32_t bytes, uint32_t& total) {
        readSerialLocked(static_cast<uint8_t*>(buffer), bytes, total);
    });
}

// For length 600 the first pass reads 532 bytes and the second 68. If the device reports only 20
// on the second pass, total ends at 552 and the loop stops.
void CInternalCamera::Impl::readSerialLocked(uint8_t* buffer, uint32_t length, uint32_t& total)
{
    writeRegister32(*m_port, kSerialCommandRegister, kSerialCommand);
    writeRegister32(*m_port, kSerialCountRegister, length);
    // Reads land here first because a rounded-up chunk can be longer than what is left of the
    // caller's buffer: with 5 bytes remaining, 12 are read.
    uint8_t chunk[kSerialChunkBytes] = {};
    // every pass that goes on copies a whole chunk, so the loop ends within length / 12 + 1 passes
    while (total < length) {
        const uint32_t remainder = length - total;
        const uint32_t chunkBytes = serialChunkBytes(remainder);
        m_port->Read(chunk, kSerialWindow, chunkBytes);
        const uint32_t available = readRegister32(*m_port, kSerialAvailableRegister);
        // Each bound guards something different: available the bytes the device really delivered,
        // remainder the end of the caller's buffer, chunkBytes the part of chunk filled in this
        // pass.
        const uint32_t copied = std::min({available, remainder, chunkBytes});
        std::memcpy(buffer + total, chunk, copied);
        total += copied;
        // Compares with chunkBytes, so a device that reports 0 also ends the loop here instead of
        // being polled again.
        if (available < chunkBytes)
            break;  // the device had no more than this
    }
}

unsigned long CInternalCamera::Impl::writeExtendData(const void* data, unsigned long length, ERecordDataType kind)
{
    // what the device accepted before a failure stays sent
    return serialTransfer(data, length, kind, true, [this, data](uint32_t bytes, uint32_t& total) {
        writeSerialLocked(static_cast<const uint8_t*>(data), bytes, total);
    });
}

// The device may take part of a chunk, and the next pass starts at the first byte it did not
// accept. With length 600 and 500 accepted from the first 532, the second pass sends the remaining
// 100 bytes, 32 of them for the second time.
void CInternalCamera::Impl::writeSerialLocked(const uint8_t* data, uint32_t length, uint32_t& total)
{
    writeRegister32(*m_port, kSerialCommandRegister, kSerialCommand);
    writeRegister32(*m_port, kSerialCountRegister, length);
    uint8_t chunk[kSerialChunkBytes] = {};
    // every pass that goes on moves at least one byte
    while (total < length) {
        const uint32_t remainder = length - total;
        const uint32_t chunkBytes = serialChunkBytes(remainder);
        // Smaller than chunkBytes only when the last chunk is padded: 5 remaining bytes travel in
        // a 12-byte chunk with 7 zeros.
        const uint32_t dataBytes = std::min(remainder, chunkBytes);
        std::memcpy(chunk, data + total, dataBytes);
        // The array is reused between passes, so without this the padding would carry bytes of the
        // previous chunk to the device.
        std::memset(chunk + dataBytes, 0, chunkBytes - dataBytes);
        m_port->Write(chunk, kSerialWindow, chunkBytes);
        // a device that claims more than it was given would push the next chunk past the caller's data
        const uint32_t accepted = std::min(readRegister32(*m_port, kSerialAvailableRegister), dataBytes);
        // Without this exit a device that accepts nothing would be sent the same chunk forever.
        if (accepted == 0)
            break;
        total += accepted;
    }
}

unsigned long CInternalCamera::Impl::readUARTData(void* buffer, unsigned long length)
{
    // Serial is the one kind serialTransfer lets through, so this call gets the same null check,
    // lock and failure result as readExtendData.
    return readExtendData(buffer, length, recordDataSerial);
}

unsigned long CInternalCamera::Impl::writeUARTData(const void* data, unsigned long length)
{
    return writeExtendData(data, length, recordDataSerial);
}

unsigned long CInternalCamera::Impl::readUserPrivateData(void* buffer, unsigned long length)
{
    // Records kCameraNotFound where the other pass-throughs here record kCameraOffline, so reading
    // and writing the same area leave different errors once the wrapper is gone.
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraNotFound, "The camera could not be found...");
    return device ? device->readUserPrivateData(buffer, length) : 0;
}

unsigned long CInternalCamera::Impl::writeUserPrivateData(const void* data, unsigned long length)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device ? device->writeUserPrivateData(data, length) : 0;
}

bool CInternalCamera::Impl::setBadPointInfo(Infra::TVector<CInternalCamera::SBadPointInfo>& points)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    // The && stops at an empty pointer, so the wrapper is called only while it is held. False can
    // mean that it is gone, with the offline error recorded by liveDevice, or that the wrapper
    // itself answered false. The other bool pass-throughs below work the same way.
    return device && device->setBadPointInfo(points);
}

bool CInternalCamera::Impl::recordLogCmd(Infra::CString& command)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->recordLogCmd(command);
}

bool CInternalCamera::Impl::getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    // With the wrapper gone, buffer and length stay as the caller passed them.
    return device && device->getRecordLogInfo(size, buffer, length);
}

bool CInternalCamera::Impl::recordLogSwitch(unsigned char on)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->recordLogSwitch(on);
}

bool CInternalCamera::Impl::forceIpAddress(const char* ip, const char* subnetMask, const char* gateway)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->forceIpAddress(ip, subnetMask, gateway);
}

bool CInternalCamera::Impl::getAnswerTimeout(unsigned short& ms)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    // ms keeps the caller's value when the wrapper is gone, so it is meaningful only after true.
    return device && device->getAnswerTimeout(ms);
}

bool CInternalCamera::Impl::setAnswerTimeout(unsigned short ms)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->setAnswerTimeout(ms);
}

bool CInternalCamera::Impl::getHeartbeatIntervel(unsigned short& ms)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->getHeartbeatIntervel(ms);
}

bool CInternalCamera::Impl::setHeartbeatIntervel(unsigned short ms)
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    return device && device->setHeartbeatIntervel(ms);
}

void CInternalCamera::Impl::DebugProc(const char* command, int /*unused*/, unsigned char** buffer, unsigned int& length)
{
    // Held through the pause below as well, so the wrapper is still valid for the log fetch even
    // if its other owners let it go meanwhile.
    const Memory::TSharedPtr<CTLDeviceWrap> device = liveDevice(kCameraOffline, "camera offline");
    if (!device)
        return;
    // A null or empty command skips both the sending and the pause, which makes the call a plain
    // fetch of the log.
    if (command != nullptr && command[0] != '\0') {
        device->recordLogCmd(Infra::CString(command));
        Infra::CThread::sleep(kLogCommandPauseMs);
    }
    device->getRecordLogInfo(kLogBytes, buffer, length);
}

bool CInternalCamera::Impl::downLoadGenICamXML(const char* fileName)
{
    KXLOG_DETAIL("begin! filename:[%s]", fileName != nullptr ? fileName : "");
    std::vector<uint8_t> xml;
    Infra::CString xmlName;
    // The null test comes first, so a refused name costs no copy of the XML. getXml fills a
    // private copy, so a disconnect during the file work cannot change the bytes being written.
    // Both refusals come before fopen, so they leave an existing file untouched.
    if (fileName == nullptr || !getXml(xml, xmlName)) {
        const char* text = "should connect first before downloadXML or aFullFilename==NULL.";
        KXLOG_WARN("%s", text);
        Detail::recordError(kNotConnected, text);
        return false;
    }
    // Holds the messages that name the file; snprintf cuts a long name to fit and still terminates
    // the text.
    char text[512] = {};
    // Binary mode matters: text mode on Windows would expand line-feed bytes and damage a zipped
    // XML. An existing file is emptied by this call.
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        std::snprintf(text, sizeof(text), "open destFile [%s] fail.", fileName);
        KXLOG_WARN("%s", text);
        Detail::recordError(kFileFailed, text);
        return false;
    }
    // The result is kept rather than acted on at once, so that fclose runs after a short write too
    // and the handle is released on every path.
    const bool written = std::fwrite(xml.data(), 1, xml.size(), file) == xml.size();
    // a full device refuses the bytes only when they are flushed, at the close
    const bool closed = std::fclose(file) == 0;
    // After either failure the file stays on disk with whatever reached it; only the return value
    // and the recorded error tell the caller not to use it.
    if (!written || !closed) {
        std::snprintf(text, sizeof(text), "write destFile [%s] fail.", fileName);
        KXLOG_WARN("%s", text);
        Detail::recordError(kFileFailed, text);
        return false;
    }
    KXLOG_DETAIL("end! filename:[%s]", fileName);
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
