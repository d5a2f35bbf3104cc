/*
 * Covers the component layer from the registry up: factories found by interface name and class id,
 * reference counts, the owning pointer TComPtr, and a table that keeps one object per key. An
 * object starts with a creation reference that its first hand-out takes over, and later hand-outs
 * add one each. The release that reaches zero calls destroy(), where the object itself decides
 * whether to delete itself or stay. Registry and table outlive a single test, so the tests use
 * names and keys of their own, unregister their factories and release their table objects.
 */
#include <Infra/Component/Component.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/ComPtr.h>
#include <Infra/Component/ObjectTable.h>
#include <Infra/Error.h>

namespace {

using namespace Vorna::Component;
using Vorna::Infra::CString;
using Vorna::Infra::CVersion;
using Vorna::Infra::getErrMsg;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Helper = Vorna::Component::Detail::CComponentHelper;

CVersion testVersion()
{
    return CVersion("test", 1, 0, 0, "", __DATE__);
}

// An interface of the shape the transport layer's interfaces have.
class ITestSystem : public IUnknown
{
public:
    // The name under which factories of this interface are registered;
    // getComponentInstance<ITestSystem> finds them by it.
    static const char* interfaceName() { return "Test::System"; }
    class IFactory : public IFactoryUnknown
    {
    public:
        // Gives the object that getComponentInstance marks as an instance and hands out.
        virtual ITestSystem* instance() = 0;
    };
    virtual int answer() = 0;
};

// A process-wide system object: destroy() keeps it.
class CTestSystem : public ITestSystem
{
public:
    // Must not delete, since the tests keep this object on the stack. The count shows that the
    // last release did arrive here.
    void destroy() override { ++destroyed; }
    CVersion getVersion() override { return testVersion(); }
    int answer() override { return 42; }
    std::atomic<int> destroyed{0};
};

class CTestSystemFactory : public ITestSystem::IFactory
{
public:
    // The system is not owned and has to outlive its use through the factory. Without one,
    // instance() returns null, which serves as the case of a factory that gives no object.
    explicit CTestSystemFactory(const char* clsid, ITestSystem* system = nullptr)
        : m_clsid(clsid)
        , m_system(system)
    {}
    const char* clsid() override { return m_clsid; }
    ITestSystem* instance() override { return m_system; }

private:
    const char* m_clsid;
    ITestSystem* m_system;
};

// A factory of some other interface.
class COtherFactory : public IFactoryUnknown
{
public:
    // Derives directly from IFactoryUnknown, so it can be registered under the name of ITestSystem
    // without being an ITestSystem::IFactory.
    const char* clsid() override { return "OtherVision"; }
};

// An object that deletes itself and tells when it went.
class CCounted : public IUnknown
{
public:
    explicit CCounted(std::atomic<int>* gone = nullptr)
        : m_gone(gone)
    {}
    void destroy() override
    {
        // The counter is optional, and it is updated before the delete because m_gone belongs to
        // the object.
        if (m_gone != nullptr)
            ++*m_gone;
        delete this;
    }
    CVersion getVersion() override { return testVersion(); }

private:
    std::atomic<int>* m_gone;
};

TEST(CComponentHelperTest, RegistrationReplacesAndLookupFindsByNameAndClass)
{
    CTestSystemFactory first("RegVision");
    CTestSystemFactory second("RegVision");
    CTestSystemFactory other("AlphaVision");
    ASSERT_TRUE(first.registerFactory("Reg::System"));
    ASSERT_TRUE(other.registerFactory("Reg::System"));
    // A non-null dummy that is never dereferenced; it shows that the lookup itself sets the client
    // to null.
    IClient* client = reinterpret_cast<IClient*>(1);
    EXPECT_EQ(Helper::getComponentFactory("Reg::System", "RegVision", CString(), client), &first);
    EXPECT_EQ(client, nullptr);
    // Same interface name and class id as the first factory, so this takes over the entry and does
    // not add another.
    ASSERT_TRUE(second.registerFactory("Reg::System"));
    EXPECT_EQ(Helper::getComponentFactory("Reg::System", "RegVision", CString(), client), &second);
    EXPECT_EQ(Helper::getComponentFactory("Reg::System", "AlphaVision", CString(), client), &other);

    // the user-id form without a user (-1) is the plain lookup
    EXPECT_EQ(Helper::getComponentFactory("Reg::System", "AlphaVision", -1, client), &other);

    // ids ascending; unregistered entries stay listed
    ASSERT_TRUE(other.unregisterFactory("Reg::System"));
    ClassIDList list("Reg::System");
    // Two entries, not three, because the second "RegVision" replaced the first. "RegVision" was
    // also registered before "AlphaVision", so the order below comes from sorting, not from
    // registration.
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], "AlphaVision");
    EXPECT_EQ(list[1], "RegVision");
    EXPECT_EQ(ClassID::getClassIDs("Reg::System"), (std::vector<std::string>{"AlphaVision", "RegVision"}));
    EXPECT_EQ(ClassIDList("Reg::Nothing").count(), 0);
    EXPECT_STREQ(ClassID::local.c_str(), "Local");
    // The first factory needs no call of its own, since its entry now belongs to the second.
    second.unregisterFactory("Reg::System");
}

TEST(CComponentHelperTest, UnknownNamesAndUnregisteredEntries)
{
    CTestSystemFactory factory("ErrVision");
    factory.registerFactory("Err::System");
    IClient* client = nullptr;

    struct SRow
    {
        const char* iid;
        const char* clsid;
        int code;
    };
    // The interface name is checked first: with both names unknown the code is still 0x10030000.
    // Only a known interface with an unknown class gives 0x10030001.
    const SRow rows[] = {
        {"Err::Nothing", "ErrVision", 0x10030000},
        {"Err::Nothing", "NoVision", 0x10030000},
        {"Err::System", "NoVision", 0x10030001},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::string(row.iid) + " " + row.clsid);
        // Reset for each row; otherwise the code of the row before could pass for this one's.
        setLastError(0);
        EXPECT_EQ(Helper::getComponentFactory(row.iid, row.clsid, CString(), client), nullptr);
        EXPECT_EQ(getLastError(), row.code);
        EXPECT_EQ(client, nullptr);
    }

    // unregistered: null, and the last error code stays as it was
    factory.unregisterFactory("Err::System");
    // An arbitrary marker. The entry still exists without a factory, so the lookup does not count
    // as "class not found" and leaves the code alone.
    setLastError(1234);
    EXPECT_EQ(Helper::getComponentFactory("Err::System", "ErrVision", CString(), client), nullptr);
    EXPECT_EQ(getLastError(), 1234);
    // unregistering a pair that never was creates its entry
    factory.unregisterFactory("Err::Fresh");
    setLastError(1234);
    // Without the entry made by unregisterFactory, this unknown interface name would set
    // 0x10030000.
    EXPECT_EQ(Helper::getComponentFactory("Err::Fresh", "ErrVision", CString(), client), nullptr);
    EXPECT_EQ(getLastError(), 1234);
}

TEST(CComponentHelperTest, TheSixteenErrorTexts)
{
    // The index is the offset from 0x10030000: entry 2, "client not found", belongs to 0x10030002,
    // and entry 14, "getting instance failed", to 0x1003000E. The comparison is exact, so order
    // and spelling must match the registered texts.
    const char* const texts[16] = {
        "Component error: interface not found!",
        "Component error: class not found!",
        "Component error: client not found!",
        "Component error: client not exist!",
        "Component error: not login yet!",
        "Component error: tring login!",
        "Component error: user's name not valid!",
        "Component error: password not valid!",
        "Component error: peer has been blocked!",
        "Component error: peer in blacklist!",
        "Component error: user's name has been used!",
        "Component error: too many connections!",
        "Component error: no authority!",
        "Component error: creating object failed!",
        "Component error: getting instance failed!",
        "Component error: login challenge!",
    };
    // the first registration registers them
    CTestSystemFactory factory("TextVision");
    factory.registerFactory("Text::System");
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(getErrMsg(0x10030000 + i), texts[i]);
    }
    // The texts end at 0x1003000F; the next code has none and reads as an empty string, not as
    // null.
    EXPECT_STREQ(getErrMsg(0x10030010), "");
    factory.unregisterFactory("Text::System");
}

TEST(CComponentHelperTest, InstanceFlagTakesOverTheCreationReference)
{
    std::atomic<int> gone{0};
    CCounted* object = new CCounted(&gone);
    EXPECT_EQ(getRefCount(object), 1);
    // The first marking takes over the creation reference, so the count stays 1; the second finds
    // the object marked and adds one.
    EXPECT_EQ(Helper::makeComponentInstance(object), object);
    EXPECT_EQ(getRefCount(object), 1);
    EXPECT_EQ(Helper::makeComponentInstance(object), object);
    EXPECT_EQ(getRefCount(object), 2);
    EXPECT_EQ(Helper::release(object), 1);
    EXPECT_EQ(gone, 0);

    CCounted* made = new CCounted(&gone);
    // Handing out as a plain object also uses up the creation reference, which is why the instance
    // marking that follows has to add one.
    EXPECT_EQ(Helper::makeComponentObject(made), made);
    EXPECT_EQ(getRefCount(made), 1);
    EXPECT_EQ(Helper::makeComponentInstance(made), made);  // handed out already: adds
    EXPECT_EQ(getRefCount(made), 2);
    EXPECT_EQ(decreaseRefCount(made), 1);  // no destroy, whatever the count
    // The count was already down to 1, so this release reaches zero and destroys the object.
    EXPECT_EQ(Helper::release(made), 0);
    EXPECT_EQ(gone, 1);

    setLastError(0);
    // Null is passed through as null, and the code tells which call failed: 0x1003000E for an
    // instance, 0x1003000D for an object.
    EXPECT_EQ(Helper::makeComponentInstance(nullptr), nullptr);
    EXPECT_EQ(getLastError(), 0x1003000E);
    EXPECT_EQ(Helper::makeComponentObject(nullptr), nullptr);
    EXPECT_EQ(getLastError(), 0x1003000D);
    // Both accept null and report a count of 0.
    EXPECT_EQ(Helper::addRef(nullptr), 0);
    EXPECT_EQ(Helper::release(nullptr), 0);

    // This object kept one reference from the first block of checks; with it gone, both objects
    // have been destroyed.
    EXPECT_EQ(Helper::release(object), 0);
    EXPECT_EQ(gone, 2);
}

TEST(CComPtrTest, CopiesReferenceAndDestructionReleases)
{
    std::atomic<int> gone{0};
    CCounted* object = new CCounted(&gone);
    // Uses up the creation reference first, so that the pointer below takes over exactly one.
    Helper::makeComponentObject(object);
    {
        // Built from a raw pointer, TComPtr adopts a reference that the caller already holds and
        // adds none. Only copies add: 1 here, 2 after the copy, 3 after the assignment.
        TComPtr<IUnknown> first(object, nullptr);
        EXPECT_EQ(getRefCount(object), 1);
        TComPtr<IUnknown> copy(first);
        EXPECT_EQ(getRefCount(object), 2);
        EXPECT_EQ(copy.getClient(), nullptr);
        TComPtr<IUnknown> assigned;
        assigned = copy;
        EXPECT_EQ(getRefCount(object), 3);
        // Self-assignment has to leave the count alone, neither losing the reference nor adding
        // one.
        assigned = assigned;
        EXPECT_EQ(getRefCount(object), 3);
        // Assigning an empty pointer releases the old target, so the count falls from 3 to 2.
        assigned = TComPtr<IUnknown>();
        EXPECT_EQ(getRefCount(object), 2);
        EXPECT_TRUE(assigned.isNull());
        EXPECT_TRUE(first == copy);
        EXPECT_EQ(first.operator->(), object);
    }
    // The two pointers left in the scope gave back the last two references, and the object was
    // destroyed once.
    EXPECT_EQ(gone, 1);
}

TEST(CComPtrTest, DynamicCastKeepsTheClientAndReferencesTheObject)
{
    // Declared before the pointers, so it is still there when they release it at the end of the
    // test.
    CTestSystem system;
    Helper::makeComponentInstance(&system);
    TComPtr<IUnknown> plain(&system, nullptr);
    // A successful cast yields a second owner with its own reference, so the count goes from 1 to
    // 2.
    TComPtr<ITestSystem> typed = Vorna::dynamic_pointer_cast<ITestSystem>(plain);
    ASSERT_FALSE(typed.isNull());
    EXPECT_EQ(typed->answer(), 42);
    EXPECT_EQ(getRefCount(&system), 2);
    // A failed cast yields a null pointer and must leave the count as it was.
    TComPtr<CCounted> wrong = Vorna::dynamic_pointer_cast<CCounted>(plain);
    EXPECT_TRUE(wrong.isNull());
    EXPECT_EQ(getRefCount(&system), 2);
    TComPtr<IUnknown> up(typed);  // implicit upcast
    EXPECT_EQ(getRefCount(&system), 3);
}

TEST(CComponentHelperTest, GetComponentInstanceThroughTheRegistry)
{
    CTestSystem system;
    CTestSystemFactory factory("InstVision", &system);
    factory.registerFactory(ITestSystem::interfaceName());
    {
        // The first hand-out takes over the creation reference, so the count is 1; the second
        // lookup finds the same object and makes it 2.
        TComPtr<ITestSystem> first = getComponentInstance<ITestSystem>("InstVision", CString());
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.getClient(), nullptr);
        EXPECT_EQ(first->answer(), 42);
        EXPECT_EQ(getRefCount(&system), 1);
        TComPtr<ITestSystem> second = getComponentInstance<ITestSystem>("InstVision", CString());
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(getRefCount(&system), 2);
    }
    // the last release calls destroy(), which a system object ignores
    EXPECT_EQ(system.destroyed, 1);
    EXPECT_EQ(getRefCount(&system), 0);

    TComPtr<ITestSystem> missing = getComponentInstance<ITestSystem>("NoVision", CString());
    EXPECT_EQ(missing.get(), nullptr);
    EXPECT_EQ(missing.getClient(), nullptr);

    // a factory of another interface under the name
    COtherFactory other;
    // Shares the interface name but has a class id of its own, so it stands beside the first
    // factory and does not replace it.
    other.registerFactory(ITestSystem::interfaceName());
    // The factory is found, but it is not of the type that ITestSystem needs, so the result is a
    // null pointer.
    EXPECT_TRUE(getComponentInstance<ITestSystem>("OtherVision", CString()).isNull());
    // a factory that gives no object
    CTestSystemFactory empty("EmptyVision", nullptr);
    empty.registerFactory(ITestSystem::interfaceName());
    setLastError(0);
    EXPECT_TRUE(getComponentInstance<ITestSystem>("EmptyVision", CString()).isNull());
    // The same code that makeComponentInstance sets for a null object.
    EXPECT_EQ(getLastError(), 0x1003000E);
    factory.unregisterFactory(ITestSystem::interfaceName());
    other.unregisterFactory(ITestSystem::interfaceName());
    empty.unregisterFactory(ITestSystem::interfaceName());
}

// A table object keyed by an int; destroy() checks that no one still uses it.
struct STableTag
{};
// The objects are made inside the factory, so creations and deletions are counted in static
// members. These add up over all tests in the process, which is why each test takes the values at
// its start and compares differences.
class CKeyed : public IUnknown
{
public:
    explicit CKeyed(int key)
        : m_key(key)
    {
        ++s_made;
    }
    // Wipes the mark so that alive() can tell a destroyed object from a live one; volatile keeps
    // the compiler from dropping this last store.
    ~CKeyed() override { m_magic = 0; }
    // The threaded test uses this to check that the object it got belongs to the key it asked for.
    static int key(CKeyed* object) { return object->m_key; }
    void destroy() override
    {
        ++s_gone;
        delete this;
    }
    CVersion getVersion() override { return testVersion(); }
    bool alive() const { return m_magic == kMagic; }

    static std::atomic<int> s_made;
    static std::atomic<int> s_gone;

private:
    static constexpr unsigned kMagic = 0x5EEDF00Du;
    int m_key;
    volatile unsigned m_magic = kMagic;
};
std::atomic<int> CKeyed::s_made{0};
std::atomic<int> CKeyed::s_gone{0};
using CKeyedFactory = TSingletonFactory<STableTag, CKeyed, int>;

TEST(CObjectTableTest, OneObjectPerKeyWhileReferenced)
{
    const int madeBefore = CKeyed::s_made;
    // The first lookup of a key creates the object with a count of 1; another lookup of the same
    // key returns it with one reference more.
    CKeyed* first = CKeyedFactory::instance(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(getRefCount(first), 1);
    CKeyed* again = CKeyedFactory::instance(7);
    EXPECT_EQ(again, first);
    EXPECT_EQ(getRefCount(first), 2);
    CKeyed* other = CKeyedFactory::instance(8);
    EXPECT_NE(other, first);
    EXPECT_EQ(CKeyed::s_made - madeBefore, 2);

    Detail::CObjectTable& table = CKeyedFactory::table();
    // The table is shared, so it stays locked across the count and the reads by index; a change in
    // between would make the indexes wrong.
    table.lock();
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(table.get(0), first);  // insertion order
    EXPECT_EQ(table.get(1), other);
    table.unlock();

    const int goneBefore = CKeyed::s_gone;
    EXPECT_EQ(Helper::release(again), 1);
    // The last release also removes the object from the table, so the entry of key 8 moves up to
    // index 0.
    EXPECT_EQ(Helper::release(first), 0);
    EXPECT_EQ(CKeyed::s_gone - goneBefore, 1);
    table.lock();
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.get(0), other);
    table.unlock();

    // the next lookup of the gone key makes a new object
    CKeyed* fresh = CKeyedFactory::instance(7);
    // Three made in all: one for key 8 and two for key 7, whose first object is gone.
    EXPECT_EQ(CKeyed::s_made - madeBefore, 3);
    EXPECT_EQ(getRefCount(fresh), 1);
    Helper::release(fresh);
    Helper::release(other);
    table.lock();
    EXPECT_EQ(table.count(), 0);
    table.unlock();
}

TEST(CObjectTableTest, MarkingATableObjectAgainAddsNoReference)
{
    const int goneBefore = CKeyed::s_gone;
    {
        // the way a transport's interface factory is used: hand-out, instance marking, one pointer
        CKeyed* object = CKeyedFactory::instance(11);
        // The lookup has already given this pointer its reference, and marking a table object adds
        // none, unlike the marking of an object from makeComponentObject. Each lookup is therefore
        // matched by the release of one TComPtr; an additional reference here would keep the
        // object from ever being destroyed.
        TComPtr<CKeyed> held(static_cast<CKeyed*>(Helper::makeComponentInstance(object)), nullptr);
        EXPECT_EQ(getRefCount(object), 1);
        CKeyed* second = CKeyedFactory::instance(11);
        TComPtr<CKeyed> alsoHeld(static_cast<CKeyed*>(Helper::makeComponentInstance(second)), nullptr);
        EXPECT_EQ(getRefCount(object), 2);
    }
    // Both pointers are gone, so their two references are too, and the one object was destroyed
    // once.
    EXPECT_EQ(CKeyed::s_gone - goneBefore, 1);
}

TEST(CObjectTableTest, ConcurrentLookupAndReleaseNeverHandOutAGoneObject)
{
    const int madeBefore = CKeyed::s_made;
    const int goneBefore = CKeyed::s_gone;
    std::atomic<int> deadSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it; deadSeen is shared by
        // reference, which holds because the threads are joined before it goes.
        threads.emplace_back([&deadSeen, t] {
            for (int i = 0; i < 3000; ++i) {
                // Three keys, 100 to 102, for eight threads, so lookups keep meeting releases of
                // the same object. For i = 0 and t = 4 the key is 101.
                const int key = 100 + (i + t) % 3;
                CKeyed* object = CKeyedFactory::instance(key);
                // The null test comes first, as the other checks use the object. This thread holds
                // a reference of its own, so the count cannot be below 1 here, whatever the others
                // release.
                if (object == nullptr || !object->alive() || CKeyed::key(object) != key || getRefCount(object) < 1)
                    ++deadSeen;
                if (object != nullptr)
                    Helper::release(object);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deadSeen, 0);
    // How many objects were made depends on the timing, but each of them must also have been
    // destroyed.
    EXPECT_EQ(CKeyed::s_made - madeBefore, CKeyed::s_gone - goneBefore);
    Detail::CObjectTable& table = CKeyedFactory::table();
    table.lock();
    // An entry left behind would mean that an object was destroyed or kept without the table
    // following.
    EXPECT_EQ(table.count(), 0);
    table.unlock();
}

}  // namespace
