// Fuzz target: TFTP datagrams from a camera to the upgrade's server socket and to the transfer socket,
// handed to an armed task over a fixture camera as the sockets hand them on, with files of its own root.
#include "fuzz/FuzzTargets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <KXNet/SockAddr.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/TftpSocket.h"
#include "GenICam/Src/UpgradeManager.h"
#include "GenICam/Src/UpgradeTask.h"
#include "Log/KxLog.h"
#include "Support/FixtureCameras.h"
#include "Support/UpgradeTaskTestPeer.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {
namespace {

using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CTftpSocket;
using Vorna::GenICam::CUpgradeTask;
using Vorna::GenICam::CUpgradeTaskTestPeer;

constexpr const char* kSerial = "FT0001";
constexpr const char* kCameraIp = "10.77.0.1";  // the fixture cameras' address
constexpr const char* kStrangerIp = "10.77.0.2";
constexpr uint16_t kDevicePort = 40000;
constexpr uint16_t kOtherPort = 40001;
// route byte of a datagram
constexpr uint8_t kToTransfer = 1;    // else to the server socket
constexpr uint8_t kFromStranger = 2;  // the transfer socket's sender; the server's is matched by the manager
constexpr uint8_t kFromOtherPort = 4;
// the served files share one pattern and differ in size: the last block partial, empty, or none
constexpr size_t kPartialBytes = 1300;
constexpr size_t kEvenBytes = 1024;

uint8_t patternAt(size_t offset)
{
    return static_cast<uint8_t>(offset * 7 + 3);
}

[[noreturn]] void fail(const char* what, unsigned value)
{
    std::fprintf(stderr, "tftp_request: %s (%u)\n", what, value);
    std::abort();
}

// The transfer socket without a descriptor: every DATA the task sends must be a block of a served file,
// addressed to the camera.
class CCheckingSocket : public CTftpSocket
{
public:
    explicit CCheckingSocket(CUpgradeTask* task)
        : CTftpSocket(task)
    {}

    bool openSocket(RQN::CSockAddrIPv4* /*local*/) override { return true; }
    int sendMsg(const char* data, uint32_t length, const RQN::CSockAddr* to) override
    {
        char ip[64] = {};
        if (to == nullptr || std::strcmp(to->GetIpStr(ip, sizeof(ip)), kCameraIp) != 0)
            fail("DATA sent to another address", 0);
        if (length < 4 || length > 4 + CUpgradeTask::kBlockBytes)
            fail("DATA of a wrong size", length);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const unsigned block = (bytes[2] << 8) | bytes[3];
        if (bytes[0] != 0 || bytes[1] != 3 || block == 0)
            fail("not a DATA of a block", block);
        const size_t offset = size_t{block - 1} * CUpgradeTask::kBlockBytes;
        if (offset + (length - 4) > kPartialBytes)
            fail("DATA past the largest file", block);
        for (uint32_t i = 4; i < length; ++i)
            if (bytes[i] != patternAt(offset + i - 4))
                fail("DATA bytes not of the file", block);
        return static_cast<int>(length);
    }
};

// The task, armed once per process: arming connects the camera and starts the task's threads.
class CArmedTask
{
public:
    static CArmedTask& instance()
    {
        static CArmedTask s_task;
        return s_task;
    }

    void run(const uint8_t* data, size_t size)
    {
        // each input starts with no transfer and an empty log
        CUpgradeTaskTestPeer::rewind(*m_task);
        CFuzzInput input(data, size);
        while (!input.empty()) {
            const uint8_t route = input.u8();
            deliver(route, input.piece());
        }
    }

private:
    CArmedTask()
        : m_root("/tmp/dadad-fuzz-tftp-" + std::to_string(getpid()) + "/")
        , m_camera(m_cameras.add(kSerial))
    {
        KXlog4cpp::CKxLog::LoadConfig(DADAD_FUZZ_DIR "/quiet-log.properties");
        makeRoot();
        if (!m_camera)
            fail("no fixture camera", 0);
        m_task = std::make_unique<CUpgradeTask>(m_camera, &Vorna::GenICam::CUpgradeManager::placeholderHandshake);
        m_task->init(m_root);
        CUpgradeTaskTestPeer::replaceSocket(*m_task, std::make_unique<CCheckingSocket>(m_task.get()));
        if (!m_task->startUpgrade() || !m_task->expectsRequest())
            fail("the task did not arm", m_task->getProgress());
    }
    ~CArmedTask()
    {
        m_task.reset();
        m_camera->disConnect();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void makeRoot()
    {
        ::mkdir(m_root.c_str(), 0700);
        ::mkdir((m_root + "sub").c_str(), 0700);
        writeFile("fw.bin", kPartialBytes);
        writeFile("even.bin", kEvenBytes);
        ::symlink("../fw.bin", (m_root + "sub/in").c_str());
        // out of the root: refused, else its bytes would fail the socket's check
        ::symlink("/etc/passwd", (m_root + "out").c_str());
    }
    void writeFile(const char* name, size_t size)
    {
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(patternAt(i));
        std::ofstream(m_root + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    }

    // As the socket hands a datagram on: cut to its bound, terminated after the bytes, none when empty.
    void deliver(uint8_t route, const std::vector<uint8_t>& bytes)
    {
        char datagram[CTftpSocket::kMaxDatagram + 1];
        const size_t length = std::min<size_t>(bytes.size(), CTftpSocket::kMaxDatagram);
        if (length == 0)
            return;
        std::memcpy(datagram, bytes.data(), length);
        datagram[length] = '\0';
        const uint16_t port = (route & kFromOtherPort) != 0 ? kOtherPort : kDevicePort;
        if ((route & kToTransfer) != 0)
            m_task->msgProc(datagram, static_cast<int>(length), (route & kFromStranger) != 0 ? kStrangerIp : kCameraIp,
                            port);
        else
            m_task->fileRequest(datagram, static_cast<int>(length), port);
    }

    const std::string m_root;
    Test::CFixtureCameras m_cameras;  // before the camera and the task: it outlives them
    const Vorna::Memory::TSharedPtr<CInternalCamera> m_camera;
    std::unique_ptr<CUpgradeTask> m_task;
};

}  // namespace

int tftpRequest(const uint8_t* data, size_t size)
{
    CArmedTask::instance().run(data, size);
    return 0;
}

}  // namespace Dadad::Fuzz
