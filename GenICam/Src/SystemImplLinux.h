// CSystemImplLinux: the host enumerators of the system object on Linux: network cards from socket
// ioctls, "/proc/net/route", sysfs and lspci; USB host controllers from sysfs.
#pragma once

#include <cstdint>

#include <HostFs/HostRoot.h>

#include "GenICam/Src/InternalSystemImpl.h"

namespace Vorna {
namespace GenICam {

// Keeps no state of its own but where it reads files and finds lspci (the machine's root unless a test
// passes a fixture tree); the cards themselves always come from the calling thread's network
// namespace. Reentrant; the system object calls it under its mutex.
class CSystemImplLinux : public CInternalSystem::Impl
{
public:
    explicit CSystemImplLinux(const HostFs::CHostRoot& root = HostFs::CHostRoot());

    // One record per card with a hardware address, an IPv4 address and a net mask (not "lo", no
    // alias "name:n"), metas "Description" (when lspci knows the card), "MAC", "IP Address",
    // "Default Gateway", "Subnet Mask", in the order of "MAC&IP" keys; the first card with a key wins.
    // -1, appending nothing, when the card list or a card's flags cannot be read.
    int getNetInterfaceInfo(RecordList& list) override;
    // One record per USB host controller, ordered by "Device ID": metas "Description", "Vendor ID",
    // "Device ID", "Subsystem ID", "Revision", "Speed", "DriverKey".
    int getUsbInterfaceInfo(RecordList& list) override;
    // No Camera Link, PCIe or GenTL-producer host is enumerated: 0.
    int getCLInterfaceInfo(RecordList& list) override;
    int getPCIeInterfaceInfo(RecordList& list) override;
    int getGenTLInterfaceInfo(RecordList& list) override;
    void setHostRoot(const HostFs::CHostRoot& root) override { m_root = root; }

    // The card's default gateway from the route table, as stored there (first number in the lowest
    // byte); 0, or -1 when the card has none.
    int getNetGateway(const char* card, uint32_t& gateway);
    // The PCI device text lspci gives for the card's slot, into desc (size bytes, always terminated);
    // 0, or -1 for a card without a PCI device or when lspci cannot tell.
    int getNetDesc(const char* card, char* desc, int size);

private:
    HostFs::CHostRoot m_root;  // set and read under the system mutex
};

}  // namespace GenICam
}  // namespace Vorna
