// The memory, device-file, user-data, packet-resend and force-IP operations of CGigeDevice.
#include "GigEStack/Src/GigeDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <arpa/inet.h>

#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GigeDeviceError.h"
#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GvcpCodec.h"
#include "GigEStack/Src/GvcpStatus.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Moves bytes between the host and a camera over GVCP and changes the camera's IP configuration.
// The block functions cut a transfer into 512-byte pieces and pass them to readMemory and
// writeMemory, which build the GVCP commands and turn a refusal into the calling thread's last
// error. The XML download and the user-data area are built on those block functions.
// forceIpAddress runs checkIpAddress first, sends the command, then brings the interface's device
// list and m_info into line, holding m_infoMutex just while m_info is read or replaced.
constexpr unsigned int kMemoryPieceBytes = 536;  // one READMEM or WRITEMEM
constexpr unsigned int kBlockPieceBytes = 512;   // one piece of a block transfer
constexpr unsigned int kFirstUrlAddress = 0x0200;
constexpr unsigned int kFirstUrlBytes = 512;
// A GenICam file larger than this is no GenICam file; refused before anything is allocated.
constexpr unsigned int kMaxXmlBytes = 64u << 20;
constexpr unsigned int kUserDataAddress = 0xEFFF4000;
constexpr unsigned int kUserDataMaxBytes = 32768;
constexpr unsigned long kUserDataCommit = 0xEFFFFC8C;

// Adding 3 and clearing the two low bits turns 5 into 8 and leaves 8 as it is. Callers pass less
// than kMemoryPieceBytes, itself a multiple of 4, so the result cannot exceed one packet's data.
unsigned int roundUp4(unsigned int n)
{
    return (n + 3u) & ~3u;
}

// Passing a null pointer to %s is undefined, so forceIpAddress sends its arguments through here
// before logging them.
const char* shown(const char* text)
{
    return text != nullptr ? text : "NULL";
}

// Strict dotted-decimal IPv4 text (what inet_addr would turn into 255.255.255.255 is refused).
bool isDottedQuad(const char* text)
{
    // The parsed address is dropped, as the verdict of inet_pton is what counts. A null text is
    // refused before the call.
    in_addr parsed{};
    return text != nullptr && ::inet_pton(AF_INET, text, &parsed) == 1;
}

// A transfer the 32-bit address space cannot hold: refused as a device refuses an invalid parameter.
void refuseAddress(const char* operation, unsigned long address)
{
    uint32_t code = 0;
    const char* text = nullptr;
    translateGvcpStatus(kGvcpStatusInvalidParameter, code, text);
    GIGE_DEVICE_ERROR(code, "%s(0x%lx) fail, [%s]", operation, address, text);
}

// Used for refused arguments instead of GIGE_DEVICE_ERROR: the log entry is a warning rather than
// an error, but code and text reach the same error channel.
void recordCheck(int code, const char* text)
{
    KXLOG_WARN("%s", text);
    Infra::setErrMsg(code, text);
    Infra::setLastError(code);
}

}  // namespace

// Reads in steps of up to 536 bytes. The last request is rounded up to a multiple of 4 and the
// surplus is dropped when copying: length 1000 gives requests for 536 and 464 bytes, length 10
// asks for 12 bytes and copies 10. If a later step fails, buffer keeps what the earlier steps
// stored.
bool CGigeDevice::readMemory(unsigned char* buffer, unsigned long address, unsigned int& length)
{
    if (buffer == nullptr && length != 0) {
        GIGE_DEVICE_ERROR(1, "readMemory(0x%lx) fail, buffer is null", address);
        return false;
    }
    // Checked for the whole range before the first packet, so a transfer that cannot fit is
    // refused before part of it is done.
    if (!gvcpAddressFits(address, length)) {
        refuseAddress("readMemory", address);
        return false;
    }
    unsigned int done = 0;
    // The test stands at the end, so a length of 0 still sends one request, with a count of 0, and
    // reports whether it succeeded.
    do {
        const unsigned int remaining = length - done;
        const unsigned int piece = remaining >= kMemoryPieceBytes ? kMemoryPieceBytes : roundUp4(remaining);
        GvcpReadMemCmd cmd{};
        GvcpReadMemAck answer{};
        cmd.header.flag = kGvcpFlagAck;
        cmd.address = static_cast<uint32_t>(address);
        cmd.count = static_cast<uint16_t>(piece);
        if (!m_pCmdProtocol->readMemory(cmd, answer)) {
            uint32_t code = 0;
            const char* text = nullptr;
            translateGvcpStatus(answer.header.status, code, text);
            GIGE_DEVICE_ERROR(code, "readMemory(0x%lx) fail, [%s]", address, text);
            return false;
        }
        // The answer's length includes the 4 address bytes ahead of the data. A length below 4
        // counts as no data; a plain subtraction would wrap to a huge number.
        const unsigned int arrived = answer.header.length >= 4 ? answer.header.length - 4u : 0u;
        // Three limits at once: remaining keeps the copy inside the caller's buffer, arrived
        // inside what the device sent, and piece inside what was asked for.
        const unsigned int copied = std::min({remaining, arrived, piece});
        if (copied != 0)
            std::memcpy(buffer + done, answer.data, copied);
        // Advances by the rounded piece, so after the last step done may exceed length by up to 3.
        // That ends the loop before remaining is computed again.
        done += piece;
        address += piece;
    } while (done < length);
    return true;
}

// Writes in the same steps as readMemory. A length that is no multiple of 4 also changes device
// bytes after the range: length 10 sends 12 bytes, and the last two are written as zero. To keep
// the neighbouring bytes, pass a multiple of 4.
bool CGigeDevice::writeMemory(unsigned char* data, unsigned long address, unsigned int& length)
{
    if (data == nullptr && length != 0) {
        GIGE_DEVICE_ERROR(1, "writeMemory(0x%lx) fail, data is null", address);
        return false;
    }
    if (!gvcpAddressFits(address, length)) {
        refuseAddress("writeMemory", address);
        return false;
    }
    unsigned int done = 0;
    do {
        const unsigned int remaining = length - done;
        const unsigned int piece = remaining >= kMemoryPieceBytes ? kMemoryPieceBytes : roundUp4(remaining);
        GvcpWriteMemCmd cmd{};  // zeroed: a rounded piece ends in zero bytes
        GvcpWriteMemAck answer{};
        cmd.header.flag = kGvcpFlagAck;
        // The header length covers the 4 address bytes and the rounded data, so a full piece gives
        // 540.
        cmd.header.length = static_cast<uint16_t>(piece + 4);
        cmd.address = static_cast<uint32_t>(address);
        // Takes the caller's real byte count, not the rounded piece, which would read up to 3
        // bytes past the end of data.
        const unsigned int bytes = std::min(remaining, kMemoryPieceBytes);
        if (bytes != 0)
            std::memcpy(cmd.data, data + done, bytes);
        if (!m_pCmdProtocol->writeMemory(cmd, answer)) {
            uint32_t code = 0;
            const char* text = nullptr;
            translateGvcpStatus(answer.header.status, code, text);
            GIGE_DEVICE_ERROR(code, "writeMemory(0x%lx) fail, [%s]", address, text);
            return false;
        }
        done += piece;
        address += piece;
    } while (done < length);
    return true;
}

// Stops at the first piece that fails; out then holds the pieces before it. A length of 0 succeeds
// without sending a request.
bool CGigeDevice::readBlock(unsigned int address, unsigned int length, char* out)
{
    // readMemory copies no more than asked, so the caller's buffer needs no rounding
    for (unsigned int done = 0; done < length;) {
        unsigned int piece = std::min(length - done, kBlockPieceBytes);
        // in 64 bits, so that a file reaching past 2^32 is refused rather than read from address 0
        if (!readMemory(reinterpret_cast<unsigned char*>(out) + done, static_cast<unsigned long>(address) + done,
                        piece))
            return false;
        done += piece;
    }
    return true;
}

// Reads count bytes in pieces, for example 1000 as 512 and 488. The optional done receives the
// bytes of the finished pieces on failure too: if the second piece fails here, it gets 512 and the
// result is false.
bool CGigeDevice::readBlockDatabyUser(unsigned int address, unsigned long count, void* out, unsigned long* done)
{
    unsigned long finished = 0;
    bool ok = true;
    unsigned char piece[kBlockPieceBytes];
    while (finished < count) {
        unsigned int bytes = static_cast<unsigned int>(std::min<unsigned long>(count - finished, kBlockPieceBytes));
        // Read into the local buffer first, so a failed piece leaves its part of out untouched.
        if (!readMemory(piece, address + finished, bytes)) {
            ok = false;
            break;
        }
        std::memcpy(static_cast<unsigned char*>(out) + finished, piece, bytes);
        finished += bytes;
    }
    if (done != nullptr)
        *done = finished;
    return ok;
}

// Counterpart of readBlockDatabyUser. The count in done is of the caller's bytes, without the
// padding: a count of 10 puts 12 bytes on the wire and reports 10. Pieces written before a failure
// stay written.
bool CGigeDevice::writeBlockDatabyUser(unsigned int address, unsigned long count, unsigned char* data,
                                       unsigned long* done)
{
    unsigned long finished = 0;
    bool ok = true;
    while (finished < count) {
        // writeMemory pads the last piece with zero bytes to a multiple of 4
        unsigned int bytes = static_cast<unsigned int>(std::min<unsigned long>(count - finished, kBlockPieceBytes));
        if (!writeMemory(data + finished, address + finished, bytes)) {
            ok = false;
            break;
        }
        finished += bytes;
    }
    if (done != nullptr)
        *done = finished;
    return ok;
}

// Ends the life of the buffer that downLoadXML handed out. The length must go to 0 with it: no
// accepted file has that size, so the next download allocates again.
void CGigeDevice::releaseXmlCache()
{
    m_xmlCache.reset();
    m_xmlCacheBytes = 0;
    m_xmlLength = 0;
}

// Reads the first URL from the camera, takes file name, address and size from it, and reads the
// file into m_xmlCache. The returned pointer belongs to the device: do not free it, and do not use
// it after releaseXmlCache or a further download, which may overwrite or replace the content.
bool CGigeDevice::downLoadXML(unsigned char** buffer, unsigned int& length, Infra::CString& fileName)
{
    if (buffer == nullptr) {
        KXLOG_ERROR("ppBuffer is NULL.");
        return false;
    }
    char url[kFirstUrlBytes + 1] = {};  // one more, so that the text always ends
    if (!readBlock(kFirstUrlAddress, kFirstUrlBytes, url)) {
        GIGE_DEVICE_ERROR(0x10000004, "read device XML firstURL fail.");
        return false;
    }
    char name[kFirstUrlBytes + 1] = {};
    unsigned int fileAddress = 0;
    unsigned int fileBytes = 0;
    // Skips five characters without comparing them, then expects a colon, the name, and address
    // and size in hexadecimal. "Local:cam.zip;8000;1F40" gives the name cam.zip, address 0x8000
    // and 8000 bytes. The length test keeps url + 5 inside the text, and the width of 512 leaves
    // room in name for the terminator.
    const bool parsed =
        std::strlen(url) > 5 && std::sscanf(url + 5, ":%512[^;];%x;%x", name, &fileAddress, &fileBytes) == 3;
    // an empty or implausibly large file would only make a huge allocation and a long transfer
    if (!parsed || fileBytes == 0 || fileBytes > kMaxXmlBytes) {
        GIGE_DEVICE_ERROR(0x10000004, "unknown URL found:[%s]", url);
        return false;
    }
    // Set before the transfer, so fileName has changed even if reading the file fails.
    fileName = name;
    // A file of the same size reuses the allocation, but its content is still read from the camera
    // again.
    if (!m_xmlCache || m_xmlLength != fileBytes) {
        releaseXmlCache();
        // The trailing parentheses zero the memory. readBlock copies no more than fileBytes, so
        // the 4 extra bytes stay zero behind the file, also when the buffer is reused.
        m_xmlCache.reset(new (std::nothrow) unsigned char[fileBytes + 4]());
        if (!m_xmlCache) {
            GIGE_DEVICE_ERROR(7, "Error allocating memory");
            return false;
        }
        m_xmlCacheBytes = fileBytes + 4;
    }
    if (!readBlock(fileAddress, fileBytes, reinterpret_cast<char*>(m_xmlCache.get()))) {
        // A partly read file must not stay in the cache, so buffer and length are dropped
        // together.
        releaseXmlCache();
        GIGE_DEVICE_ERROR(7, "read XML content Falied.");
        return false;
    }
    *buffer = m_xmlCache.get();
    length = fileBytes;
    m_xmlLength = fileBytes;
    m_xmlDownloaded = true;
    return true;
}

// Returns the number of bytes stored in buffer. After a failed read that is the total of the
// pieces finished before it, so a result below count means an incomplete read.
unsigned long CGigeDevice::readUserPrivateData(void* buffer, unsigned long count)
{
    KXLOG_DETAIL("begin! buffer:%p, count:%lu", buffer, count);
    if (buffer == nullptr) {
        KXLOG_ERROR("pBuffer is NULL.");
        return 0;
    }
    unsigned long done = 0;
    if (!readBlockDatabyUser(kUserDataAddress, count, buffer, &done))
        KXLOG_ERROR("read memory(0x%X) failed.", kUserDataAddress);
    KXLOG_DETAIL("end!");
    return done;
}

// Writes the user data, then sets the commit register. Returns the bytes written; if a piece
// fails, the commit is skipped and the bytes of the earlier pieces are returned, while a failed
// commit returns 0.
unsigned long CGigeDevice::writeUserPrivateData(const void* data, unsigned long count)
{
    KXLOG_DETAIL("begin!, buffer:%p, count:%lu", data, count);
    if (data == nullptr) {
        KXLOG_ERROR("pBuffer is NULL.");
        return 0;
    }
    // Held across both the data and the commit, so that two writers on this device cannot mix
    // their pieces or commit each other's half-written data.
    Guard guard(m_userDataMutex);
    unsigned long done = 0;
    // writeMemory only reads the bytes it is given
    unsigned char* bytes = const_cast<unsigned char*>(static_cast<const unsigned char*>(data));
    // A longer request is cut, not refused: a count of 40000 writes 32768 bytes and returns 32768.
    if (!writeBlockDatabyUser(kUserDataAddress, std::min<unsigned long>(count, kUserDataMaxBytes), bytes, &done)) {
        KXLOG_ERROR("write memory(0x%X) failed.", kUserDataAddress);
        return done;
    }
    unsigned int status = 0;
    if (!setRegisterFromStack(kUserDataCommit, 1, status, true)) {
        KXLOG_ERROR("write flashRom(0x%X) failed.", static_cast<unsigned>(kUserDataCommit));
        return 0;
    }
    KXLOG_DETAIL("end!");
    return done;
}

// Asks for the packets first to last of one block to be sent again. The two forms differ in header
// length and in the width of the block id: the short one keeps the low 16 bits, so 65537 goes out
// as 1. There is no answer structure; the result is that of the protocol call.
bool CGigeDevice::resendPacket(unsigned int channel, unsigned long blockId, unsigned int first, unsigned int last,
                               bool extended)
{
    GvcpResendPacketCmd cmd{};
    if (extended) {
        cmd.header.flag = kGvcpFlagExtendedIds;
        cmd.header.length = 20;
        cmd.blockId64 = blockId;
    } else {
        cmd.header.flag = 0;
        cmd.header.length = 12;
        cmd.blockId16 = static_cast<uint16_t>(blockId);
    }
    cmd.channel = static_cast<uint16_t>(channel);
    cmd.firstPacketId = first;
    cmd.lastPacketId = last;
    return m_pCmdProtocol->resendPacket(cmd);
}

// Looks up both values even if the first is missing, so that each missing one is logged.
bool CGigeDevice::getInterfaceIpAddressInfo(std::string& mask, std::string& gateway)
{
    CTLInfo card;
    if (m_owner)
        m_owner->getInformation(card);
    bool ok = true;
    if (!card.getMetaValue("Subnet Mask", mask)) {
        KXLOG_ERROR("get interface subnet mask fail.");
        ok = false;
    }
    if (!card.getMetaValue("Default Gateway", gateway)) {
        KXLOG_ERROR("get interface default gateway fail.");
        ok = false;
    }
    return ok;
}

// Compares the texts, not the numbers. Without an owner, or if its address cannot be had, the
// result is false, so checkIpAddress does not refuse the address on this ground.
bool CGigeDevice::isDevIPEqualsIntIP(const std::string& ip)
{
    CTLInfo card;
    std::string cardIp;
    return m_owner && m_owner->getInformation(card) && card.getMetaValue("IP Address", cardIp) && cardIp == ip;
}

// Parses four decimal groups by hand into a number with the first group on top, then tests its bit
// pattern. Null, missing groups, groups above 255 and trailing characters are refused.
bool CGigeDevice::isSubnetMskValid(const char* mask)
{
    if (mask == nullptr)
        return false;
    uint32_t value = 0;
    int parts = 0;
    const char* p = mask;
    while (parts < 4) {
        int digits = 0;
        unsigned int part = 0;
        // Takes up to four digits, one more than allowed, so that an overlong group is noticed
        // below and part still cannot overflow.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            part = part * 10 + static_cast<unsigned int>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    if (*p != '\0')
        return false;
    // ones, then at least one zero: 0.0.0.0 and 255.255.255.255 are no subnet masks
    const uint32_t zeros = ~value;
    return value != 0 && zeros != 0 && (zeros & (zeros + 1)) == 0;
}

bool CGigeDevice::isGatewayMatched(const char* ip, const char* mask, const char* /*gateway*/)
{
    CTLInfo card;
    std::string cardIp;
    std::string cardMask;
    if (!m_owner || !m_owner->getInformation(card) || !card.getMetaValue("IP Address", cardIp) ||
        !card.getMetaValue("Subnet Mask", cardMask))
        return false;
    const uint32_t deviceMask = CGigETools::ipToUint32(mask);
    return (CGigETools::ipToUint32(ip) & deviceMask) ==
               (CGigETools::ipToUint32(cardIp.c_str()) & CGigETools::ipToUint32(cardMask.c_str())) &&
           isSubnetMskValid(mask);
}

// Judges a configuration before it is forced. Returns -1 if it is refused, with code 3 recorded, 0
// if the camera has it already, and 1 if it should be sent. Mask and gateway must be given
// together or both be null, which means the card's own values.
int CGigeDevice::checkIpAddress(const char* ip, const char* mask, const char* gateway)
{
    if (ip == nullptr) {
        recordCheck(3, "IpAddress or SubnetMask or Gateway is NULL.");
        return -1;
    }
    std::string maskText;
    std::string gatewayText;
    if (mask != nullptr && gateway != nullptr) {
        maskText = mask;
        gatewayText = gateway;
    } else if (mask == nullptr && gateway == nullptr) {
        // The result can be ignored: a mask or gateway text that is still empty is refused by the
        // format check below.
        getInterfaceIpAddressInfo(maskText, gatewayText);
    } else {
        recordCheck(3, "SubnetMask or Gateway is NULL.");
        return -1;
    }
    // without a mask nothing can be judged; texts the address parser would misread are refused too
    if (maskText.empty() || !CGigETools::isValidIP(ip, false) || !isDottedQuad(ip) ||
        !isSubnetMskValid(maskText.c_str()) || !isDottedQuad(gatewayText.c_str())) {
        recordCheck(3, "IP address or subnet mask format error.");
        return -1;
    }
    const uint32_t ipValue = CGigETools::ipToUint32(ip);
    const uint32_t maskValue = CGigETools::ipToUint32(maskText.c_str());
    if ((maskValue & ipValue) == ipValue) {
        recordCheck(3, "Cannot assign the device IP Address to be the same as its subnet.");
        return -1;
    }
    if (!CGigETools::isValidRange(ip)) {
        recordCheck(3, "IP addresses in the 224.*.*.* to 255.*.*.* range cannot be assigned to a device.");
        return -1;
    }
    if (isDevIPEqualsIntIP(ip)) {
        recordCheck(3, "Device IP address should differ from Interface IP address.");
        return -1;
    }
    std::string currentIp = infoMeta("IP Address");
    std::string currentMask = infoMeta("Subnet Mask");
    std::string currentGateway = infoMeta("Default Gateway");
    auto* card = dynamic_cast<CGigeInterface*>(m_owner.get());
    // Returning 0 needs both the stored information and the interface to agree with the request.
    // If the owner is no CGigeInterface, the answer is 1 and the command is sent even for an
    // unchanged configuration.
    if (ipValue == CGigETools::ipToUint32(currentIp.c_str()) &&
        maskValue == CGigETools::ipToUint32(currentMask.c_str()) &&
        CGigETools::ipToUint32(gatewayText.c_str()) == CGigETools::ipToUint32(currentGateway.c_str()) &&
        card != nullptr && card->checkDeviceInfo(currentIp, currentMask, currentGateway))
        return 0;
    return 1;
}

// Sends the new configuration to the camera with this device's MAC address, then updates the
// interface's list and m_info. It succeeds without sending when checkIpAddress finds nothing to
// change.
bool CGigeDevice::forceIpAddress(const char* ip, const char* mask, const char* gateway)
{
    KXLOG_DETAIL("begin! ip:[%s], subnetmask:[%s], gateway:[%s]", shown(ip), shown(mask), shown(gateway));
    const int check = checkIpAddress(ip, mask, gateway);
    if (check < 0)
        return false;
    if (check == 0)
        return true;  // the camera has this configuration already
    std::string maskText;
    std::string gatewayText;
    // Makes the same choice as checkIpAddress, which returns just its verdict and not the texts it
    // settled on.
    if (mask != nullptr && gateway != nullptr) {
        maskText = mask;
        gatewayText = gateway;
    } else if (mask == nullptr && gateway == nullptr) {
        getInterfaceIpAddressInfo(maskText, gatewayText);
    } else {
        recordCheck(3, "SubnetMask or Gateway is NULL.");
        return false;
    }

    GvcpForceIpCmd cmd{};
    GvcpForceIpAck answer{};
    cmd.header.length = 56;
    cmd.staticIp = CGigETools::ipToUint32(ip);
    cmd.subnetMask = CGigETools::ipToUint32(maskText.c_str());
    cmd.gateway = CGigETools::ipToUint32(gatewayText.c_str());
    std::string mac;
    {
        Guard guard(m_infoMutex);
        m_info.getMetaValue("MAC", mac);
    }
    unsigned char b[6] = {};
    // The command names the camera by its MAC address, so a text without six hexadecimal groups
    // stops the operation before anything is sent.
    if (std::sscanf(mac.c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5]) != 6) {
        char text[512];
        std::snprintf(text, sizeof(text), "device mac address error [%s]", mac.c_str());
        recordCheck(3, text);
        return false;
    }
    // For 00:11:22:33:44:55 macHigh is 0x0011 and macLow 0x22334455. The casts come before the
    // shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
    cmd.macHigh = static_cast<uint16_t>(b[0] << 8 | b[1]);
    cmd.macLow =
        static_cast<uint32_t>(b[2]) << 24 | static_cast<uint32_t>(b[3]) << 16 | static_cast<uint32_t>(b[4]) << 8 | b[5];
    if (!m_pCmdProtocol->forceIpAddress(cmd, answer))
        return false;

    // The work is done on a copy, so m_infoMutex is not held during the calls into the interface.
    CTLInfo moved;
    {
        Guard guard(m_infoMutex);
        moved = m_info;
    }
    // Keeps the information from before the change; the list update is given both this and the new
    // values.
    const CTLInfo listed = moved;
    moved.updateMetaValue("IP Address", ip);
    moved.updateMetaValue("Subnet Mask", maskText);
    moved.updateMetaValue("Default Gateway", gatewayText);
    auto* card = dynamic_cast<CGigeInterface*>(m_owner.get());
    const char* configuration =
        card != nullptr && card->checkDeviceIPAddr(moved) ? "Valid" : "Invalid On This Interface";
    if (card == nullptr || !card->updateDevInfoInList(listed, ip, maskText, gatewayText, configuration)) {
        GIGE_DEVICE_ERROR(2, "No Device Information in List");
        return false;
    }
    KXLOG_DETAIL("IpAddress = [%s], SubnetMask = [%s], Gateway = [%s]", ip, maskText.c_str(), gatewayText.c_str());
    moved.updateMetaValue("IP Configuration", configuration);
    {
        // Replaced after the interface's list has taken the change, so a failed list update leaves
        // m_info as it was.
        Guard guard(m_infoMutex);
        m_info = moved;
    }
    KXLOG_DETAIL("end!");
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
