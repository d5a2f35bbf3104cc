// CInternalParameterNode::Impl: one feature of one camera as found in that camera's node map: the
// node, its type, the node map it lives in, the camera's port and the node's change callback.
#pragma once

#include <cstdint>
#include <string>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenApi/Interfaces.h"
#include "GenApi/NodeMapRef.h"
#include "GenApi/Types.h"
#include "GenICam/Src/InternalParameterNode.h"

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;
class CTransportLayer;

// Owns:      shares of the node map and of the camera's port, so that the node and the port it reads
//            through stay valid while the implementation lives, even after the camera is gone; the
//            node's change callback, registered at construction and deregistered at destruction.
// Calls in:  any thread, no lock of its own; made only by the parameter cache (lookup by name) and by
//            the enumeration operations (entry nodes).
// Calls out: GenApi; the change callback runs inside GenApi's lock and only queues an event.
// Locks:     the lookup takes CInternalCamera::Impl::s_XmlLoadGuard around the node search, and the
//            node map's lock to register the callback; the cache holds none of its mutexes meanwhile.
//
// Once its camera is gone every operation that reaches the node fails with error 8, as an access
// through a closed device does.
class CInternalParameterNode::Impl : public Memory::TEnableSharedFromThis<Impl>
{
public:
    // Looks the feature up in the camera's current node map and registers the change callback (none
    // for a category); without a node the implementation is invalid.
    Impl(const Memory::TSharedPtr<CInternalCamera>& camera, const Infra::CString& name);
    // Wraps a node at hand, with no callback.
    Impl(const Memory::TSharedPtr<CInternalCamera>& camera, GenApi::INode* node);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // A node was found and the camera still exists.
    bool isValid() const;
    // The inner code with its low 28 bits cleared; 0 without a node.
    EFeatureType getType() const;

    Infra::CString getName() const;
    int getNameSpace() const;
    Infra::CString getToolTip() const;
    Infra::CString getDisplayName() const;
    Infra::CString getDescription() const;
    int getVisibility() const;
    bool isReadable() const;
    bool isWriteable() const;
    bool isStreamable() const;
    bool isAvailable() const;
    bool isImplemented() const;
    int getCachingMode() const;

    bool getBoolValue(bool& value) const;
    bool setBoolValue(bool value);
    bool getIntValue(int64_t& value) const;
    bool setIntValue(int64_t value);
    bool getIntIncrement(int64_t& increment) const;
    bool getIntMaxMin(int64_t& maximum, int64_t& minimum) const;
    bool isUnsigned(bool& isUnsigned) const;
    bool getFloatValue(double& value) const;
    bool setFloatValue(double value);
    bool getFloatMaxMin(double& maximum, double& minimum) const;
    bool getUnit(Infra::CString& unit) const;
    bool getStringValue(Infra::CString& value) const;
    bool setStringValue(const Infra::CString& value);
    bool getMaxStringLen(uint32_t& length) const;
    bool execute();
    bool isDone();
    bool getRegBuffer(uint8_t* buffer, int64_t length) const;
    bool getRegLength(int64_t& length) const;
    bool setRegBuffer(const uint8_t* buffer, int64_t length);

    // Enumerations, relations and value text (ParameterNodeRelations.cpp).
    bool getEnumValue(uint64_t& value) const;
    bool setEnumValue(uint64_t value);
    bool setEnumValueBySymbol(const Infra::CString& symbol);
    bool getEnumEntry(Infra::TVector<SEnumEntry>& entries) const;
    bool getEnumSymbolByValue(uint64_t value, Infra::CString& symbol) const;
    bool getEnumValueBySymbol(Infra::CString symbol, uint64_t& value) const;
    // The symbol of the current entry; false when it is not listed or the value cannot be read.
    bool getEnumValueSymbol(std::string& symbol) const;
    bool getChildren(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& children) const;
    bool getParent(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& parents) const;
    bool getSelectorsName(Infra::TVector<Infra::CString>& names) const;
    ERepresent getRepresentation() const;
    bool getValueAsString(Infra::CString& text) const;

    // One of the features the library itself reads, whose absence is only a warning.
    static bool isInternalUsedParamName(const Infra::CString& name);
    // GenApi's change callback: queues a parameter update for the camera's subscribers.
    void updateCallback(GenApi::INode* node);

private:
    // Logs a write at priority 700: the node's name, the value as valueFormat prints it, the microseconds
    // since start and the serial number.
    void logWrite(uint64_t start, const char* valueFormat, ...) const __attribute__((format(printf, 3, 4)));
    // The checks every typed operation starts with, in order: a node (error 1), the required type
    // (0 for none; 0x10000004 with "param is not <kind>. ..."), readable or writable when asked
    // (0x10000004). Logs and records the first failure.
    enum class EAccess
    {
        kNone,
        kRead,
        kWrite,
    };
    bool checkNode(uint32_t requiredType, const char* kind, EAccess access) const;
    // The camera, locked; empty when it is gone.
    Memory::TSharedPtr<CInternalCamera> lockCamera() const;
    // Shared by both constructors: the camera's weak reference, serial number, node map and port.
    void adoptCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    // The type code from the node's principal interface.
    void classify();

    GenApi::INode* m_pNode = nullptr;
    uint32_t m_innerType = 0;
    Memory::TWeakPtr<CInternalCamera> m_camera;
    // The camera's, for the change callback, which must not take a reference to the camera.
    Memory::TWeakPtr<CTLDeviceWrap> m_device;
    // Declared before the node map, which points at it, so that it goes after the node map.
    Memory::TSharedPtr<CTransportLayer> m_port;
    Memory::TSharedPtr<GenApi::CNodeMapRef> m_nodeMap;
    GenApi::CallbackHandleType m_callback = 0;
    // Read by log lines only; copied into a local before c_str(), which writes.
    Infra::CString m_serialNumber;
};

// A hexadecimal number named like an address ("IP", "Gateway", "SubnetMask", "GevSCDA", "GevMCDA";
// else "MAC") is an IPv4 or MAC address; any other representation stays.
CInternalParameterNode::ERepresent specConvertForERepresentation(const Infra::CString& name,
                                                                 CInternalParameterNode::ERepresent represent);

// Shared by the node operations: "exception:[%s]" (priority 300) and error 8.
namespace Detail {
void reportNodeException(const char* what);
// Logs at priority 300 (or 400 when warn) and records code with the text.
void reportNode(int code, const char* text, bool warn = false);
// The same with the text formatted into 512 bytes.
void reportNodef(int code, bool warn, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace Detail

}  // namespace GenICam
}  // namespace Vorna
