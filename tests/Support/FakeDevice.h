// A scripted transport-layer device: the state a test sets up and reads back (open outcomes, registers
// and memory with an access log and faults, the manufacturer register models, XML bytes) and the device
// object that serves it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Infra/String.h>
#include <Infra/Version.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLStream.h"
#include "Support/FakeEvents.h"

namespace Dadad::Test {

// Register values travel as the bytes the port handed over; a 32-bit register holds its value big-endian
// in the first four of them.
uint64_t wireValue32(uint32_t value);
uint32_t hostValue32(uint64_t wire);

enum class EFakeAccess
{
    kReadRegister,
    kWriteRegister,
    kReadMemory,
    kWriteMemory,
};

// One access as the device saw it; value is the register value, or the first bytes of memory moved
// (up to 8, in the order they lie).
struct SFakeAccess
{
    EFakeAccess kind;
    uint64_t address;
    uint32_t length;
    uint64_t value;
    bool ok;
};

// Makes matching accesses fail with code as last error: the first `skip` matches pass, then `times`
// fail (negative: all later ones).
struct SFakeFault
{
    EFakeAccess kind;
    uint64_t address;
    int skip = 0;
    int times = -1;
    int code = 0x20000002;
};

// Serial bridge: command 0xEFFFFC7C, count 0xEFFFFC74, available 0xEFFFFC80, window 0xEFF00000. Bytes the
// device accepts are looped back to be read. Each read of "available" takes the next scripted value when
// there is one (it may exceed what moved), else the bytes the last window access moved.
struct SFakeSerialBridge
{
    uint32_t command = 0;
    uint32_t count = 0;
    std::vector<uint8_t> received;  // every byte accepted, in order
    std::deque<uint8_t> loopback;   // bytes waiting to be read
    std::deque<uint32_t> available;
    // Every chunk written to the window, whole.
    std::vector<std::vector<uint8_t>> windowWrites;
    uint32_t lastMoved = 0;
    // Bytes accepted per window write; 0: the chunk up to the count still open.
    uint32_t acceptPerChunk = 0;
    uint32_t acceptedOfCount = 0;
};

// User data: memory 0xEFFF4000 of 32768 bytes, made persistent by writing 1 to 0xEFFFFC8C.
struct SFakeUserData
{
    std::vector<uint8_t> area = std::vector<uint8_t>(32768, 0);
    std::vector<uint8_t> committed;
    int commits = 0;
};

// Recorded log: switch 0xD4000000, 64-byte command block 0xD4000004, the log read from 0xD0000000.
struct SFakeRecordLog
{
    uint32_t switchValue = 0;
    std::vector<std::string> commands;
    std::vector<uint8_t> log;
};

// Upgrade: handshake 0xEFFFFFE4, server address 0xEFFFFFEC (16 bytes), command 0xEFFFFFFC, progress
// 0xEFFFFFE8, done 0xEFFFFFC4, push window 0xEFFFFC80 (memory writes); the device id is plain memory at
// 0xD8 (16 bytes).
struct SFakeUpgrade
{
    std::vector<uint32_t> handshakes;
    std::string serverAddress;
    std::vector<uint32_t> commands;
    // Progress words (state byte, percent in bits 8 to 15); each read takes the next, the last one stays.
    std::deque<uint32_t> progress = {5};
    std::vector<uint32_t> doneWrites;  // raw wire values written to 0xEFFFFFC4
    std::vector<uint8_t> pushed;
    int pushChunks = 0;
};

// What one fake device does and what was done to it, shared by the device objects made for it.
// Devices take `mutex` for every operation; a test changes fields while no thread of the device runs,
// or holding `mutex`.
struct SFakeDeviceState
{
    std::mutex mutex;

    bool connected = false;  // this host holds the device open
    // Counts only a device object that connected itself as open: two objects of one key (a camera
    // and its twin) then differ, as two control channels of the real transport do.
    bool openPerObject = false;
    bool linkAlive = true;  // the device answers
    // Open outcome: refused as if another host held it (0x20000015), or failing that many times more.
    bool openRefused = false;
    int openFailures = 0;
    int openFailureCode = 0x20000006;
    int connects = 0;
    int disconnects = 0;
    // Called at the start of every connect, without the mutex (a test holds a connect up with it).
    std::function<void()> beforeConnect;

    bool answersType = false;
    Vorna::QXGenTL::ITLDevice::ECameraType type = Vorna::QXGenTL::ITLDevice::eCameraTypeUndefined;
    bool answersPermission = true;
    Vorna::QXGenTL::ITLDevice::ECameraAccessPermission permission = Vorna::QXGenTL::ITLDevice::eAccessPermissionControl;

    // Register values as the device hands them over (the port never reorders them).
    std::map<uint64_t, uint64_t> registers;
    bool failRegisters = false;
    // Memory from address 0, and further blocks by start address.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100, 0);
    std::map<uint64_t, std::vector<uint8_t>> memoryBlocks;
    bool failMemory = false;
    std::vector<SFakeFault> faults;
    std::vector<SFakeAccess> accesses;
    int noAnswerCode = 0x20000012;  // recorded when the link is down

    SFakeSerialBridge serial;
    SFakeUserData userData;
    SFakeRecordLog recordLog;
    SFakeUpgrade upgrade;

    // Handed out by downLoadXML under xmlName ("x.zip", "x.ZIP", "x"); a fresh copy at every download,
    // freed at the next one or at disConnect.
    std::vector<uint8_t> xml;
    std::string xmlName;
    int xmlDownloads = 0;

    std::vector<uint16_t> refusedChannels;  // openStreamChannel fails for these
    int opens = 0;
    int closes = 0;
    std::vector<uint32_t> badPointValues;  // the three values of every record handed over
    std::vector<Vorna::QXGenTL::CTLInfo> informationWrites;

    // Delegates of the device objects and the events a test sends them.
    CFakeEvents events;

    // The accesses of one kind at one address, in order.
    std::vector<SFakeAccess> accessesAt(EFakeAccess kind, uint64_t address);
};

class CFakeDevice final : public Vorna::QXGenTL::ITLDevice
{
public:
    CFakeDevice(const Vorna::QXGenTL::CTLInfo& info, std::shared_ptr<SFakeDeviceState> state);
    ~CFakeDevice() override;

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    std::string getName() override { return "fake device"; }
    bool getInformation(Vorna::QXGenTL::CTLInfo& info) override;
    bool setInformation(const Vorna::QXGenTL::CTLInfo& info) override;
    bool isConnected(bool withLink) override;
    bool connect() override;
    bool disConnect() override;
    bool getType(ECameraType& type) override;
    bool getAccessPermission(ECameraAccessPermission& permission) override;
    bool setRegister(unsigned long address, unsigned long value, unsigned int& length, bool ack) override;
    bool getRegister(unsigned long address, unsigned long* value, unsigned int& length, bool ack) override;
    bool setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& status,
                          unsigned short* errorIndex, bool ack) override;
    bool getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values, unsigned int& status,
                          unsigned short* errorIndex, bool ack) override;
    bool readMemory(unsigned char* buffer, unsigned long address, unsigned int& length) override;
    bool writeMemory(unsigned char* data, unsigned long address, unsigned int& length) override;
    bool attachState(StateProc proc) override;
    bool detachState(StateProc proc, bool wait) override;
    bool attachEvent(EventProc proc) override;
    bool detachEvent(EventProc proc, bool wait) override;
    bool attachStreamEvent(StreamEventProc proc) override;
    bool detachStreamEvent(StreamEventProc proc, bool wait) override;
    bool openStreamChannel(Vorna::Component::TComPtr<Vorna::QXGenTL::ITLStream>& stream,
                           unsigned short channel) override;
    bool closeStreamChannel(const Vorna::Component::TComPtr<Vorna::QXGenTL::ITLStream>& stream) override;
    bool downLoadXML(unsigned char** buffer, unsigned int& length, Vorna::Infra::CString& fileName) override;
    unsigned long readUserPrivateData(void* buffer, unsigned long count) override;
    unsigned long writeUserPrivateData(const void* data, unsigned long count) override;
    bool setBadPointInfo(const Vorna::Infra::TVector<SBadPointInfo>& points) override;
    bool recordLogSwitch(unsigned char on) override;
    bool getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length) override;
    bool recordLogCmd(const Vorna::Infra::CString& command) override;

    // Fake devices alive in the process.
    static int liveCount();

private:
    Vorna::QXGenTL::CTLInfo m_info;
    std::shared_ptr<SFakeDeviceState> m_state;
    bool m_open = false;  // guarded by m_state->mutex; this object connected (openPerObject)
    // Guarded by m_state->mutex.
    std::vector<uint8_t> m_xml;
    std::vector<uint8_t> m_recordLogOut;
};

}  // namespace Dadad::Test
