/*
 * Answers device calls from a state object that a test scripts and reads back. Register, memory,
 * user data and recorded log calls take the state's mutex and then use the helpers ending in
 * Locked, which expect it held. There an access first meets faultLocked, then the models with side
 * effects, then plain storage, and it is logged whether it succeeded or not. Attaching and
 * detaching handlers bypasses that mutex and goes straight to the state's event object.
 */
#include "Support/FakeDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <Infra/Error.h>

#include "Support/FakeVersion.h"

namespace Dadad::Test {
namespace {

using Vorna::Component::TComPtr;
using Vorna::QXGenTL::CTLInfo;
using Vorna::QXGenTL::ITLStream;

constexpr uint64_t kSerialCommand = 0xEFFFFC7C;
constexpr uint64_t kSerialCount = 0xEFFFFC74;
constexpr uint64_t kSerialAvailable = 0xEFFFFC80;
constexpr uint64_t kSerialWindow = 0xEFF00000;
constexpr uint64_t kUserDataArea = 0xEFFF4000;
constexpr uint64_t kUserDataCommit = 0xEFFFFC8C;
// Must equal the size of SFakeUserData::area, as ranges checked against this constant are copied
// to and from that vector.
constexpr uint64_t kUserDataBytes = 32768;
constexpr uint64_t kRecordLogSwitch = 0xD4000000;
constexpr uint64_t kRecordLogCommand = 0xD4000004;
constexpr uint32_t kRecordLogCommandBytes = 64;
constexpr uint64_t kRecordLog = 0xD0000000;
constexpr uint64_t kUpgradeHandshake = 0xEFFFFFE4;
constexpr uint64_t kUpgradeServer = 0xEFFFFFEC;
constexpr uint64_t kUpgradeCommand = 0xEFFFFFFC;
constexpr uint64_t kUpgradeProgress = 0xEFFFFFE8;
constexpr uint64_t kUpgradeDone = 0xEFFFFFC4;
// The same number as kSerialAvailable. The two do not clash, because one is served as a register
// read and the other as a memory write.
constexpr uint64_t kUpgradePush = 0xEFFFFC80;
constexpr int kOpenRefusedCode = 0x20000015;
constexpr int kNoXmlCode = 0x20000001;

using Guard = std::lock_guard<std::mutex>;

// Atomic because devices with different states share no mutex.
std::atomic<int> g_devices{0};

// Compares by subtraction, since address + length could wrap. The length test comes first to keep
// bytes - length from wrapping. With bytes 32768 and an address 32760 past start, length 8 fits
// (32760 <= 32760) and length 9 does not (32760 > 32759).
bool inside(uint64_t address, uint64_t length, uint64_t start, uint64_t bytes)
{
    return address >= start && length <= bytes && address - start <= bytes - length;
}

std::string textOf(const uint8_t* bytes, size_t length)
{
    // Ends at the first zero byte or at length, so a block without a terminator is not read past
    // its end.
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
}

// The first bytes moved, for the access log.
uint64_t leadingBytes(const uint8_t* bytes, uint32_t length)
{
    // Fewer than 8 bytes leave the rest of the value zero.
    uint64_t value = 0;
    std::memcpy(&value, bytes, std::min<size_t>(length, sizeof(value)));
    return value;
}

// Records code and fails when the link is down or a scripted fault matches; counts the fault's use.
bool faultLocked(SFakeDeviceState& state, EFakeAccess kind, uint64_t address)
{
    // A dead link outranks the blanket failures, and those outrank the listed faults. Once a code
    // is set, the loop uses up no skip or times of the remaining faults.
    int code = 0;
    if (!state.linkAlive)
        code = state.noAnswerCode;
    else if (state.failRegisters && (kind == EFakeAccess::kReadRegister || kind == EFakeAccess::kWriteRegister))
        code = 0x20000002;
    else if (state.failMemory && (kind == EFakeAccess::kReadMemory || kind == EFakeAccess::kWriteMemory))
        code = 0x20000002;
    for (SFakeFault& fault : state.faults) {
        if (code != 0 || fault.kind != kind || fault.address != address)
            continue;
        // With skip 1 and times 2, the first match passes, the next two fail and later ones pass
        // again. A skipped match leaves code at 0, so another fault for the same address can still
        // fail this access.
        if (fault.skip > 0) {
            --fault.skip;
        } else if (fault.times != 0) {
            // A negative count is not decremented and so does not run out.
            fault.times -= fault.times > 0 ? 1 : 0;
            code = fault.code;
        }
    }
    // The last error is written only on failure; a successful access leaves an earlier one
    // standing.
    if (code != 0)
        Vorna::Infra::setLastError(code);
    return code != 0;
}

// False means that reading this address has no model, and the caller then looks in the plain
// register map.
bool readModelRegisterLocked(SFakeDeviceState& state, uint64_t address, uint64_t& value)
{
    switch (address) {
    case kSerialAvailable:
        // A read uses up one scripted value. Once they are gone, repeated reads give lastMoved,
        // which window reads and window writes both set.
        if (state.serial.available.empty()) {
            value = wireValue32(state.serial.lastMoved);
        } else {
            value = wireValue32(state.serial.available.front());
            state.serial.available.pop_front();
        }
        return true;
    case kUpgradeProgress:
        // An empty script reads as 0. With {2, 5} the reads give 2, 5, 5 and so on, so a polling
        // loop keeps seeing the final word.
        value = wireValue32(state.upgrade.progress.empty() ? 0 : state.upgrade.progress.front());
        if (state.upgrade.progress.size() > 1)
            state.upgrade.progress.pop_front();
        return true;
    case kRecordLogSwitch:
        value = wireValue32(state.recordLog.switchValue);
        return true;
    default:
        return false;
    }
}

void writeModelRegisterLocked(SFakeDeviceState& state, uint64_t address, uint64_t value)
{
    // The models work on host values, while the register map and the access log keep the wire
    // form.
    const uint32_t host = hostValue32(value);
    switch (address) {
    case kSerialCommand:
        state.serial.command = host;
        break;
    case kSerialCount:
        state.serial.count = host;
        // A new count starts a new transfer, so later window writes are measured against it from
        // zero.
        state.serial.acceptedOfCount = 0;
        break;
    case kUserDataCommit:
        // Only the value 1 takes the snapshot, and it copies the whole area, not just the bytes
        // written last.
        if (host == 1) {
            state.userData.committed = state.userData.area;
            ++state.userData.commits;
        }
        break;
    case kRecordLogSwitch:
        state.recordLog.switchValue = host;
        break;
    case kUpgradeHandshake:
        state.upgrade.handshakes.push_back(host);
        break;
    case kUpgradeCommand:
        state.upgrade.commands.push_back(host);
        break;
    case kUpgradeDone:
        // Stored without conversion and narrowed to the low 32 bits, which on a little-endian host
        // are the first four wire bytes.
        state.upgrade.doneWrites.push_back(value);
        break;
    default:
        break;
    }
}

bool readRegisterLocked(SFakeDeviceState& state, uint64_t address, uint64_t& value)
{
    // Faults are checked before the model, so a failed read takes nothing from the scripted
    // queues.
    bool ok = !faultLocked(state, EFakeAccess::kReadRegister, address);
    if (ok && !readModelRegisterLocked(state, address, value)) {
        const auto found = state.registers.find(address);
        ok = found != state.registers.end();
        if (ok)
            value = found->second;
        else
            Vorna::Infra::setLastError(0x20000002);
    }
    // A failed read is logged with value 0, and the length is 4 for any register.
    state.accesses.push_back({EFakeAccess::kReadRegister, address, 4, ok ? value : 0, ok});
    return ok;
}

bool writeRegisterLocked(SFakeDeviceState& state, uint64_t address, uint64_t value)
{
    const bool ok = !faultLocked(state, EFakeAccess::kWriteRegister, address);
    if (ok) {
        writeModelRegisterLocked(state, address, value);
        // Stored for modelled addresses too, so a register with a model only for writing reads
        // back what was written. A write also creates an unknown register, while reading an
        // unknown one fails.
        state.registers[address] = value;
    }
    state.accesses.push_back({EFakeAccess::kWriteRegister, address, 4, value, ok});
    return ok;
}

// The plain memory that holds the range, or null.
uint8_t* plainMemoryLocked(SFakeDeviceState& state, uint64_t address, uint32_t length)
{
    // The range must lie wholly in the low memory or in one block; it is not joined across
    // neighbouring blocks.
    if (inside(address, length, 0, state.memory.size()))
        return state.memory.data() + address;
    // upper_bound finds the first block that starts after address, so the one before it is the
    // only candidate. With blocks at 0x1000 and 0x2000, address 0x1800 finds 0x2000 and steps back
    // to 0x1000.
    auto block = state.memoryBlocks.upper_bound(address);
    if (block == state.memoryBlocks.begin())
        return nullptr;
    --block;
    if (!inside(address, length, block->first, block->second.size()))
        return nullptr;
    return block->second.data() + (address - block->first);
}

bool readModelMemoryLocked(SFakeDeviceState& state, uint8_t* buffer, uint64_t address, uint32_t length)
{
    // Only an access starting exactly at the window is served here.
    if (address == kSerialWindow) {
        SFakeSerialBridge& serial = state.serial;
        const uint32_t moved = static_cast<uint32_t>(std::min<size_t>(length, serial.loopback.size()));
        // When fewer bytes wait than were asked for, the rest of the buffer reads as zero and
        // lastMoved tells how many are real: 8 asked with 3 waiting gives 3 bytes, 5 zeros and
        // lastMoved 3.
        std::fill(buffer, buffer + length, 0);
        std::copy(serial.loopback.begin(), serial.loopback.begin() + moved, buffer);
        serial.loopback.erase(serial.loopback.begin(), serial.loopback.begin() + moved);
        serial.lastMoved = moved;
        return true;
    }
    // Reads come from the working area, so written data is visible before it is committed.
    if (inside(address, length, kUserDataArea, kUserDataBytes)) {
        std::memcpy(buffer, state.userData.area.data() + (address - kUserDataArea), length);
        return true;
    }
    if (address == kRecordLog) {
        const std::vector<uint8_t>& log = state.recordLog.log;
        // Reading does not consume the log, and a read longer than the log is filled up with
        // zeros.
        std::fill(buffer, buffer + length, 0);
        std::copy(log.begin(), log.begin() + static_cast<long>(std::min<size_t>(length, log.size())), buffer);
        return true;
    }
    return false;
}

bool writeModelMemoryLocked(SFakeDeviceState& state, const uint8_t* data, uint64_t address, uint32_t length)
{
    if (address == kSerialWindow) {
        SFakeSerialBridge& serial = state.serial;
        // acceptPerChunk can push acceptedOfCount past count, and a plain subtraction would then
        // wrap.
        const uint32_t open = serial.count > serial.acceptedOfCount ? serial.count - serial.acceptedOfCount : 0;
        // A nonzero acceptPerChunk replaces the limit set by count. Without it, count 10 and two
        // chunks of 8 accept 8 and then 2 bytes.
        const uint32_t accepted = std::min(length, serial.acceptPerChunk != 0 ? serial.acceptPerChunk : open);
        // The chunk is kept whole even if only part of it is accepted, so a test can see what was
        // resent.
        serial.windowWrites.emplace_back(data, data + length);
        serial.received.insert(serial.received.end(), data, data + accepted);
        serial.loopback.insert(serial.loopback.end(), data, data + accepted);
        serial.acceptedOfCount += accepted;
        serial.lastMoved = accepted;
        return true;
    }
    if (inside(address, length, kUserDataArea, kUserDataBytes)) {
        std::memcpy(state.userData.area.data() + (address - kUserDataArea), data, length);
        return true;
    }
    if (address == kRecordLogCommand) {
        state.recordLog.commands.push_back(textOf(data, length));
        return true;
    }
    if (address == kUpgradeServer) {
        state.upgrade.serverAddress = textOf(data, length);
        return true;
    }
    if (address == kUpgradePush) {
        state.upgrade.pushed.insert(state.upgrade.pushed.end(), data, data + length);
        ++state.upgrade.pushChunks;
        return true;
    }
    return false;
}

bool readMemoryLocked(SFakeDeviceState& state, uint8_t* buffer, uint64_t address, uint32_t length)
{
    bool ok = !faultLocked(state, EFakeAccess::kReadMemory, address);
    // As for registers, a fault leaves the models untouched, and plain memory is tried only when
    // no model claims the address.
    if (ok && !readModelMemoryLocked(state, buffer, address, length)) {
        const uint8_t* plain = plainMemoryLocked(state, address, length);
        ok = plain != nullptr;
        if (ok)
            std::memcpy(buffer, plain, length);
        else
            Vorna::Infra::setLastError(0x20000002);
    }
    state.accesses.push_back({EFakeAccess::kReadMemory, address, length, ok ? leadingBytes(buffer, length) : 0, ok});
    return ok;
}

bool writeMemoryLocked(SFakeDeviceState& state, const uint8_t* data, uint64_t address, uint32_t length)
{
    bool ok = !faultLocked(state, EFakeAccess::kWriteMemory, address);
    if (ok && !writeModelMemoryLocked(state, data, address, length)) {
        uint8_t* plain = plainMemoryLocked(state, address, length);
        ok = plain != nullptr;
        if (ok)
            std::memcpy(plain, data, length);
        else
            Vorna::Infra::setLastError(0x20000002);
    }
    // The data offered is logged even when the write failed, with ok telling the two cases apart.
    state.accesses.push_back({EFakeAccess::kWriteMemory, address, length, leadingBytes(data, length), ok});
    return ok;
}

}  // namespace

uint64_t wireValue32(uint32_t value)
{
    // Shifts fix the byte order whatever the host's own is. 0x12345678 becomes the bytes 12 34 56
    // 78 00 00 00 00, which a little-endian host holds as 0x78563412.
    const uint8_t bytes[8] = {static_cast<uint8_t>(value >> 24),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value),
                              0,
                              0,
                              0,
                              0};
    uint64_t wire = 0;
    std::memcpy(&wire, bytes, sizeof(wire));
    return wire;
}

// Inverse of wireValue32; the last four bytes are ignored.
uint32_t hostValue32(uint64_t wire)
{
    uint8_t bytes[8];
    std::memcpy(bytes, &wire, sizeof(bytes));
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

std::vector<SFakeAccess> SFakeDeviceState::accessesAt(EFakeAccess kind, uint64_t address)
{
    // The mutex is not recursive, so a caller must not hold it already. The result is a copy that
    // later accesses do not change.
    Guard guard(mutex);
    std::vector<SFakeAccess> found;
    for (const SFakeAccess& access : accesses)
        if (access.kind == kind && access.address == address)
            found.push_back(access);
    return found;
}

CFakeDevice::CFakeDevice(const CTLInfo& info, std::shared_ptr<SFakeDeviceState> state)
    : m_info(info)
    , m_state(std::move(state))
{
    ++g_devices;
}

CFakeDevice::~CFakeDevice()
{
    --g_devices;
}

int CFakeDevice::liveCount()
{
    return g_devices;
}

Vorna::Infra::CVersion CFakeDevice::getVersion()
{
    return fakeVersion();
}

bool CFakeDevice::getInformation(CTLInfo& info)
{
    // The mutex also guards m_info, although that belongs to this object and not to the shared
    // state.
    Guard guard(m_state->mutex);
    info = m_info;
    return true;
}

bool CFakeDevice::setInformation(const CTLInfo& info)
{
    Guard guard(m_state->mutex);
    m_info = info;
    m_state->informationWrites.push_back(info);
    return true;
}

bool CFakeDevice::isConnected(bool withLink)
{
    Guard guard(m_state->mutex);
    // By default one object's connect or disConnect changes the answer of all objects sharing the
    // state; with openPerObject each answers for itself.
    const bool open = m_state->openPerObject ? m_open : m_state->connected;
    return open && (!withLink || m_state->linkAlive);
}

bool CFakeDevice::connect()
{
    // The hook is copied under the mutex but called without it, so it may block or lock the state
    // itself without deadlock.
    std::function<void()> hook;
    {
        Guard guard(m_state->mutex);
        hook = m_state->beforeConnect;
    }
    if (hook)
        hook();
    Guard guard(m_state->mutex);
    SFakeDeviceState& state = *m_state;
    // Counts attempts, including those that fail below.
    ++state.connects;
    // The outcomes are tried in a fixed order, so openFailures is not used up while the link is
    // down or the open is refused.
    if (!state.linkAlive) {
        Vorna::Infra::setLastError(state.noAnswerCode);
        return false;
    }
    if (state.openRefused) {
        Vorna::Infra::setErrMsg(kOpenRefusedCode,
                                "connect fail, fail to open control channel. the device may be already in use");
        Vorna::Infra::setLastError(kOpenRefusedCode);
        return false;
    }
    if (state.openFailures > 0) {
        --state.openFailures;
        Vorna::Infra::setLastError(state.openFailureCode);
        return false;
    }
    // Both flags are set whatever openPerObject says, as isConnected chooses between them at each
    // call.
    state.connected = true;
    m_open = true;
    return true;
}

bool CFakeDevice::disConnect()
{
    // Declared outside the locked block so that the XML bytes are freed after the mutex is
    // released. A pointer handed out by downLoadXML is invalid from then on.
    std::vector<uint8_t> xml;
    {
        Guard guard(m_state->mutex);
        m_state->connected = false;
        m_open = false;
        ++m_state->disconnects;
        xml.swap(m_xml);
    }
    return true;
}

bool CFakeDevice::getType(ECameraType& type)
{
    Guard guard(m_state->mutex);
    if (!m_state->answersType)
        return Vorna::QXGenTL::Detail::tlNotSupported();
    type = m_state->type;
    return true;
}

bool CFakeDevice::getAccessPermission(ECameraAccessPermission& permission)
{
    Guard guard(m_state->mutex);
    if (!m_state->answersPermission)
        return false;
    permission = m_state->permission;
    return true;
}

bool CFakeDevice::setRegister(unsigned long address, unsigned long value, unsigned int& /*length*/, bool /*ack*/)
{
    Guard guard(m_state->mutex);
    return writeRegisterLocked(*m_state, address, value);
}

bool CFakeDevice::getRegister(unsigned long address, unsigned long* value, unsigned int& /*length*/, bool /*ack*/)
{
    Guard guard(m_state->mutex);
    // Read into a local first, so the caller's value stays unchanged on failure.
    uint64_t read = 0;
    if (!readRegisterLocked(*m_state, address, read))
        return false;
    *value = read;
    return true;
}

// Stops at the first failing address and reports its index.
bool CFakeDevice::setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& /*status*/, unsigned short* errorIndex, bool /*ack*/)
{
    // One lock covers the whole batch, so no other access comes in between. Writes made before a
    // failing address stay in effect.
    Guard guard(m_state->mutex);
    for (unsigned short i = 0; i < count; ++i) {
        if (!writeRegisterLocked(*m_state, addresses[i], values[i])) {
            if (errorIndex != nullptr)
                *errorIndex = i;
            return false;
        }
    }
    return true;
}

bool CFakeDevice::getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                   unsigned int& /*status*/, unsigned short* errorIndex, bool /*ack*/)
{
    Guard guard(m_state->mutex);
    for (unsigned short i = 0; i < count; ++i) {
        uint64_t read = 0;
        if (!readRegisterLocked(*m_state, addresses[i], read)) {
            if (errorIndex != nullptr)
                *errorIndex = i;
            return false;
        }
        // On failure the entries before the reported index are already filled in, and the later
        // ones are untouched.
        values[i] = read;
    }
    return true;
}

bool CFakeDevice::readMemory(unsigned char* buffer, unsigned long address, unsigned int& length)
{
    Guard guard(m_state->mutex);
    return readMemoryLocked(*m_state, buffer, address, length);
}

bool CFakeDevice::writeMemory(unsigned char* data, unsigned long address, unsigned int& length)
{
    Guard guard(m_state->mutex);
    return writeMemoryLocked(*m_state, data, address, length);
}

bool CFakeDevice::attachState(StateProc proc)
{
    return m_state->events.attachState(proc);
}

bool CFakeDevice::detachState(StateProc proc, bool wait)
{
    // Runs without the state's mutex, so however long the detach takes, it holds up no register or
    // memory access.
    return m_state->events.detachState(proc, wait);
}

bool CFakeDevice::attachEvent(EventProc proc)
{
    return m_state->events.attachEvent(proc);
}

bool CFakeDevice::detachEvent(EventProc proc, bool wait)
{
    return m_state->events.detachEvent(proc, wait);
}

bool CFakeDevice::attachStreamEvent(StreamEventProc proc)
{
    return m_state->events.attachStreamEvent(proc);
}

bool CFakeDevice::detachStreamEvent(StreamEventProc proc, bool wait)
{
    return m_state->events.detachStreamEvent(proc, wait);
}

bool CFakeDevice::openStreamChannel(TComPtr<ITLStream>& /*stream*/, unsigned short channel)
{
    Guard guard(m_state->mutex);
    // Refused channels count as opens too. The stream argument is left as it came.
    ++m_state->opens;
    const auto& refused = m_state->refusedChannels;
    return std::find(refused.begin(), refused.end(), channel) == refused.end();
}

bool CFakeDevice::closeStreamChannel(const TComPtr<ITLStream>& /*stream*/)
{
    Guard guard(m_state->mutex);
    ++m_state->closes;
    return true;
}

bool CFakeDevice::downLoadXML(unsigned char** buffer, unsigned int& length, Vorna::Infra::CString& fileName)
{
    // Declared before the guard and so destroyed after it, which frees the old copy once the mutex
    // is released.
    std::vector<uint8_t> previous;
    Guard guard(m_state->mutex);
    if (m_state->xml.empty() || !m_state->connected) {
        Vorna::Infra::setLastError(kNoXmlCode);
        return false;
    }
    // a fresh copy, so that a caller still holding the bytes of the last download reads freed memory
    std::vector<uint8_t> fresh(m_state->xml);
    // The old copy is still alive while the new one is made, so the two cannot share an address.
    previous.swap(m_xml);
    m_xml.swap(fresh);
    ++m_state->xmlDownloads;
    *buffer = m_xml.data();
    length = static_cast<unsigned int>(m_xml.size());
    fileName = m_state->xmlName.c_str();
    return true;
}

unsigned long CFakeDevice::readUserPrivateData(void* buffer, unsigned long count)
{
    if (buffer == nullptr)
        return 0;
    // Longer requests are cut to the area's size, and the return value tells the caller how many
    // bytes were moved.
    const auto length = static_cast<uint32_t>(std::min<unsigned long>(count, kUserDataBytes));
    Guard guard(m_state->mutex);
    return readMemoryLocked(*m_state, static_cast<uint8_t*>(buffer), kUserDataArea, length) ? length : 0;
}

unsigned long CFakeDevice::writeUserPrivateData(const void* data, unsigned long count)
{
    if (data == nullptr)
        return 0;
    const auto length = static_cast<uint32_t>(std::min<unsigned long>(count, kUserDataBytes));
    Guard guard(m_state->mutex);
    // The commit follows only a successful memory write. If the commit itself fails, the area
    // already holds the new data but committed keeps the old, and the result is 0.
    if (!writeMemoryLocked(*m_state, static_cast<const uint8_t*>(data), kUserDataArea, length) ||
        !writeRegisterLocked(*m_state, kUserDataCommit, wireValue32(1)))
        return 0;
    return length;
}

bool CFakeDevice::setBadPointInfo(const Vorna::Infra::TVector<SBadPointInfo>& points)
{
    Guard guard(m_state->mutex);
    for (const SBadPointInfo& point : points) {
        m_state->badPointValues.push_back(point.value1);
        m_state->badPointValues.push_back(point.value2);
        m_state->badPointValues.push_back(point.value3);
        // Each nonzero reserved byte adds an extra entry, so a test that compares the list with
        // three values a record notices it.
        for (uint8_t byte : point.reserved)
            if (byte != 0)
                m_state->badPointValues.push_back(0xDEAD);
    }
    return true;
}

bool CFakeDevice::recordLogSwitch(unsigned char on)
{
    Guard guard(m_state->mutex);
    return writeRegisterLocked(*m_state, kRecordLogSwitch, wireValue32(on));
}

bool CFakeDevice::getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length)
{
    Guard guard(m_state->mutex);
    const auto bytes = static_cast<uint32_t>(std::min<size_t>(size, m_state->recordLog.log.size()));
    std::vector<uint8_t> out(bytes, 0);
    // An empty log or a size of 0 skips the read and succeeds with length 0, so no scripted fault
    // applies and nothing is logged.
    if (bytes != 0 && !readMemoryLocked(*m_state, out.data(), kRecordLog, bytes))
        return false;
    // The device owns the buffer it hands out; the next successful call replaces it.
    m_recordLogOut.swap(out);
    *buffer = m_recordLogOut.data();
    length = bytes;
    return true;
}

bool CFakeDevice::recordLogCmd(const Vorna::Infra::CString& command)
{
    std::vector<uint8_t> block(kRecordLogCommandBytes, 0);
    const std::string text = command.c_str();
    // At most 63 characters are copied into the zeroed block, so a terminating zero remains. A
    // command of 70 characters loses its last 7, and the full 64 bytes are sent for any length.
    std::copy_n(text.begin(), std::min<size_t>(text.size(), kRecordLogCommandBytes - 1), block.begin());
    Guard guard(m_state->mutex);
    return writeMemoryLocked(*m_state, block.data(), kRecordLogCommand, kRecordLogCommandBytes);
}

}  // namespace Dadad::Test
