// CUpgradeTask: one camera's firmware upgrade.
#include "GenICam/Src/UpgradeTask.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Infra/PrintLog.h>
#include <Infra/String.h>

#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalEventManager.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/TftpSocket.h"
#include "GigEStack/Src/GigETools.h"

namespace Vorna {
namespace GenICam {

namespace {

constexpr uint64_t kDeviceIdAddress = 0xD8;
constexpr uint32_t kDeviceIdBytes = 16;
constexpr uint64_t kHandshakeRegister = 0xEFFFFFE4;
constexpr uint64_t kServerAddress = 0xEFFFFFEC;
// Dotted IPv4 text has at most 15 characters, so 16 bytes hold the longest address and its
// terminator.
constexpr uint32_t kServerAddressBytes = 16;
constexpr uint64_t kCommandRegister = 0xEFFFFFFC;
constexpr uint64_t kProgressRegister = 0xEFFFFFE8;
constexpr uint64_t kDoneRegister = 0xEFFFFFC4;
constexpr uint64_t kPushWindow = 0xEFFFFC80;
// Compared with the camera's getType(). A match selects the TFTP transfer, any other type the
// memory push.
constexpr int kGigE = 0;

// TFTP opcodes, the first two bytes of a datagram in network byte order.
constexpr uint16_t kOpRead = 1;
constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr uint16_t kOpError = 5;
// Opcode and block number, two bytes each, in front of the payload in m_packet.
constexpr int kHeaderBytes = 4;

// a log line: time, blanks to column 30, the message cut to what is left of 256 bytes
constexpr size_t kLineBytes = 256;
constexpr size_t kMessageColumn = 30;
// 30 + 225 leaves the last of the 256 bytes for the terminator.
constexpr size_t kMessageBytes = 225;

const QXGenTL::CGigETools& tools()
{
    return *QXGenTL::CGigETools::getInstance();
}

// Copied rather than cast, since a datagram pointer need not be aligned for a 16-bit read.
uint16_t wire16(const char* at)
{
    uint16_t wire = 0;
    std::memcpy(&wire, at, sizeof(wire));
    return tools().mbe16toh(wire);
}

// Keeps the low 16 bits only: block 65536 would go out as 0. kMaxBlocks keeps a transfer below
// that.
void putWire16(char* at, uint32_t value)
{
    const uint16_t wire = tools().mhtobe16(static_cast<uint16_t>(value));
    std::memcpy(at, &wire, sizeof(wire));
}

// The register assistants pass the value's bytes as they lie in host memory.
uint64_t bigEndianValue(uint32_t value)
{
    // On a little-endian host 1 becomes 0x01000000, which lies in memory as 00 00 00 01, the order
    // the device gets.
    return tools().mhtobe32(value);
}

uint32_t fromBigEndianValue(unsigned long raw)
{
    return tools().mbe32toh(static_cast<uint32_t>(raw));
}

// Compares whole components between slashes: "a/../b" is found, while "a..b" passes as an ordinary
// name. After a trailing slash the last component is empty and does not match.
bool hasDotDotComponent(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        const size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// A regular file only, opened without following a last link and without blocking, so that a FIFO or a
// device cannot hold the calling thread.
FILE* openRegular(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info = {};
    // Checks the open descriptor, not the path, so the file tested is the one that is read even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds. After a failure it still has to be
    // closed here.
    if (file == nullptr)
        ::close(fd);
    return file;
}

// A read request's name inside the root only: no absolute name, no "..", and no link that resolves
// outside it.
FILE* openInRoot(const std::string& root, const std::string& name)
{
    // The name is appended to the root as text, so these forms are refused before the file system
    // is asked.
    if (name.empty() || name[0] == '/' || hasDotDotComponent(name))
        return nullptr;
    char resolvedRoot[PATH_MAX];
    char resolved[PATH_MAX];
    const std::string path = root + name;
    // realpath also fails for a name that does not exist, so a missing file ends here as well.
    if (::realpath(root.c_str(), resolvedRoot) == nullptr || ::realpath(path.c_str(), resolved) == nullptr)
        return nullptr;
    // The closing slash makes the prefix test stop at a directory boundary: without it root
    // "/srv/fw" would also accept "/srv/fw-old/x". A root of "/" has its slash already.
    std::string inside(resolvedRoot);
    if (inside.empty() || inside.back() != '/')
        inside += '/';
    if (std::strncmp(resolved, inside.c_str(), inside.size()) != 0)
        return nullptr;
    // Opens the resolved path. A link that stays inside the root is thus served, although
    // openRegular refuses to follow a last link.
    return openRegular(resolved);
}

uint64_t fileBytes(FILE* file)
{
    struct stat info = {};
    if (::fstat(::fileno(file), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

// Looks up the addresses once, here. For a camera of another type they stay empty and m_gige stays
// false, which later selects the push thread instead of TFTP.
CUpgradeTask::CUpgradeTask(const Memory::TSharedPtr<CInternalCamera>& camera, UpgradeHandshake handshake)
    : m_camera(camera)
    , m_handshake(handshake)
    , m_socket(std::make_unique<CTftpSocket>(this))
    , m_pushThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CUpgradeTask::filePushProc, this), "filePushThread")
{
    if (!m_camera || m_camera->getType() != kGigE)
        return;
    m_gige = true;
    Infra::CString ip;
    if (CInternalGigECameraInfo(m_camera).getIpAddress(ip))
        m_cameraIp = ip.c_str();
    // Port 0 is a placeholder. fileRequest sets the port the device sends from.
    m_peer.SetAddr(m_cameraIp.c_str(), 0);
    // The interface the camera is reached through. startUpgrade tells the device its address, and
    // sendFileLocked binds the data socket to it.
    const Memory::TSharedPtr<CInternalGigEInterfaceInfo> card =
        CInternalSystem::getInstance().getGigEInterfaceInfoByCamera(m_camera);
    Infra::CString cardIp;
    if (card && card->getIpAddress(cardIp))
        m_interfaceIp = cardIp.c_str();
}

// The order matters: the push thread and the connection callback use the camera and the log, and a
// socket handler may use m_file. Each is stopped before what it uses goes.
CUpgradeTask::~CUpgradeTask()
{
    m_pushThread.destroyThread();
    if (m_subscribed)
        m_events->unsubscribeConnectArgs(CInternalEventManager::ConnectProc(&CUpgradeTask::devLinkNotify, this));
    // waits for a running call of the transfer socket, which may wait for m_mutex (not held here) and
    // uses m_socket: the pointer stays until no call runs
    m_socket->shutdown();
    m_socket.reset();
    if (m_file != nullptr)
        std::fclose(m_file);
}

// "/fw/cam.bin" gives file "/fw/cam.bin" and root "/fw/"; "cam.bin" gives root "./"; "/fw" gives
// root "/fw/" and no file. The root ends with a slash because openInRoot appends the name
// directly. The bare name ".bin" counts as a directory.
bool CUpgradeTask::init(const std::string& path)
{
    const std::string suffix = ".bin";
    if (path.size() > 4 && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        m_filePath = path;
        const size_t slash = path.rfind('/');
        m_root = slash == std::string::npos ? "./" : path.substr(0, slash) + "/";
    } else {
        m_root = path + "/";
    }
    return true;
}

// May be called with m_mutex held, since m_logMutex is taken last and nothing else is locked under
// it. The format goes to the log along with the text, because it determines the entry's kind.
bool CUpgradeTask::logProc(const char* format, ...)
{
    char line[kLineBytes] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    std::strftime(line, kMessageColumn, "%Y-%m-%d %H:%M:%S", &local);
    const size_t stamp = std::strlen(line);
    // The 19-character time is followed by 11 blanks. They also overwrite strftime's terminator,
    // which joins time and message into one string.
    std::memset(line + stamp, ' ', kMessageColumn - stamp);
    va_list args;
    va_start(args, format);
    // The size counts the terminator, so a longer message is cut at 225 characters and the line
    // stays within its buffer.
    std::vsnprintf(line + kMessageColumn, kMessageBytes + 1, format, args);
    va_end(args);
    Guard guard(m_logMutex);
    m_log.append(format, line + kMessageColumn, std::string(line) + "\r\n");
    return true;
}

std::string CUpgradeTask::getLogMemo() const
{
    Guard guard(m_logMutex);
    return m_log.text();
}

uint32_t CUpgradeTask::getProgress() const
{
    Guard guard(m_mutex);
    return m_state;
}

// The manager picks the task with this before it calls fileRequest. The lock is released in
// between, so fileRequest tests m_armed again.
bool CUpgradeTask::expectsRequest() const
{
    Guard guard(m_mutex);
    return m_armed;
}

// Needs no lock: the address is written in the constructor only.
std::string CUpgradeTask::getIpAddr() const
{
    return m_cameraIp;
}

std::string CUpgradeTask::getInterfaceIp() const
{
    return m_interfaceIp;
}

std::string CUpgradeTask::getDevName() const
{
    const std::string key = m_camera ? m_camera->getKey().c_str() : "";
    return m_gige ? "[" + m_cameraIp + "] " + key : key;
}

int CUpgradeTask::getInterfaceType() const
{
    return m_camera ? m_camera->getInterfaceType() : -1;
}

bool CUpgradeTask::forceIp(const std::string& ip)
{
    if (!m_gige)
        return false;
    const Memory::TSharedPtr<CInternalGigEInterfaceInfo> card =
        CInternalSystem::getInstance().getGigEInterfaceInfoByCamera(m_camera);
    Infra::CString mask;
    Infra::CString gateway;
    if (card) {
        card->getSubnetMask(mask);
        card->getGateway(gateway);
    }
    return m_camera->forceIpAddress(ip.c_str(), mask.c_str(), gateway.c_str());
}

// The caller holds m_mutex. With the word at 0x3204, a loss gives 0x320A and keeps the high byte,
// whereas a failed command gives 0x0008.
void CUpgradeTask::setStateLocked(uint8_t state)
{
    // a state of the task's own clears the percent, except a loss, which keeps what was reached
    m_state = state == kUpgradeLinkLost ? static_cast<uint16_t>((m_state & 0xFF00) | state) : state;
    // a failure is final: no request is served and no poll overwrites it
    if (state == kUpgradeConnectFailed || state == kUpgradeIdFailed || state == kUpgradeCommandFailed) {
        m_armed = false;
        m_polling = false;
    }
}

// The failure state is set before the disconnect, so a connection event that follows finds no busy
// state and devLinkNotify ignores it. close is false when connecting itself failed, where m_camera
// may even be null.
bool CUpgradeTask::failStart(uint8_t state, const char* message, bool close)
{
    logProc("%s", message);
    {
        Guard guard(m_mutex);
        setStateLocked(state);
    }
    if (close)
        m_camera->disConnect();
    return false;
}

// Each step relies on the one before: control access, device ID, the answer derived from it, the
// server address, then the command. The first failure ends the sequence. m_mutex is taken only for
// the state changes, not across the device calls.
bool CUpgradeTask::startUpgrade()
{
    {
        Guard guard(m_logMutex);
        m_log.clear();
    }
    logProc("start upgrade...\n");
    if (!m_camera || !m_camera->connect(CInternalCamera::accessPermissionControl))
        return failStart(kUpgradeConnectFailed, "connect fail...\n", false);
    const Memory::TSharedPtr<CInternalAssistant> assistant(new CInternalAssistant(m_camera));
    uint8_t id[kDeviceIdBytes] = {};
    uint32_t length = kDeviceIdBytes;
    if (!assistant->readMemory(kDeviceIdAddress, id, length))
        return failStart(kUpgradeIdFailed, "read device ID fail...\n", true);
    length = 4;
    if (!assistant->writeReg(kHandshakeRegister, bigEndianValue(m_handshake(id)), length))
        return failStart(kUpgradeCommandFailed, "password error...\n", true);
    if (m_gige) {
        uint8_t server[kServerAddressBytes] = {};
        // At most 15 characters are copied into the zeroed buffer, so the text stays terminated.
        std::memcpy(server, m_interfaceIp.data(), std::min<size_t>(m_interfaceIp.size(), kServerAddressBytes - 1));
        length = kServerAddressBytes;
        if (!assistant->writeMemory(kServerAddress, server, length))
            return failStart(kUpgradeCommandFailed, "set tftp server IP fail...\n", true);
    }
    {
        // the device may ask for the file before the command's acknowledgement arrives
        Guard guard(m_mutex);
        // Armed only for TFTP; other cameras get the file from the push thread. If the command
        // then fails, setStateLocked disarms again.
        m_armed = m_gige;
    }
    length = 4;
    if (!assistant->writeReg(kCommandRegister, bigEndianValue(1), length))
        return failStart(kUpgradeCommandFailed, "send upgrade command fail...\n", true);
    {
        Guard guard(m_mutex);
        setStateLocked(kUpgradeReady);
    }
    logProc("ready for file sending.\n");
    // Subscribed once per task, so a repeated start does not deliver each event twice.
    if (!m_subscribed) {
        m_events = std::make_unique<CInternalEventManager>(m_camera);
        m_events->subscribeConnectArgs(CInternalEventManager::ConnectProc(&CUpgradeTask::devLinkNotify, this));
        m_subscribed = true;
    }
    // A thread left from an earlier start is ended before a new one is created. For a GigE camera
    // the new thread returns at once.
    m_pushThread.destroyThread();
    m_pushThread.createThread();
    Guard guard(m_mutex);
    // Set last, so that the manager's polls do not mix with the command sequence.
    m_polling = true;
    return true;
}

// The register is read without m_mutex, because a silent camera would otherwise block the transfer
// and the progress calls. The conditions are therefore tested again once the read is back.
void CUpgradeTask::updateProgress()
{
    {
        Guard guard(m_mutex);
        // after a loss the camera is reopened first: a read that came before the return's event would
        // replace the lost state, and the camera would stay without control
        if (!m_polling || m_linkLost)
            return;
    }
    if (!m_camera->isConnected(true))
        return;
    const Memory::TSharedPtr<CInternalAssistant> assistant(new CInternalAssistant(m_camera));
    unsigned long raw = 0;
    uint32_t length = 4;
    if (!assistant->readReg(kProgressRegister, &raw, length))
        return;
    // On a little-endian host a raw 0x04320000 turns into 0x00003204: state 4 in the low byte,
    // 0x32 (50) in the high byte.
    const auto word = static_cast<uint16_t>(fromBigEndianValue(raw) & 0xFFFF);
    logProc("progress.%u..\n", static_cast<unsigned>(word));
    {
        Guard guard(m_mutex);
        if (m_linkLost)
            return;  // lost while the read ran: the lost state stays until the camera is reopened
        m_state = word;
        if ((word & 0xFF) != kUpgradeDone)
            return;
        // Ends the polling with the first finished state, so later polls return early and do not
        // repeat the write below.
        m_polling = false;
        m_armed = false;
    }
    length = 4;
    // This value lies in memory as 01 00 00 00, the reverse of the start command's 00 00 00 01.
    assistant->writeReg(kDoneRegister, bigEndianValue(0x01000000), length);
}

// Event 0 is a loss and counts only while the upgrade is busy (states 4, 5 and 9); a finished or
// failed one keeps its state. Any other event matters only after such a loss.
void CUpgradeTask::devLinkNotify(const SConnectArg& arg)
{
    bool reopen = false;
    {
        Guard guard(m_mutex);
        const uint8_t state = m_state & 0xFF;
        if (arg.event == 0 && (state == 4 || state == kUpgradeMade || state == kUpgradeReady)) {
            setStateLocked(kUpgradeLinkLost);
            m_linkLost = true;
        } else if (arg.event != 0 && m_linkLost) {
            reopen = true;
        } else {
            return;
        }
    }
    if (!reopen) {
        logProc("device lost connection...\n");
        return;
    }
    // Called without m_mutex. m_linkLost is still set, so polls stay away until the camera has
    // been reopened.
    m_camera->disConnect();
    m_camera->connect(CInternalCamera::accessPermissionControl);
    logProc("device reconnected...\n");
    Guard guard(m_mutex);
    // From here polls run again, and the next successful one replaces the lost state with the
    // device's word.
    m_linkLost = false;
}

void CUpgradeTask::fileRequest(const char* datagram, int length, uint32_t port)
{
    // an opcode and a name terminated inside the datagram
    if (length < 2 || std::memchr(datagram + 2, '\0', static_cast<size_t>(length - 2)) == nullptr) {
        Infra::logTrace("upgrade: short or unterminated request from %s dropped\n", m_cameraIp.c_str());
        return;
    }
    Guard guard(m_mutex);
    if (!m_armed) {
        Infra::logTrace("upgrade: unexpected request from %s dropped\n", m_cameraIp.c_str());
        return;
    }
    logProc("receive file request %s from ip = %s.\n", datagram + 2, m_cameraIp.c_str());
    const uint16_t opcode = wire16(datagram);
    if (opcode != kOpRead) {
        logProc("unknown request:%d from client\n", opcode);
        return;
    }
    // TFTP identifies a transfer by its ports: blocks go to the port the request came from, and
    // msgProc accepts datagrams from that port only.
    m_peer.SetAddr(m_cameraIp.c_str(), static_cast<uint16_t>(port));
    sendFileLocked(datagram + 2);
}

void CUpgradeTask::sendFileLocked(const char* name)
{
    if (name == nullptr || *name == '\0') {
        logProc("fileName is NULL\n");
        return;
    }
    // A new request replaces a running transfer, so its file and socket are closed before new ones
    // are opened.
    errorProcessLocked();
    // Port 0 lets the system choose a free port, which gives each transfer one apart from the
    // server's port 69.
    RQN::CSockAddrIPv4 local(m_interfaceIp.c_str(), 0);
    if (!m_socket->openSocket(&local)) {
        logProc("fail to open data socket\n");
        return;
    }
    m_file = openInRoot(m_root, name);
    if (m_file == nullptr) {
        errorProcessLocked();
        logProc("con't open send file %s!\n", (m_root + name).c_str());
        return;
    }
    const uint64_t bytes = fileBytes(m_file);
    // The added block is the short or empty last one. 33553919 bytes need 65534 + 1 = 65535 blocks
    // and pass; one byte more needs 65536 and is refused.
    if (bytes / kBlockBytes + 1 > kMaxBlocks) {
        errorProcessLocked();
        logProc("file too large for tftp: %llu bytes, at most %u blocks\n", static_cast<unsigned long long>(bytes),
                kMaxBlocks);
        return;
    }
    m_sending = true;
    // With m_block at 0, acknowledging 0 matches the current block, so the first block goes out
    // through the same path as all later ones.
    m_block = 0;
    sendBlockLocked(0);
}

// With block 7 sent, ACK 7 sends block 8, ACK 6 sends block 7 again and ACK 5 is ignored. There is
// no timer here: after the first block, the device's datagrams drive the transfer.
void CUpgradeTask::sendBlockLocked(uint16_t acknowledged)
{
    const auto current = static_cast<uint16_t>(m_block);
    if (acknowledged != current) {
        // a device repeats its last ACK when a block was lost; any other number is stale
        if (acknowledged != static_cast<uint16_t>(current - 1))
            return;
        // m_packet still holds the last block, so it can be repeated even after the file was
        // closed.
        if (m_socket->sendMsg(m_packet, m_dataLength + kHeaderBytes, &m_peer) > 0)
            return;
        logProc("resend block %d error!\n", acknowledged);
        errorProcessLocked();
        return;
    }
    // The file was closed after the short last block, so this ACK confirms that block and the
    // transfer is complete.
    if (m_file == nullptr) {
        logProc("file send finish\n");
        errorProcessLocked();
        return;
    }
    ++m_block;
    putWire16(m_packet, kOpData);
    putWire16(m_packet + 2, m_block);
    // a read error counts as the end of the file
    m_dataLength = static_cast<uint32_t>(std::fread(m_packet + kHeaderBytes, 1, kBlockBytes, m_file));
    logProc("sending block %d -> remoteAddr=%x:%u\n", static_cast<int>(m_block), m_peer.GetIp(),
            static_cast<unsigned>(m_peer.GetPort()));
    if (m_socket->sendMsg(m_packet, m_dataLength + kHeaderBytes, &m_peer) < 0) {
        logProc("socket send error!\n");
        errorProcessLocked();
        return;
    }
    // Only the file is closed. The socket stays open and m_sending set, so the last block can
    // still be acknowledged or repeated.
    if (m_dataLength < kBlockBytes) {
        logProc("last packet send out\n");
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CUpgradeTask::msgProc(const char* datagram, int length, const char* ip, uint16_t port)
{
    if (length < kHeaderBytes)
        return;
    Guard guard(m_mutex);
    // Drops datagrams that arrive after the transfer ended and those from another address or port,
    // which must not advance or end it.
    if (!m_sending || m_cameraIp != ip || port != m_peer.GetPort())
        return;
    const uint16_t opcode = wire16(datagram);
    switch (opcode) {
    // A write request, data or an option acknowledgement is ignored and the transfer goes on,
    // while an unknown opcode ends it.
    case 2:
    case kOpData:
    case 6:
        return;
    case kOpAck:
        sendBlockLocked(wire16(datagram + 2));
        return;
    case kOpError:
        logProc("device ending send, because of error\n");
        errorProcessLocked();
        return;
    default:
        logProc("case others:%u\n", static_cast<unsigned>(opcode));
        errorProcessLocked();
        return;
    }
}

// Ends a transfer after success as well as after an error, and may be called when none is running.
// m_armed stays as it is, so the device can ask for the file again.
bool CUpgradeTask::errorProcessLocked()
{
    m_sending = false;
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_socket->closeSocket();
    return true;
}

void CUpgradeTask::filePushProc(Infra::CThreadLite&)
{
    // A GigE camera fetches the file itself through fileRequest.
    if (m_gige)
        return;
    if (m_filePath.empty()) {
        logProc("upgrade file name is empty...\n");
        return;
    }
    FILE* file = openRegular(m_filePath);
    if (file == nullptr) {
        logProc("con't open send file %s!\n", m_filePath.c_str());
        return;
    }
    const bool pushed = pushFile(file);
    std::fclose(file);
    if (pushed) {
        logProc("file send finish\n");
        return;
    }
    {
        Guard guard(m_mutex);
        // Makes the failure final before the camera is closed, in the same order as failStart.
        setStateLocked(kUpgradeCommandFailed);
    }
    m_camera->disConnect();
}

// Writes each chunk to the same address. 1300 bytes take writes of 512, 512 and 276; 1024 bytes
// take two, with no empty last block as in TFTP. The block number serves the log only.
bool CUpgradeTask::pushFile(FILE* file)
{
    const Memory::TSharedPtr<CInternalAssistant> assistant(new CInternalAssistant(m_camera));
    uint8_t chunk[kBlockBytes];
    uint32_t block = 1;
    // the file's end bounds the loop; the device paces it through each write's acknowledgement
    for (size_t got = std::fread(chunk, 1, kBlockBytes, file); got > 0; got = std::fread(chunk, 1, kBlockBytes, file)) {
        logProc("sending block %u\n", block++);
        auto length = static_cast<uint32_t>(got);
        if (!assistant->writeMemory(kPushWindow, chunk, length)) {
            logProc("writeMemory fail(sending file)...\n");
            return false;
        }
    }
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
