// The register operations of CGigeDevice.
#include "GigEStack/Src/GigeDevice.h"

#include <algorithm>

#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GigeDeviceError.h"
#include "GigEStack/Src/GvcpCodec.h"
#include "GigEStack/Src/GvcpStatus.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// Reads and writes camera registers, singly or in lists cut to the size of a GVCP packet. The
// plain functions carry values in the byte order of the wire; the FromStack functions wrap them
// and convert from and to host order, so a value must pass through exactly one of the two kinds. A
// piece function finishes a list that the device handled only in part by sending the rest one by
// one. Failures are translated from the GVCP status into the calling thread's last error.
constexpr unsigned long kRegHeartbeatTimeout = 0x0938;
constexpr unsigned long kRegCcp = 0x0A00;
// What one GVCP packet (540 bytes after the header) carries.
constexpr unsigned short kReadRegsPerPacket = 135;
// An address and a value take 8 bytes, so 67 pairs fill 536 of the 540 bytes and a 68th would not
// fit. A read sends 4 bytes per register, and 135 of them fill the packet exactly.
constexpr unsigned short kWriteRegsPerPacket = 67;

// Writes to these addresses are counted by setRegister and sent without waiting for an answer.
bool isSoftwareTrigger(unsigned long address)
{
    return address == 0x4E05C188 || address == 0x4E05C18C || address == 0x2200011C || address == 0x22000164;
}

// Works on the low 32 bits, the size of a register, even where unsigned long is 64 bits wide.
uint32_t toHost(unsigned long wire)
{
    return CGigETools::getInstance()->mbe32toh(static_cast<uint32_t>(wire));
}

uint32_t toWire(unsigned long host)
{
    return CGigETools::getInstance()->mhtobe32(static_cast<uint32_t>(host));
}

// A register is 4 bytes of the 32-bit address space.
constexpr unsigned long kRegisterBytes = 4;

}  // namespace

// Writes one register; value must already be in wire order. Without ack, or for a software
// trigger, true means just that the command was handed over, not that the camera took it.
bool CGigeDevice::setRegister(unsigned long address, unsigned long value, unsigned int& /*status*/, bool ack)
{
    if (!gvcpAddressFits(address, kRegisterBytes)) {
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(kGvcpStatusInvalidParameter, code, text);
        GIGE_DEVICE_ERROR(code, "set register(0x%lx) value %lu fail, [%s]", address, value, text);
        return false;
    }
    GvcpWriteRegCmd cmd{};
    GvcpWriteRegAck answer{};
    cmd.count = 1;
    cmd.pair[0].address = static_cast<uint32_t>(address);
    cmd.pair[0].valueBe = static_cast<uint32_t>(value);
    const bool trigger = isSoftwareTrigger(address);
    // Counted before the command goes out, so the count is already raised when the camera reacts.
    if (trigger)
        countSoftwareTrigger();
    // A trigger goes this way even if the caller asked for an acknowledgement, so it does not wait
    // for the camera's answer.
    if (!ack || trigger) {
        cmd.header.flag = 0;
        m_pCmdProtocol->writeRegWithoutResp(cmd);
    } else {
        cmd.header.flag = kGvcpFlagAck;
        if (!m_pCmdProtocol->writeReg(cmd, answer)) {
            uint32_t code = 0;
            const char* text = nullptr;
            translateGvcpStatus(answer.header.status, code, text);
            // On the control register this code gets a text of its own, telling the user that the
            // device may be in use instead of naming a register.
            if (code == 0x20000006 && address == kRegCcp)
                GIGE_DEVICE_ERROR(0x20000015,
                                  "connect fail, fail to open control channel. the device may be already in use");
            else
                GIGE_DEVICE_ERROR(code, "set register(0x%lx) value %lu fail, [%s]", address, value, text);
            return false;
        }
    }
    // adopted once the camera took it (or was sent it), so that the heartbeat never outwaits the camera's timeout
    if (address == kRegHeartbeatTimeout) {
        // The value arrives in wire order and is kept in host order as milliseconds. Setting the
        // unchanged interval again lets it be judged against the new timeout.
        m_heartbeatTimeoutMs = toHost(value);
        KXLOG_DETAIL("heartbeatTimeout %u ms", static_cast<unsigned>(m_heartbeatTimeoutMs.load()));
        setHeartbeatIntervel(static_cast<unsigned short>(m_heartbeatIntervalMs.load()));
    }
    return true;
}

// Reads one register and leaves its value in wire order. A null value is allowed, for a caller who
// wants to know just whether the read succeeds. On failure *value is not changed.
bool CGigeDevice::getRegister(unsigned long address, unsigned long* value, unsigned int& /*status*/, bool ack)
{
    if (!gvcpAddressFits(address, kRegisterBytes)) {
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(kGvcpStatusInvalidParameter, code, text);
        GIGE_DEVICE_ERROR(code, "get register(0x%lx) fail, [%s]", address, text);
        return false;
    }
    // These two registers can be read while the link is not alive; other addresses are refused
    // without sending a packet.
    if (address != kRegHeartbeatTimeout && address != kRegCcp && !m_linkAlive) {
        GIGE_DEVICE_ERROR(0x20000012, "get register(0x%lx) fail, device lost control", address);
        return false;
    }
    GvcpReadRegCmd cmd{};
    GvcpReadRegAck answer{};
    cmd.header.flag = ack ? kGvcpFlagAck : 0;
    cmd.count = 1;
    cmd.address[0] = static_cast<uint32_t>(address);
    if (!m_pCmdProtocol->readReg(cmd, answer)) {
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(answer.header.status, code, text);
        GIGE_DEVICE_ERROR(code, "get register(0x%lx) fail, [%s]", address, text);
        return false;
    }
    if (value != nullptr)
        *value = answer.valueBe[0];
    return true;
}

// Reads one packet's worth of registers, so count must not exceed kReadRegsPerPacket. arrayForLog
// is the caller's whole array, so messages show the same pointer whichever piece failed. A null
// values reads without storing.
bool CGigeDevice::readRegisterPiece(unsigned short count, const unsigned long* addresses, unsigned long* values,
                                    bool ack, const void* arrayForLog)
{
    GvcpReadRegCmd cmd{};
    GvcpReadRegAck answer{};
    cmd.header.flag = ack ? kGvcpFlagAck : 0;
    cmd.count = count;
    for (unsigned short i = 0; i < count; ++i)
        cmd.address[i] = static_cast<uint32_t>(addresses[i]);
    uint32_t received = 0;
    const bool whole = m_pCmdProtocol->readReg(cmd, answer, &received);
    // A failed read that still delivered some values is no error yet: they are kept, and the rest
    // is asked for below.
    if (!whole && received == 0) {
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(answer.header.status, code, text);
        GIGE_DEVICE_ERROR(code, "getRegisterMulti(%p) fail, [%s]", arrayForLog, text);
        return false;
    }
    // With count 10 and one value received, got is 1 and nine single reads follow. The limit to
    // count keeps the copy inside the caller's array if the device reports more.
    const unsigned short got = whole ? count : static_cast<unsigned short>(std::min<uint32_t>(received, count));
    for (unsigned short i = 0; i < got; ++i) {
        if (values != nullptr)
            values[i] = answer.valueBe[i];
    }
    // some devices answer a multi-address read for its first address only: read the rest one by one
    for (unsigned short i = got; i < count; ++i) {
        GvcpReadRegCmd one{};
        GvcpReadRegAck oneAnswer{};
        one.header.flag = cmd.header.flag;
        one.count = 1;
        one.address[0] = static_cast<uint32_t>(addresses[i]);
        if (!m_pCmdProtocol->readReg(one, oneAnswer)) {
            uint32_t code = 0;
            const char* text = nullptr;
            translateGvcpStatus(oneAnswer.header.status, code, text);
            GIGE_DEVICE_ERROR(code, "getRegisterMulti(%p) fail, [%s]", arrayForLog, text);
            return false;
        }
        if (values != nullptr)
            values[i] = oneAnswer.valueBe[0];
    }
    return true;
}

// Cuts the list into packets: 300 registers go out as 135, 135 and 30. It stops at the first
// failed piece, and the values of the pieces before it stay in the array. A count of 0 succeeds
// without a packet.
bool CGigeDevice::getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& /*status*/, unsigned short* /*errorIndex*/, bool ack)
{
    if (addresses == nullptr) {
        GIGE_DEVICE_ERROR(1, "!regAddress(%p)", static_cast<void*>(addresses));
        return false;
    }
    for (unsigned int done = 0; done < count;) {
        const unsigned short piece =
            static_cast<unsigned short>(std::min<unsigned int>(count - done, kReadRegsPerPacket));
        if (!readRegisterPiece(piece, addresses + done, values != nullptr ? values + done : nullptr, ack, addresses))
            return false;
        done += piece;
    }
    return true;
}

// Writes up to kWriteRegsPerPacket registers with acknowledgement. firstIndex is the place of this
// piece in the caller's list and is needed just for reporting errors.
bool CGigeDevice::writeRegisterPiece(unsigned short count, const unsigned long* addresses, const unsigned long* values,
                                     unsigned short firstIndex, unsigned short* errorIndex)
{
    // Turns an index within the piece into one within the caller's list: index 3 in the piece that
    // starts at 67 is reported as 70. It returns false so that callers can return its result
    // directly.
    const auto fail = [&](unsigned short index, uint16_t gvcpStatus) {
        if (errorIndex != nullptr)
            *errorIndex = static_cast<unsigned short>(firstIndex + index);
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(gvcpStatus, code, text);
        // The index comes from the device and may lie outside the piece; then no register is
        // looked up and the message names the array instead.
        if (index < count)
            GIGE_DEVICE_ERROR(code, "setRegisterMulti(index=%u address 0x%X value %u) fail, [%s]",
                              static_cast<unsigned>(firstIndex + index), static_cast<unsigned>(addresses[index]),
                              toHost(values[index]), text);
        else
            GIGE_DEVICE_ERROR(code, "setRegisterMulti(%p) fail, [%s]", static_cast<const void*>(addresses), text);
        return false;
    };
    GvcpWriteRegCmd cmd{};
    GvcpWriteRegAck answer{};
    cmd.header.flag = kGvcpFlagAck;
    cmd.count = count;
    for (unsigned short i = 0; i < count; ++i)
        cmd.pair[i] = GvcpRegPair{static_cast<uint32_t>(addresses[i]), static_cast<uint32_t>(values[i])};
    if (!m_pCmdProtocol->writeReg(cmd, answer))
        return fail(answer.index, answer.header.status);
    // answer.index is taken as the number of pairs written. A single pair needs no follow-up once
    // it is acknowledged.
    if (count <= 1 || answer.index >= count)
        return true;
    // acknowledged, but only the first answer.index pairs were written: the others one by one
    for (unsigned short i = answer.index; i < count; ++i) {
        GvcpWriteRegCmd one{};
        GvcpWriteRegAck oneAnswer{};
        one.header.flag = kGvcpFlagAck;
        one.count = 1;
        one.pair[0] = cmd.pair[i];
        if (!m_pCmdProtocol->writeReg(one, oneAnswer))
            return fail(i, oneAnswer.header.status);
    }
    return true;
}

// Writes a list in pieces of 67, so 150 registers make packets of 67, 67 and 16. The list is not
// written as a unit: if a later piece fails, the earlier ones stay written. Without ack,
// errorIndex is left alone and the result is true whatever the camera does.
bool CGigeDevice::setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& /*status*/, unsigned short* errorIndex, bool ack)
{
    if (addresses == nullptr || values == nullptr) {
        GIGE_DEVICE_ERROR(1, "!regAddress(%p) || !regValue(%p)", static_cast<void*>(addresses),
                          static_cast<void*>(values));
        return false;
    }
    for (unsigned int done = 0; done < count;) {
        const unsigned short piece =
            static_cast<unsigned short>(std::min<unsigned int>(count - done, kWriteRegsPerPacket));
        if (!ack) {
            GvcpWriteRegCmd cmd{};
            cmd.header.flag = 0;
            cmd.count = piece;
            for (unsigned short i = 0; i < piece; ++i)
                cmd.pair[i] =
                    GvcpRegPair{static_cast<uint32_t>(addresses[done + i]), static_cast<uint32_t>(values[done + i])};
            m_pCmdProtocol->writeRegWithoutResp(cmd);
        } else if (!writeRegisterPiece(piece, addresses + done, values + done, static_cast<unsigned short>(done),
                                       errorIndex)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// Takes a value in host order: on a little-endian host 1 becomes 0x01000000 before it is passed
// on, which puts the bytes 00 00 00 01 on the wire.
bool CGigeDevice::setRegisterFromStack(unsigned long address, unsigned long value, unsigned int& status, bool ack)
{
    return setRegister(address, toWire(value), status, ack);
}

bool CGigeDevice::getRegisterFromStack(unsigned long address, unsigned long* value, unsigned int& status, bool ack)
{
    // Read into a local first, so the caller's value is written just once, after success, and in
    // host order.
    unsigned long wire = 0;
    if (!getRegister(address, &wire, status, ack))
        return false;
    if (value != nullptr)
        *value = toHost(wire);
    return true;
}

// Converts the caller's array in place. Afterwards values holds wire order, so passing the same
// array again without refilling it would swap the bytes back.
bool CGigeDevice::setRegisterMultiFromStack(unsigned short count, unsigned long* addresses, unsigned long* values,
                                            unsigned int& status, unsigned short* errorIndex, bool ack)
{
    // Tested here as well as in setRegisterMulti, because the conversion below reads values before
    // that check is reached.
    if (addresses == nullptr || values == nullptr) {
        GIGE_DEVICE_ERROR(1, "!regAddress(%p) || !regValue(%p)", static_cast<void*>(addresses),
                          static_cast<void*>(values));
        return false;
    }
    for (unsigned short i = 0; i < count; ++i)
        values[i] = toWire(values[i]);
    return setRegisterMulti(count, addresses, values, status, errorIndex, ack);
}

// Converts after the whole list has been read. If the read fails, values may hold some registers
// still in wire order, so its content must not be used then.
bool CGigeDevice::getRegisterMultiFromStack(unsigned short count, unsigned long* addresses, unsigned long* values,
                                            unsigned int& status, unsigned short* errorIndex, bool ack)
{
    if (!getRegisterMulti(count, addresses, values, status, errorIndex, ack))
        return false;
    if (values != nullptr) {
        for (unsigned short i = 0; i < count; ++i)
            values[i] = toHost(values[i]);
    }
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
