// IUnknown: the reference-counted base of every component object, and the helpers on its count.
#pragma once

#include <Infra/Version.h>

namespace Vorna {
namespace Component {

namespace Detail {
class CObjectTable;
class CComponentHelper;
}  // namespace Detail

// A component starts with one reference (the creation reference) and a cleared instance flag; the first
// hand-out takes that reference over by setting the flag (see CComponentHelper). When the count reaches 0,
// destroy() runs once: concrete components delete themselves, process-wide singletons do nothing.
// Counts and the flag change only by atomic read-modify-write: addRef and release are thread-safe. An
// object that belongs to an object table leaves it under the table's lock in the same step that takes its
// count to 0, so a table lookup never hands out an object on its way out.
class IUnknown
{
public:
    IUnknown();
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;
    virtual ~IUnknown();

    virtual void destroy() = 0;
    virtual Infra::CVersion getVersion() = 0;
    // Sets the instance flag, then adds one reference; the new count.
    virtual int addRef();
    // The new count; at 0 the object leaves its table and destroy() runs.
    virtual int release();

private:
    friend int getRefCount(IUnknown* object);
    friend int decreaseRefCount(IUnknown* object);
    friend void setObjectTable(IUnknown* object, Detail::CObjectTable* table);
    friend void makeInstanceForTable(IUnknown* object);
    friend class Detail::CObjectTable;
    friend class Detail::CComponentHelper;

    struct SReference;
    SReference* m_reference;
};

// All four take a non-null object.
int getRefCount(IUnknown* object);
// Atomic decrement only: no table handling and no destroy() (the client list uses it).
int decreaseRefCount(IUnknown* object);
void setObjectTable(IUnknown* object, Detail::CObjectTable* table);
// Sets the instance flag; adds a reference when it was set already.
void makeInstanceForTable(IUnknown* object);

}  // namespace Component
}  // namespace Vorna
