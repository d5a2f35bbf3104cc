// The internal camera's device configuration file: the file's side of saving and loading, over
// CDeviceConfig, which works on the document.
#include "GenICam/Src/InternalCamera.h"

#include <cstdio>
#include <memory>
#include <string>

#include <tinyxml.h>

#include <Infra/Mutex.h>

#include "GenICam/Src/DeviceConfig.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/XmlNesting.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// A configuration file holds some kilobytes; the parser takes the whole file into memory, so a
// larger one is refused rather than allocated.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;
// TinyXML steps past the terminator on a multi-byte character cut by the end of the text, a few
// bytes at a time, each step followed by a check: a run of terminators keeps it inside the buffer.
constexpr size_t kParserPadding = 64;

// TinyXML trims and folds blanks in text unless told otherwise, through one flag of the whole process:
// a value or model name must load as it was saved, so the flag is cleared for our parses only, under a
// lock of our own, and put back for whatever else in the process parses with TinyXML.
class CExactText
{
public:
    CExactText()
        : m_lock(s_mutex)
        , m_condensed(TiXmlBase::IsWhiteSpaceCondensed())
    {
        TiXmlBase::SetCondenseWhiteSpace(false);
    }
    ~CExactText() { TiXmlBase::SetCondenseWhiteSpace(m_condensed); }
    CExactText(const CExactText&) = delete;
    CExactText& operator=(const CExactText&) = delete;

private:
    static Infra::CMutex s_mutex;
    Infra::Detail::TScopedLock<Infra::CMutex> m_lock;
    const bool m_condensed;
};

Infra::CMutex CExactText::s_mutex;

struct SFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, SFileCloser>;

int reportInvalidName()
{
    KXLOG_ERROR("%s", "param is invalid");
    Detail::recordError(CDeviceConfig::kParamInvalid, "param is invalid");
    return CDeviceConfig::kParamInvalid;
}

// The whole file, when it can be read and is no larger than kMaxFileBytes.
bool readBounded(std::FILE* file, std::string& content)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    if (size < 0 || size > kMaxFileBytes || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    content.resize(static_cast<size_t>(size));
    return std::fread(&content[0], 1, content.size(), file) == content.size();
}

// The text the parser reads, as TinyXML's own file loader makes it (up to the first zero byte, CR LF
// and CR become LF), followed by kParserPadding terminators.
std::string parserText(const std::string& content)
{
    std::string text;
    text.reserve(content.size() + kParserPadding);
    for (size_t i = 0; i < content.size() && content[i] != '\0'; ++i) {
        if (content[i] != '\r') {
            text.push_back(content[i]);
            continue;
        }
        text.push_back('\n');
        if (i + 1 < content.size() && content[i + 1] == '\n')
            ++i;
    }
    text.append(kParserPadding, '\0');
    return text;
}

// The parser descends recursively, so the nesting is measured on the bytes first; the document is
// then parsed from those bytes.
bool loadDocument(const char* fileName, TiXmlDocument& document)
{
    const FilePtr file(std::fopen(fileName, "rb"));
    std::string content;
    if (!file || !readBounded(file.get(), content))
        return false;
    if (Detail::xmlElementDepth(content, CDeviceConfig::kMaxFileDepth) > CDeviceConfig::kMaxFileDepth) {
        KXLOG_ERROR("config file[%s] nests deeper than %zu elements", fileName, CDeviceConfig::kMaxFileDepth);
        return false;
    }
    const std::string text = parserText(content);
    const CExactText exact;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

// TinyXML does not check the close, where a buffered write to a full device fails.
bool saveDocument(const TiXmlDocument& document, const char* fileName)
{
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr)
        return false;
    const bool written = document.SaveFile(file) && std::fflush(file) == 0;
    return std::fclose(file) == 0 && written;
}

// The camera itself, never what its key names: a later scan may point the key at a twin of it. A
// camera made without its self reference goes by its key. Empty, the walks' "no camera", once the
// system has dropped its device.
CDeviceConfig::CameraPtr cameraOf(const CInternalCamera& camera)
{
    const CDeviceConfig::CameraPtr self = camera.getImpl()->getSelf();
    if (!self)
        return CInternalSystem::getInstance().getCameraPtr(camera.getKey());
    if (camera.getImpl()->getTLDeviceWrapWptr().expired()) {
        // empty, with "camera offline" recorded, as a lookup by this key was before
        const Infra::CString key = camera.getKey();
        KXLOG_ERROR("Get camera failed, camera already not exist! CameraKey[%s]", key.c_str());
        return CDeviceConfig::CameraPtr();
    }
    return self;
}

int saveConfig(const char* fileName, const CDeviceConfig::CameraPtr& camera)
{
    if (fileName == nullptr)
        return reportInvalidName();
    TiXmlDocument document;
    CDeviceConfig config;
    const int status = config.getConfigXmlDoc(document, camera);
    if (status != CDeviceConfig::kOk)
        return status;
    if (!saveDocument(document, fileName)) {
        KXLOG_ERROR("save file failed.[%s]", fileName);
        return CDeviceConfig::kCannotWrite;
    }
    return CDeviceConfig::kOk;
}

int loadConfig(const char* fileName, const CInternalCamera& camera, Infra::TVector<Infra::CString>& failed)
{
    TiXmlDocument document;
    if (fileName == nullptr || !loadDocument(fileName, document))
        return reportInvalidName();
    CDeviceConfig config;
    return config.setConfigXmlDoc(document, cameraOf(camera), failed);
}

}  // namespace

int CInternalCamera::saveDeviceCfg(const char* fileName)
{
    KXLOG_DETAIL("saveDeviceCfg Begin!");
    const int status = saveConfig(fileName, cameraOf(*this));
    KXLOG_DETAIL("saveDeviceCfg End!");
    return status;
}

int CInternalCamera::loadDeviceCfg(const char* fileName, Infra::TVector<Infra::CString>& failed)
{
    KXLOG_DETAIL("loadDeviceCfg Begin!");
    const int status = loadConfig(fileName, *this, failed);
    KXLOG_DETAIL("loadDeviceCfg End!");
    return status;
}

}  // namespace GenICam
}  // namespace Vorna
