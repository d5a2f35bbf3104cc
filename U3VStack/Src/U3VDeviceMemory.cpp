// CU3VDevice's memory access in GenCP transactions, the GenICam file through the manifest, and the
// user data area.
#include "U3VStack/Src/U3VDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Log/KxLog.h"
#include "U3VStack/Src/U3VDeviceError.h"
#include "U3VStack/Src/U3VProtocolStatus.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Register that holds the manifest's 64-bit address; downLoadXML reads it first, and the offsets
// below are added to what it returns.
constexpr uint64_t kAbrmManifestAddress = 0x1D0;
// Fields of the manifest: its entry count, then the first entry's file information, address and size.
constexpr uint64_t kManifestEntryCount = 0;
constexpr uint64_t kManifestFileInfo = 12;
constexpr uint64_t kManifestFileAddress = 16;
constexpr uint64_t kManifestFileSize = 24;
constexpr uint64_t kFileInfoZipped = 1u << 10;

constexpr int kErrorInvalidParam = 1;
constexpr int kErrorXml = 7;
constexpr uint32_t kErrorManifest = 0x10000001;
constexpr uint32_t kErrorGeneric = 0x20000009;

// Both writeBytes and writePiece ask this: the first to stop after such a write, the second to
// send it without asking for an acknowledge.
bool isSoftwareTrigger(uint64_t address)
{
    return address == CU3VDevice::kSoftwareTrigger0 || address == CU3VDevice::kSoftwareTrigger1;
}

}  // namespace

// Bytes one transaction may carry. The choice hangs on the exact text "Super", which is what
// CU3VInterface::deviceInfo writes for speed code 3; every other text, "Unknown" included, gets
// kPieceBytes.
uint32_t CU3VDevice::pieceBytes() const
{
    return meta("Speed") == "Super" ? kSuperSpeedPieceBytes : kPieceBytes;
}

// One acknowledged read. bytes goes into a 16-bit field and is copied out of ack.data, so callers
// must keep it within pieceBytes(). buffer is written only on success.
bool CU3VDevice::readPiece(uint8_t* buffer, uint64_t address, uint32_t bytes)
{
    U3VReadMemCmd cmd{};
    cmd.header.flags = kU3vFlagAck;
    cmd.address = address;
    cmd.readLength = static_cast<uint16_t>(bytes);
    U3VReadMemAck ack{};
    const bool answered = m_protocol->readMemory(cmd, ack);
    // an acknowledge with fewer bytes than asked would leave the rest of the piece unread
    if (answered && ack.header.length >= bytes) {
        std::memcpy(buffer, ack.data, bytes);
        return true;
    }
    // Two failures meet here. A short acknowledge has no failing status to translate and keeps the
    // generic code; a transaction that failed has its status turned into code and text.
    uint32_t code = kErrorGeneric;
    const char* text = u3vErrorText(kErrorGeneric);
    if (!answered)
        translateU3vStatus(ack.header.status, code, text);
    U3V_DEVICE_ERROR(code, "readMemory(0x%lx) fail, [%s]", static_cast<unsigned long>(address), text);
    return false;
}

bool CU3VDevice::writePiece(const uint8_t* data, uint64_t address, uint32_t bytes)
{
    U3VWriteMemCmd cmd{};
    // The length counts the 8 address bytes in front of the data, so a 4-byte register write sends
    // 12.
    cmd.header.length = static_cast<uint16_t>(bytes + 8);
    cmd.address = address;
    std::memcpy(cmd.data, data, bytes);
    // With no acknowledge requested, the result cannot tell whether the device carried the trigger
    // out, and a failure records no device error at this point.
    if (isSoftwareTrigger(address)) {
        cmd.header.flags = 0;
        return m_protocol->writeMemoryWithoutResp(cmd);
    }
    cmd.header.flags = kU3vFlagAck;
    U3VWriteMemAck ack{};
    if (m_protocol->writeMemory(cmd, ack))
        return true;
    uint32_t code = 0;
    const char* text = nullptr;
    translateU3vStatus(ack.header.status, code, text);
    U3V_DEVICE_ERROR(code, "writeMemory(0x%lx) fail, [%s]", static_cast<unsigned long>(address), text);
    return false;
}

// Splits the range into transactions of at most pieceBytes() and stops at the first that fails.
// Bytes of earlier pieces stay in buffer, but length is not updated, so a caller that needs the
// amount read must use readBlockDatabyUser. On an open device a length of 0 succeeds without a
// transaction, even with a null buffer.
bool CU3VDevice::readMemory(unsigned char* buffer, unsigned long address, unsigned int& length)
{
    if (!m_open)
        return false;
    if (buffer == nullptr && length > 0) {
        U3V_DEVICE_ERROR(kErrorInvalidParam, "readMemory(0x%lx): no buffer.", address);
        return false;
    }
    const uint32_t piece = pieceBytes();
    for (uint64_t offset = 0; offset < length;) {
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(length - offset, piece));
        if (!readPiece(buffer + offset, address + offset, bytes))
            return false;
        offset += bytes;
    }
    return true;
}

// length is only read, although it comes by reference: after a failure it still holds the amount
// asked for.
bool CU3VDevice::writeMemory(unsigned char* data, unsigned long address, unsigned int& length)
{
    return writeBytes(data, address, length);
}

bool CU3VDevice::writeBytes(const uint8_t* data, uint64_t address, uint32_t length)
{
    if (!m_open)
        return false;
    if (data == nullptr && length > 0) {
        U3V_DEVICE_ERROR(kErrorInvalidParam, "writeMemory(0x%lx): no data.", static_cast<unsigned long>(address));
        return false;
    }
    // TODO(stream): a software-trigger write counts a trigger on the open CU3VStream first
    const uint32_t piece = pieceBytes();
    for (uint64_t offset = 0; offset < length;) {
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(length - offset, piece));
        const uint64_t at = address + offset;
        // a trigger goes without acknowledge, and nothing after it
        if (isSoftwareTrigger(at))
            return writePiece(data + offset, at, bytes);
        if (!writePiece(data + offset, at, bytes))
            return false;
        offset += bytes;
    }
    return true;
}

// For callers that need the whole block or nothing: the partial count is dropped.
bool CU3VDevice::readBlock(uint64_t address, uint64_t size, uint8_t* buffer)
{
    uint64_t done = 0;
    return readBlockDatabyUser(address, size, buffer, done);
}

// Cuts the range at the same piece size as readMemory, so each call below is a single transaction
// and count is exact to the piece. If the third piece fails, count is twice the piece size; if the
// first fails, it is 0.
bool CU3VDevice::readBlockDatabyUser(uint64_t address, uint64_t length, uint8_t* buffer, uint64_t& count)
{
    const uint32_t piece = pieceBytes();
    for (uint64_t offset = 0; offset < length;) {
        unsigned int bytes = static_cast<unsigned int>(std::min<uint64_t>(length - offset, piece));
        if (!readMemory(buffer + offset, address + offset, bytes)) {
            count = offset;
            return false;
        }
        offset += bytes;
    }
    count = length;
    return true;
}

// Counts like readBlockDatabyUser: a failed piece is left out of count, though the device may have
// stored it when only the acknowledge was lost.
bool CU3VDevice::writeBlockDatabyUser(uint64_t address, uint64_t length, const uint8_t* buffer, uint64_t& count)
{
    const uint32_t piece = pieceBytes();
    for (uint64_t offset = 0; offset < length;) {
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(length - offset, piece));
        if (!writeBytes(buffer + offset, address + offset, bytes)) {
            count = offset;
            return false;
        }
        offset += bytes;
    }
    count = length;
    return true;
}

// Pointer and size go together, because downLoadXML compares m_xmlBytes to decide whether the
// memory can be used again. Pointers it handed out earlier are dead after this.
void CU3VDevice::freeXml()
{
    m_xml.reset();
    m_xmlBytes = 0;
}

// The macro runs after the failed read, so the thread's last error becomes kErrorManifest with the
// text of the step that failed, replacing what a lower level set.
bool CU3VDevice::readManifestField(uint64_t address, uint32_t bytes, uint64_t& value, const char* failure)
{
    if (readValue(address, bytes, value))
        return true;
    U3V_DEVICE_ERROR(kErrorManifest, "%s", failure);
    return false;
}

// Follows the manifest to the GenICam file and reads it into m_xml. The device keeps ownership:
// the caller must not free *buffer, and a later call may overwrite or release it. On failure
// *buffer is left alone, while fileName may already be set.
bool CU3VDevice::downLoadXML(unsigned char** buffer, unsigned int& length, Infra::CString& fileName)
{
    if (buffer == nullptr) {
        KXLOG_ERROR("ppBuffer is NULL.");
        return false;
    }
    uint64_t manifest = 0;
    uint64_t entries = 0;
    uint64_t fileInfo = 0;
    uint64_t fileAddress = 0;
    uint64_t fileBytes = 0;
    // The order matters: the four later reads need the manifest address from the first, and the
    // chain ends at the first failure.
    if (!readManifestField(kAbrmManifestAddress, 8, manifest, "readMemory ManifestAddr failed.") ||
        !readManifestField(manifest + kManifestEntryCount, 8, entries, "readMemory ManifestNum failed.") ||
        !readManifestField(manifest + kManifestFileInfo, 4, fileInfo, "readMemory SchemaFileType failed.") ||
        !readManifestField(manifest + kManifestFileAddress, 8, fileAddress, "readMemory XmlFileAddr failed.") ||
        !readManifestField(manifest + kManifestFileSize, 8, fileBytes, "readMemory XmlFileSize failed."))
        return false;
    const std::string name = meta("Vendor") + meta("Model") + ((fileInfo & kFileInfoZipped) != 0 ? ".zip" : ".xml");
    fileName = Infra::CString(name.c_str());
    length = 0;
    // the whole 64-bit size is checked: a device's size field decides an allocation
    if (fileBytes > kMaxXmlBytes) {
        U3V_DEVICE_ERROR(kErrorXml, "Error allocating memory.");
        return false;
    }
    // A file of the same size is read over the old one in place; only a new size costs an
    // allocation.
    if (!m_xml || fileBytes != m_xmlBytes) {
        freeXml();
        // At least one byte is requested, so a file size of 0 still gets real memory and ends as a
        // success with length 0.
        m_xml.reset(new (std::nothrow) uint8_t[std::max<uint64_t>(fileBytes, 1)]);
        if (!m_xml) {
            U3V_DEVICE_ERROR(kErrorXml, "Error allocating memory.");
            return false;
        }
        m_xmlBytes = fileBytes;
    }
    if (!readBlock(fileAddress, fileBytes, m_xml.get())) {
        // A half-read file must not stay behind as if it were complete.
        freeXml();
        U3V_DEVICE_ERROR(kErrorXml, "read XML content Falied.");
        return false;
    }
    length = static_cast<unsigned int>(fileBytes);
    *buffer = m_xml.get();
    m_connected = true;
    return true;
}

// Writes the data area, then the commit register. The result is the number of bytes stored: a
// failed write gives the bytes of the pieces before it and skips the commit, a failed commit gives
// 0 although the data was sent.
unsigned long CU3VDevice::writeUserPrivateData(const void* data, unsigned long count)
{
    if (data == nullptr) {
        KXLOG_ERROR("pBuffer is NULL.");
        return 0;
    }
    // Larger requests are cut, not refused, so the caller has to compare the result with count.
    const uint64_t bytes = std::min<uint64_t>(count, kUserDataMaxBytes);
    uint64_t done = 0;
    {
        Guard guard(m_userDataMutex);
        if (!writeBlockDatabyUser(kUserDataAddress, bytes, static_cast<const uint8_t*>(data), done)) {
            KXLOG_ERROR("write memory(0x%X) failed.", static_cast<unsigned>(kUserDataAddress));
            return done;
        }
    }
    unsigned int commitBytes = 4;
    if (!setRegister(kUserDataCommitAddress, 1, commitBytes, true)) {
        KXLOG_ERROR("write flashRom(0x%X) failed.", static_cast<unsigned>(kUserDataCommitAddress));
        return 0;
    }
    return bytes;
}

// A result below count is the caller's only sign of a failure; the bytes up to it are valid in
// buffer.
unsigned long CU3VDevice::readUserPrivateData(void* buffer, unsigned long count)
{
    if (buffer == nullptr) {
        KXLOG_ERROR("pBuffer is NULL.");
        return 0;
    }
    uint64_t done = 0;
    if (!readBlockDatabyUser(kUserDataAddress, count, static_cast<uint8_t*>(buffer), done))
        KXLOG_ERROR("read memory(0x%X) failed.", static_cast<unsigned>(kUserDataAddress));
    return done;
}

}  // namespace QXGenTL
}  // namespace Vorna
