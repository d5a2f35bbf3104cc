/*
 * Counts the references of component objects and destroys an object when its count reaches zero.
 * The count starts at 1 for the first hand-out, and the instance mark tells later hand-outs to add
 * a reference.
 */
#include <Infra/Component/Unknown.h>

#include <Infra/Component/ObjectTable.h>

#include "Infra/Src/Component/UnknownInternal.h"

namespace Vorna {
namespace Component {

IUnknown::IUnknown()
    : m_reference(new SReference())
{}

IUnknown::~IUnknown()
{
    delete m_reference;
}

int IUnknown::addRef()
{
    m_reference->instance.store(1);
    return static_cast<int>(m_reference->count.fetch_add(1) + 1);
}

int IUnknown::release()
{
    Detail::CObjectTable* table = m_reference->table.load();
    // The lock spans both the decrement and the erase, so a find() under the same lock cannot
    // return an object whose count has just reached zero.
    if (table != nullptr)
        table->lock();
    const uint32_t count = m_reference->count.fetch_sub(1) - 1;
    if (count == 0 && table != nullptr)
        table->erase(this);
    if (table != nullptr)
        table->unlock();
    if (count == 0)
        destroy();
    return static_cast<int>(count);
}

int getRefCount(IUnknown* object)
{
    return static_cast<int>(object->m_reference->count.load());
}

int decreaseRefCount(IUnknown* object)
{
    return static_cast<int>(object->m_reference->count.fetch_sub(1) - 1);
}

void setObjectTable(IUnknown* object, Detail::CObjectTable* table)
{
    object->m_reference->table.store(table);
}

void makeInstanceForTable(IUnknown* object)
{
    if (object->m_reference->instance.exchange(1) == 1)
        object->m_reference->count.fetch_add(1);
}

}  // namespace Component
}  // namespace Vorna
