/*
 * Keeps a list of component objects that can be found again by key, without holding a reference of
 * its own. The methods that search, change or index the list take no lock themselves, so the
 * caller brackets them with lock() and unlock(), as IUnknown::release() does around erase().
 */
#include <Infra/Component/ObjectTable.h>

#include <algorithm>
#include <vector>

#include <Infra/Mutex.h>

namespace Vorna {
namespace Component {
namespace Detail {

struct CObjectTable::Impl
{
    Infra::CMutex mutex;
    std::vector<IUnknown*> objects;  // guarded by mutex
};

CObjectTable::CObjectTable()
    : m_impl(new Impl())
{}

CObjectTable::~CObjectTable()
{
    {
        // Objects may outlive the table; once detached, their release() no longer locks it. The
        // inner scope frees the mutex before m_impl is deleted.
        Infra::Detail::TScopedLock<Infra::CMutex> guard(m_impl->mutex);
        for (IUnknown* object : m_impl->objects)
            setObjectTable(object, nullptr);
        m_impl->objects.clear();
    }
    delete m_impl;
}

void CObjectTable::lock()
{
    m_impl->mutex.enter();
}

void CObjectTable::unlock()
{
    m_impl->mutex.leave();
}

void CObjectTable::insert(IUnknown* object)
{
    if (object == nullptr)
        return;
    setObjectTable(object, this);
    makeInstanceForTable(object);
    m_impl->objects.push_back(object);
}

IUnknown* CObjectTable::find(const key_base& key)
{
    for (IUnknown* object : m_impl->objects) {
        if (key.same_as(object)) {
            makeInstanceForTable(object);
            return object;
        }
    }
    return nullptr;
}

void CObjectTable::erase(IUnknown* object)
{
    const auto found = std::find(m_impl->objects.begin(), m_impl->objects.end(), object);
    if (found != m_impl->objects.end())
        m_impl->objects.erase(found);
}

int CObjectTable::count()
{
    return static_cast<int>(m_impl->objects.size());
}

IUnknown* CObjectTable::get(int index)
{
    return m_impl->objects[static_cast<size_t>(index)];
}

}  // namespace Detail
}  // namespace Component
}  // namespace Vorna
