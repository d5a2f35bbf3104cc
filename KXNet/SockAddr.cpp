/*
 * Holds the type number of an address and tells whether its port is on a fixed reserved list.
 */
#include <KXNet/SockAddr.h>

namespace RQN {

CSockAddr::CSockAddr(unsigned int type)
    : m_type(type)
{}

CSockAddr::~CSockAddr() = default;

unsigned int CSockAddr::GetType() const
{
    return m_type;
}

void CSockAddr::setType(unsigned int type)
{
    m_type = type;
}

bool CSockAddr::IsReserved()
{
    if (m_type != 1)
        return false;
    const unsigned short port = GetPort();
    switch (port) {
    case 1900:
    case 3800:
    case 5000:
    case 5050:
    case 9999:
    case 37776:
    case 37777:
    case 37778:
    case 39999:
        return true;
    default:
        break;
    }
    // Both ends of each range belong to it: 8121 is reserved, 8122 is not. Port 0 counts as
    // reserved too.
    return port <= 1024 || (port >= 37780 && port <= 37880) || (port >= 8090 && port <= 8121);
}

}  // namespace RQN
