/*
 * Describes a Camera Link grabber and passes its settings on by two routes. Board type and
 * topology are translated to fixed names and written to the interface implementation, while
 * configuration and parameter calls go to the stream behind a camera's channel 0. Those calls
 * share channelZero to reach the stream's wrapper and then check the stream inside it themselves.
 * The selected board type links the two routes: setBoardConfigEx chooses the fields it sends by
 * it, so setInterfaceType has to come first.
 */
#include "GenICam/Src/InternalCLInterfaceInfo.h"

#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenTL/TLInterface.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Null for a board type without a name.
const char* boardName(int type)
{
    // Neighbouring type numbers share a name: 7 and 9 both give "Matrox_CL_SOLIOS". The gaps, such
    // as 17, and the initial 50 fall through to null.
    if (type >= 0 && type <= 4)
        return "Euresys_CL_GRABLINK";
    if (type == 5)
        return "Matrox_CL_RADIENTEVCL";
    if (type >= 6 && type <= 9)
        return "Matrox_CL_SOLIOS";
    if (type >= 10 && type <= 14)
        return "Dalsa_CL_Xtium_CL";
    if (type == 15)
        return "Silicon_CL";
    if (type >= 20 && type <= 24)
        return "ITek_Vulcan_CL";
    return nullptr;
}

const char* topologyName(int topology)
{
    // The index is the topology's numeric value, so the order of the names matters: 3 gives
    // "MONO_OPT1". The range check comes before the lookup, so 5 or -1 never reads outside the
    // table.
    static const char* const kNames[] = {"MONO", "MONO_DECA", "MONO_SLOW", "MONO_OPT1", "MONO_DECA_OPT1"};
    return (topology >= 0 && topology <= 4) ? kNames[topology] : nullptr;
}

// The camera's channel-0 stream wrapper for a grabber setting, opened through the registry when
// needed; empty without the interface's implementation (as Detail::reportNoImpl) or without a stream
// (logged).
Memory::TSharedPtr<CTLStreamWrap> channelZero(const InterfaceInfoImpl* impl,
                                              const Memory::TSharedPtr<CInternalCamera>& camera)
{
    // Checked before the registry is asked, so a grabber without an implementation opens no
    // stream.
    if (!impl) {
        Detail::reportNoImpl();
        return Memory::TSharedPtr<CTLStreamWrap>();
    }
    // The registry fills in a weak reference; locking it gives the caller a strong one that keeps
    // the wrapper alive during the stream call. A failed open shows as an empty lock, so the
    // call's own result is not needed.
    Memory::TWeakPtr<CTLStreamWrap> weak;
    CStreamSourceManager::getInstance().getTLStream(camera, weak, 0);
    Memory::TSharedPtr<CTLStreamWrap> wrapper = weak.lock();
    if (!wrapper)
        KXLOG_ERROR("cTlStreamSptr is NULL");
    return wrapper;
}

}  // namespace

CInternalCLInterfaceInfo::CInternalCLInterfaceInfo(InterfaceInfoImpl* impl)
    : CInternalInterfaceInfoBase(impl)
    , m_boardType(ICLInterface::boardTypeNone)
{}

bool CInternalCLInterfaceInfo::getPortId(Infra::CString& value) const
{
    return text("Port ID", value);
}

bool CInternalCLInterfaceInfo::getVendorName(Infra::CString& value) const
{
    return text("Vendor Name", value);
}

bool CInternalCLInterfaceInfo::getDescription(Infra::CString& value) const
{
    return text("Description", value);
}

ICLInterface::EInterfaceType CInternalCLInterfaceInfo::getInterfaceType() const
{
    Guard lock(m_boardMutex);
    return m_boardType;
}

bool CInternalCLInterfaceInfo::setInterfaceType(const Memory::TSharedPtr<CInternalCamera>& /*camera*/,
                                                ICLInterface::EInterfaceType type)
{
    const char* name = boardName(type);
    if (name == nullptr) {
        KXLOG_ERROR("Board(%d) is not support.", static_cast<int>(type));
        // An unknown type replaces the earlier board name with empty text, and the type is still
        // selected below.
        name = "";
    }
    if (impl())
        impl()->setInfo("board type", name);
    Guard lock(m_boardMutex);
    m_boardType = type;
    return true;
}

bool CInternalCLInterfaceInfo::setEuresysTopology(const Memory::TSharedPtr<CInternalCamera>& /*camera*/,
                                                  ICLInterface::EEuresysTopology topology)
{
    const char* name = topologyName(topology);
    if (name == nullptr) {
        KXLOG_ERROR("Euresys Topology(%d) is not support.", static_cast<int>(topology));
        return false;
    }
    // The answer depends on the topology alone: a known one gives true even when there is no
    // implementation to write to.
    if (impl())
        impl()->setInfo("euresys board topology", name);
    return true;
}

bool CInternalCLInterfaceInfo::setBoardConfig(const Memory::TSharedPtr<CInternalCamera>& camera, unsigned short first,
                                              unsigned short second, Infra::CString& configFile)
{
    const Memory::TSharedPtr<CTLStreamWrap> wrapper = channelZero(impl(), camera);
    if (!wrapper)
        return false;
    const Component::TComPtr<QXGenTL::ITLStream> stream = wrapper->getTLStream();
    // A wrapper without a stream gives false here, without a log line.
    return stream && stream->setBoardConfig(first, second, configFile);
}

bool CInternalCLInterfaceInfo::setBoardConfigEx(const Memory::TSharedPtr<CInternalCamera>& camera,
                                                ICLInterface::_InterfaceInfo& info)
{
    const Memory::TSharedPtr<CTLStreamWrap> wrapper = channelZero(impl(), camera);
    if (!wrapper)
        return false;
    // Read once, so that the fields chosen below and the type handed to the stream agree even if
    // another thread selects a board meanwhile.
    const int type = getInterfaceType();
    QXGenTL::ITLInterface::_InterfaceInfo record{};
    // Fields not copied stay 0: type 12 sends all three values, type 7 sends value1 and value3
    // with value2 at 0. With type 50 the last branch logs, and the zeroed record still goes to the
    // stream.
    if (type <= 4 || (type >= 10 && type <= 14)) {
        record.value1 = info.value1;
        record.value2 = info.value2;
        record.value3 = info.value3;
    } else if ((type >= 5 && type <= 9) || (type >= 20 && type <= 24)) {
        record.value1 = info.value1;
        record.value3 = info.value3;
    } else {
        KXLOG_ERROR("Board(%d) is not support.", type);
    }
    const Component::TComPtr<QXGenTL::ITLStream> stream = wrapper->getTLStream();
    if (!stream) {
        KXLOG_ERROR("streamPtr is NULL");
        return false;
    }
    return stream->setBoardConfigEx(static_cast<QXGenTL::ITLInterface::EInterfaceType>(type), record);
}

bool CInternalCLInterfaceInfo::getParamValue(const Memory::TSharedPtr<CInternalCamera>& camera,
                                             ICLInterface::EParamName parameter, unsigned int& value) const
{
    const Memory::TSharedPtr<CTLStreamWrap> wrapper = channelZero(impl(), camera);
    if (!wrapper)
        return false;
    const Component::TComPtr<QXGenTL::ITLStream> stream = wrapper->getTLStream();
    // The parameter travels as 16 bits. A missing stream and a refusal by the stream end in the
    // same log line and the same false.
    if (!stream || !stream->getParamValue(static_cast<uint16_t>(parameter), value)) {
        KXLOG_ERROR("getParamValue is fail.");
        return false;
    }
    return true;
}

bool CInternalCLInterfaceInfo::setParamValue(const Memory::TSharedPtr<CInternalCamera>& camera,
                                             ICLInterface::EParamName parameter, unsigned int value)
{
    const Memory::TSharedPtr<CTLStreamWrap> wrapper = channelZero(impl(), camera);
    if (!wrapper)
        return false;
    const Component::TComPtr<QXGenTL::ITLStream> stream = wrapper->getTLStream();
    // As in getParamValue, the missing stream is tested first, so the call is made only on a
    // stream that exists.
    if (!stream || !stream->setParamValue(static_cast<uint16_t>(parameter), value)) {
        KXLOG_ERROR("setParamValue is fail.");
        return false;
    }
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
