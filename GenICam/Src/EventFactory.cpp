#include "GenICam/Src/EventFactory.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kQueueCapacity = 1024;

}  // namespace

CEventFactory::CEventFactory()
    : m_paramQueue(kQueueCapacity, 1)
{}

CEventFactory::~CEventFactory() = default;

CEventFactory* CEventFactory::instance()
{
    static CEventFactory factory;
    return &factory;
}

void CEventFactory::paramUpdateNotify(const Memory::TWeakPtr<CTLDeviceWrap>& device,
                                      Infra::TVector<Infra::CString>& names)
{
    Memory::TSharedPtr<ThreadQueArg> arg(new ThreadQueArg);
    arg->device = device;
    arg->names = names;
    m_paramQueue.sendMessage(arg, 0);
}

}  // namespace GenICam
}  // namespace Vorna
