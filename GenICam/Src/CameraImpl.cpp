/*
 * Forwards camera calls one for one to an owned Impl object and hands its answers back unchanged.
 * Nothing here checks arguments, takes a lock, logs or caches, so such behaviour has to be looked
 * for in the Impl. The only state used is m_impl, taken at construction and deleted at
 * destruction. Saving and loading a configuration belong to the same class but are built in
 * CameraDeviceConfig.cpp, and their walks rely on the getters and isConnected below.
 */
#include "GenICam/Src/InternalCamera.h"

#include "GenICam/Src/InternalCameraImpl.h"

namespace Vorna {
namespace GenICam {

// Takes ownership of impl, which must come from new and not be null: the pointer is stored
// unchecked and the methods below dereference it directly.
CInternalCamera::CInternalCamera(Impl* impl)
    : m_impl(impl)
{}

CInternalCamera::~CInternalCamera()
{
    // Impl must be a complete type here, or its destructor would not be run properly;
    // InternalCameraImpl.h provides that.
    delete m_impl;
}

// CDeviceConfig::writeDeviceInfo picks the address fields it saves by this code: 0 writes ip, mac,
// mask and gateway, 1 writes the guid.
int CInternalCamera::getType() const
{
    return m_impl->getType();
}

int CInternalCamera::getInterfaceType() const
{
    return m_impl->getInterfaceType();
}

Infra::CString CInternalCamera::getKey() const
{
    return m_impl->getKey();
}

// The configuration walks ask with true before each feature and stop with kClosed as soon as the
// answer is false.
bool CInternalCamera::isConnected(bool withLink) const
{
    return m_impl->isConnected(withLink);
}

Infra::CString CInternalCamera::getName() const
{
    return m_impl->getName();
}

Infra::CString CInternalCamera::getVendorName() const
{
    return m_impl->getVendorName();
}

// A configuration file loads only when its DeviceModelName equals this text exactly; otherwise the
// load ends with kOtherModel.
Infra::CString CInternalCamera::getModelName() const
{
    return m_impl->getModelName();
}

Infra::CString CInternalCamera::getSerialNumber() const
{
    return m_impl->getSerialNumber();
}

// Saved in a configuration file, but not compared when the file is loaded.
Infra::CString CInternalCamera::getDeviceVersion() const
{
    return m_impl->getDeviceVersion();
}

Infra::CString CInternalCamera::getManufactureInfo() const
{
    return m_impl->getManufactureInfo();
}

Infra::CString CInternalCamera::getInterfaceName() const
{
    return m_impl->getInterfaceName();
}

bool CInternalCamera::isDriverInstalled(bool& installed)
{
    return m_impl->isDriverInstalled(installed);
}

bool CInternalCamera::connect(ECameraAccessPermission permission)
{
    return m_impl->connect(permission);
}

bool CInternalCamera::disConnect()
{
    return m_impl->disConnect();
}

void CInternalCamera::setPollingTimeUpdateParamSwitch(bool on)
{
    m_impl->setPollingTimeUpdateParamSwitch(on);
}

bool CInternalCamera::getDefXMLFilename(Infra::CString& name)
{
    return m_impl->getDefXMLFilename(name);
}

unsigned long CInternalCamera::readExtendData(void* buffer, unsigned long length, ERecordDataType kind)
{
    return m_impl->readExtendData(buffer, length, kind);
}

unsigned long CInternalCamera::writeExtendData(const void* data, unsigned long length, ERecordDataType kind)
{
    return m_impl->writeExtendData(data, length, kind);
}

unsigned long CInternalCamera::readUARTData(void* buffer, unsigned long length)
{
    return m_impl->readUARTData(buffer, length);
}

unsigned long CInternalCamera::writeUARTData(const void* data, unsigned long length)
{
    return m_impl->writeUARTData(data, length);
}

unsigned long CInternalCamera::readUserPrivateData(void* buffer, unsigned long length)
{
    return m_impl->readUserPrivateData(buffer, length);
}

unsigned long CInternalCamera::writeUserPrivateData(const void* data, unsigned long length)
{
    return m_impl->writeUserPrivateData(data, length);
}

bool CInternalCamera::setBadPointInfo(Infra::TVector<SBadPointInfo>& points)
{
    return m_impl->setBadPointInfo(points);
}

bool CInternalCamera::recordLogCmd(Infra::CString& command)
{
    return m_impl->recordLogCmd(command);
}

bool CInternalCamera::getRecordLogInfo(unsigned int size, unsigned char** buffer, unsigned int& length)
{
    return m_impl->getRecordLogInfo(size, buffer, length);
}

bool CInternalCamera::recordLogSwitch(unsigned char on)
{
    return m_impl->recordLogSwitch(on);
}

bool CInternalCamera::forceIpAddress(const char* ip, const char* subnetMask, const char* gateway)
{
    return m_impl->forceIpAddress(ip, subnetMask, gateway);
}

bool CInternalCamera::getAnswerTimeout(unsigned short& ms)
{
    return m_impl->getAnswerTimeout(ms);
}

// The parameter is an unsigned short, so a larger number is cut before it gets here: 70000 arrives
// as 4464.
bool CInternalCamera::setAnswerTimeout(unsigned short ms)
{
    return m_impl->setAnswerTimeout(ms);
}

bool CInternalCamera::getHeartbeatIntervel(unsigned short& ms)
{
    return m_impl->getHeartbeatIntervel(ms);
}

bool CInternalCamera::setHeartbeatIntervel(unsigned short ms)
{
    return m_impl->setHeartbeatIntervel(ms);
}

void CInternalCamera::DebugProc(const char* command, int unused, unsigned char** buffer, unsigned int& length)
{
    m_impl->DebugProc(command, unused, buffer, length);
}

bool CInternalCamera::downLoadGenICamXML(const char* fileName)
{
    return m_impl->downLoadGenICamXML(fileName);
}

}  // namespace GenICam
}  // namespace Vorna
