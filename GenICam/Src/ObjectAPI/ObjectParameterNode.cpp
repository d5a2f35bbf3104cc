// The six node structures: their constructors, the fillers that give a node handle its operations, the
// operations, the registry of constructed structures and createDoubleNode.
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include <GenICam/ObjectApi.h>
#include <GenICam/ParamerterNode.h>
#include <Infra/Mutex.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The structures the six constructors made, which their release frees. Lives for the process, never
// destroyed: a structure may be released during exit.
struct SNodeRegistry
{
    // Guards the set only, not the nodes or the structures. Two threads must not release the same
    // structure at the same time.
    Infra::CMutex mutex;
    // Plain addresses let six unrelated structure types share one set. They are compared and not
    // dereferenced through it.
    std::set<const void*> structures;  // guarded by mutex
};

SNodeRegistry& nodeRegistry()
{
    // C++ runs this initialisation once even when several threads make the first call together.
    // Only the pointer is static, so no destructor of the registry is queued for exit.
    static SNodeRegistry* const registry = new SNodeRegistry;
    return *registry;
}

// The handle a structure holds; null for a null structure or one already released.
template <class Handle, class Structure>
Handle* handleOf(Structure* thiz)
{
    // priv carries no type. The cast is right only because each filler stores the same Handle type
    // that it names in the operations it installs, such as CIntNode for GENICAM_IntNode. A pointer
    // stored as another type would be misread here.
    return thiz == nullptr ? nullptr : static_cast<Handle*>(thiz->priv);
}

int32_t refuse(const char* function, const char* line)
{
    OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", line);
    return kObjectFailure;
}

int32_t answer(bool done, const char* function, const char* failure)
{
    return done ? kObjectSuccess : refuse(function, failure);
}

// Nothing is counted, since a node structure has a single owner. However many addRef calls came
// before, the first release deletes the node, so these calls must not be paired as with the
// control structures.
template <class Handle, class Structure>
int32_t addRef(Structure* /*thiz*/) noexcept
{
    return kObjectSuccess;
}

// Deletes the node and clears priv, so that a second release of a structure filled by value is refused
// instead of deleting the node again; a constructed structure goes too.
template <class Handle, class Structure>
int32_t release(Structure* thiz) noexcept
try {
    // A null pointer and a structure whose node is gone get different lines here. In the other
    // operations handleOf makes the two look alike.
    if (thiz == nullptr)
        return refuse("release", "release fail. thiz is null.");
    if (thiz->priv == nullptr)
        return refuse("release", "input param is invalid.");
    // The cast back to Handle matters, because deleting through the untyped priv would not run the
    // node's destructor.
    delete handleOf<Handle>(thiz);
    thiz->priv = nullptr;
    bool constructed = false;
    {
        SNodeRegistry& registry = nodeRegistry();
        Guard lock(registry.mutex);
        // erase gives 1 for a structure made by one of the six constructors and 0 for one filled
        // by value, such as a control accessor returns, whose memory belongs to the caller. The
        // address leaves the set before the structure is deleted: afterwards the allocator may
        // hand it out again, and a stale entry would make a later release delete memory it does
        // not own.
        constructed = registry.structures.erase(thiz) != 0;
    }
    // The lock is already gone, as only the set needs it. After this delete a constructed
    // structure must not be touched again, not even for a second release.
    if (constructed)
        delete thiz;
    return kObjectSuccess;
} catch (...) {
    return failAfterException("release", kObjectFailure);
}

// The four queries of every node: 0 when the handle answers yes.
template <class Handle, class Structure, bool (CNodeBase::*query)() const>
int32_t ask(Structure* thiz, const char* function, const char* no) noexcept
try {
    // query belongs to CNodeBase, so one body serves the six handle types. A null structure, a
    // released one and an answer of no all return kObjectFailure; only the log line tells a
    // missing node from one that is, say, not readable.
    const Handle* const handle = handleOf<Handle>(thiz);
    if (handle == nullptr)
        return refuse(function, "thiz is null.");
    return answer((handle->*query)(), function, no);
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

template <class Handle, class Structure>
int32_t isValid(Structure* thiz) noexcept
{
    return ask<Handle, Structure, &CNodeBase::isValid>(thiz, "isValid", "isValid fail.");
}

template <class Handle, class Structure>
int32_t isAvailable(Structure* thiz) noexcept
{
    return ask<Handle, Structure, &CNodeBase::isAvailable>(thiz, "isAvailable", "isAvailable fail.");
}

template <class Handle, class Structure>
int32_t isReadable(Structure* thiz) noexcept
{
    return ask<Handle, Structure, &CNodeBase::isReadable>(thiz, "isReadable", "isReadable fail.");
}

template <class Handle, class Structure>
int32_t isWriteable(Structure* thiz) noexcept
{
    return ask<Handle, Structure, &CNodeBase::isWriteable>(thiz, "isWriteable", "isWriteable fail.");
}

// A value read through an out pointer: "thiz is null." for a missing structure or pointer.
template <class Handle, class Structure, class Value, bool (Handle::*read)(Value&) const>
int32_t readValue(Structure* thiz, Value* out, const char* function, const char* failure) noexcept
try {
    const Handle* const handle = handleOf<Handle>(thiz);
    if (handle == nullptr || out == nullptr)
        return refuse(function, "thiz is null.");
    // The node writes into a local first, so *out keeps its old content when the read is refused
    // or throws.
    Value value{};
    if (!(handle->*read)(value))
        return refuse(function, failure);
    *out = value;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

// The caller names Handle, while Structure and Value are deduced, so the type of the argument
// decides what setValue receives. No range is checked here; the node's refusal comes back as
// "setValue fail."
template <class Handle, class Structure, class Value>
int32_t writeValue(Structure* thiz, Value value, const char* function, const char* nullLine) noexcept
try {
    Handle* const handle = handleOf<Handle>(thiz);
    if (handle == nullptr)
        return refuse(function, nullLine);
    return answer(handle->setValue(value), function, "setValue fail.");
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

// Exactly the text's characters, without a terminating zero, when *pMaxCnt holds them; *pMaxCnt then
// becomes their number. The exact-length copy is the interface's contract.
int32_t copyExact(const Infra::CString& text, char* buffer, uint32_t* pMaxCnt, const char* function)
{
    // For the ten characters of "Continuous" a *pMaxCnt of 10 is enough and stays 10, while 32
    // becomes 10. With 9 the call fails and *pMaxCnt is still 9, so the size needed is not
    // reported. An empty text succeeds with 0.
    if (*pMaxCnt < text.length()) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "lenth is not enough. pMaxCnt = %d.", static_cast<int>(*pMaxCnt));
        return kObjectFailure;
    }
    // A caller who wants a C string writes the zero itself at index *pMaxCnt, so its buffer has to
    // be one byte larger than the size it passes in.
    std::memcpy(buffer, text.c_str(), text.length());
    *pMaxCnt = static_cast<uint32_t>(text.length());
    return kObjectSuccess;
}

// ---- integer and floating point

template <class Handle, class Structure, class Value>
int32_t getValue(Structure* thiz, Value* pVal) noexcept
{
    // Value is given explicitly so that the address of Handle::getValue resolves to the member
    // taking a reference to that type: int64_t for the integer node, double for the floating-point
    // one. The other node types have functions of their own.
    return readValue<Handle, Structure, Value, &Handle::getValue>(thiz, pVal, "getValue", "getValue fail.");
}

template <class Handle, class Structure, class Value>
int32_t setValue(Structure* thiz, Value val) noexcept
{
    return writeValue<Handle>(thiz, val, "setValue", "thiz is null.");
}

template <class Handle, class Structure, class Value>
int32_t getMinVal(Structure* thiz, Value* pMinVal) noexcept
{
    return readValue<Handle, Structure, Value, &Handle::getMinVal>(thiz, pMinVal, "getMinVal", "getMinVal fail.");
}

template <class Handle, class Structure, class Value>
int32_t getMaxVal(Structure* thiz, Value* pMaxVal) noexcept
{
    return readValue<Handle, Structure, Value, &Handle::getMaxVal>(thiz, pMaxVal, "getMaxVal", "getMaxVal fail.");
}

int32_t getIncrement(GENICAM_IntNode* thiz, int64_t* pIncrement) noexcept
{
    return readValue<CIntNode, GENICAM_IntNode, int64_t, &CIntNode::getIncrement>(thiz, pIncrement, __func__,
                                                                                  "getIncrement fail.");
}

// ---- enumeration

int32_t getValueSymbol(GENICAM_EnumNode* thiz, char* pSymbol, uint32_t* pMaxCnt) noexcept
try {
    // A missing handle, a missing out pointer and a node that gives no symbol are told apart in
    // the log. copyExact looks at *pMaxCnt last, so even a buffer that is too small costs a read
    // of the node.
    const CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr)
        return refuse(__func__, "thiz is null.");
    if (pSymbol == nullptr || pMaxCnt == nullptr)
        return refuse(__func__, "input param is invalid.");
    Infra::CString symbol;
    if (!handle->getValueSymbol(symbol))
        return refuse(__func__, "getValueSymbol fail.");
    return copyExact(symbol, pSymbol, pMaxCnt, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// pSymbol must end in a zero, as CString is given no length. The conversion happens inside the
// try, so an exception from it becomes kObjectFailure and does not leave the noexcept function.
int32_t setValueBySymbol(GENICAM_EnumNode* thiz, const char* pSymbol) noexcept
try {
    CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr)
        return refuse(__func__, "thiz is null.");
    if (pSymbol == nullptr)
        return refuse(__func__, "input param is invalid.");
    return answer(handle->setValueBySymbol(Infra::CString(pSymbol)), __func__, "setValueBySymbol fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t getEnumSymbolList(GENICAM_EnumNode* thiz, char (*pSymbolList)[GENICAM_TEXT_SIZE], uint32_t* pSymbolCnt) noexcept
try {
    const CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr || pSymbolCnt == nullptr)
        return refuse(__func__, "thiz or pSymbolCnt is null.");
    const Infra::TVector<Infra::CString> symbols = handle->getEnumSymbolList();
    // *pSymbolCnt is the room going in and the rows written coming out. With five symbols, room
    // for 3 gives 3 and room for 8 gives 5, both with kObjectSuccess, so a list that came back
    // full may have been cut. A null list counts as no room and gives 0, not the number of
    // symbols.
    const uint32_t room = pSymbolList == nullptr ? 0 : *pSymbolCnt;
    uint32_t rows = 0;
    for (; rows < room && rows < symbols.size(); ++rows)
        fillObjectRow(pSymbolList[rows], symbols[rows].c_str());
    *pSymbolCnt = rows;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setEnumValue(GENICAM_EnumNode* thiz, uint64_t value) noexcept
{
    return writeValue<CEnumNode>(thiz, value, "setValue", "thiz is null.");
}

// Written out and not built on readValue, because a null pValue has its own line here; readValue
// would log "thiz is null." for it.
int32_t getEnumValue(GENICAM_EnumNode* thiz, uint64_t* pValue) noexcept
try {
    const CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr)
        return refuse("getValue", "thiz is null.");
    if (pValue == nullptr)
        return refuse("getValue", "input param is invalid.");
    uint64_t value = 0;
    if (!handle->getValue(value))
        return refuse("getValue", "getValue fail.");
    *pValue = value;
    return kObjectSuccess;
} catch (...) {
    return failAfterException("getValue", kObjectFailure);
}

int32_t getValueBySymbol(GENICAM_EnumNode* thiz, const char* pSymbol, uint64_t* pValue) noexcept
try {
    const CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr)
        return refuse(__func__, "thiz is null.");
    if (pSymbol == nullptr || pValue == nullptr)
        return refuse(__func__, "input param is invalid.");
    uint64_t value = 0;
    if (!handle->getValueBySymbol(Infra::CString(pSymbol), value))
        return refuse(__func__, "getValueBySymbol fail.");
    *pValue = value;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The reverse lookup of getValueBySymbol, under the length rule of copyExact: *pMaxCnt goes in as
// the size of pSymbol and comes out as the number of characters.
int32_t getSymbolByValue(GENICAM_EnumNode* thiz, uint64_t value, char* pSymbol, uint32_t* pMaxCnt) noexcept
try {
    const CEnumNode* const handle = handleOf<CEnumNode>(thiz);
    if (handle == nullptr)
        return refuse(__func__, "thiz is null.");
    if (pSymbol == nullptr || pMaxCnt == nullptr)
        return refuse(__func__, "input param is invalid.");
    Infra::CString symbol;
    if (!handle->getSymbolByValue(value, symbol))
        return refuse(__func__, "getSymbolByValue fail.");
    return copyExact(symbol, pSymbol, pMaxCnt, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// ---- text, command, boolean

int32_t getStringValue(GENICAM_StringNode* thiz, char* pString, uint32_t* pMaxCnt) noexcept
try {
    CStringNode* const handle = handleOf<CStringNode>(thiz);
    // One line covers the handle and both pointers, so the log does not say which was missing,
    // unlike in getValueSymbol.
    if (handle == nullptr || pString == nullptr || pMaxCnt == nullptr)
        return refuse("getValue", "input param is invalid.");
    Infra::CString text;
    if (!handle->getValue(text))
        return refuse("getValue", "getValue fail.");
    return copyExact(text, pString, pMaxCnt, "getValue");
} catch (...) {
    return failAfterException("getValue", kObjectFailure);
}

int32_t setStringValue(GENICAM_StringNode* thiz, const char* pString) noexcept
try {
    CStringNode* const handle = handleOf<CStringNode>(thiz);
    if (handle == nullptr || pString == nullptr)
        return refuse("setValue", "input param is invalid.");
    return answer(handle->setValue(Infra::CString(pString)), "setValue", "setValue fail.");
} catch (...) {
    return failAfterException("setValue", kObjectFailure);
}

int32_t execute(GENICAM_CmdNode* thiz) noexcept
try {
    CCmdNode* const handle = handleOf<CCmdNode>(thiz);
    if (handle == nullptr)
        return refuse(__func__, "input param is invalid.");
    // The result is the node's own answer to the command. Nothing here waits for the effect of the
    // command.
    return answer(handle->execute(), __func__, "execute fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t getBoolValue(GENICAM_BoolNode* thiz, uint32_t* pVal) noexcept
try {
    const CBoolNode* const handle = handleOf<CBoolNode>(thiz);
    if (handle == nullptr || pVal == nullptr)
        return refuse("getValue", "input param is invalid.");
    // The node deals in bool and the C structure in uint32_t, so the value passes through a local
    // and comes out as exactly 1 or 0. readValue does not fit, as it needs one type for both
    // sides.
    bool value = false;
    if (!handle->getValue(value))
        return refuse("getValue", "getValue fail.");
    *pVal = value ? 1 : 0;
    return kObjectSuccess;
} catch (...) {
    return failAfterException("getValue", kObjectFailure);
}

int32_t setBoolValue(GENICAM_BoolNode* thiz, uint32_t val) noexcept
{
    // The comparison makes Value deduce as bool and maps any non-zero number to true. A caller's 2
    // is therefore written as true, which getBoolValue reports as 1.
    return writeValue<CBoolNode>(thiz, val != 0, "setValue", "input param is invalid.");
}

// ---- constructors

// A constructed structure over a new handle of the record's camera and name: filled, handed out and
// listed for its release.
template <class Handle, class Structure, class Record>
int32_t construct(const Record* record, Structure** output, void (*filler)(Handle*, Structure*),
                  const char* function) noexcept
try {
    ICameraPtr camera;
    // Arguments are evaluated before the call, so record has to be tested here before its pCamera
    // is read. The camera variable is used only after kObjectSuccess.
    if (lookUpConstructorCamera(function, output != nullptr, record, record == nullptr ? nullptr : record->pCamera,
                                camera) != kObjectSuccess)
        return kObjectFailure;
    // nothrow gives a failed allocation of the structure its own log line; other failures arrive
    // as exceptions in the catch block. The parentheses zero the structure, so a field the filler
    // does not set is null.
    std::unique_ptr<Structure> structure(new (std::nothrow) Structure());
    if (!structure)
        return refuse(function, "malloc memory fail!");
    // the record need not end its name within the field
    const std::string name(record->attrName, strnlen(record->attrName, sizeof(record->attrName)));
    // If the handle's constructor throws, the unique_ptr still owns the structure and frees it;
    // once the filler has run, priv owns the handle. The name is a terminated copy: a field filled
    // to its last character gives a string of the full field length.
    filler(new Handle(camera, name.c_str()), structure.get());
    Structure* const made = structure.release();
    *output = made;
    SNodeRegistry& registry = nodeRegistry();
    Guard lock(registry.mutex);
    // Without this entry release would take the structure for one filled by value, delete the node
    // and leave the structure allocated. The lock covers the insertion only, so building a node
    // does not hold up other threads.
    registry.structures.insert(made);
    return kObjectSuccess;
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CBoolNode;
using Vorna::GenICam::CCmdNode;
using Vorna::GenICam::CDoubleNode;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CStringNode;
namespace Node = Vorna::GenICam::Detail;

// A filler writes priv and the operations, nothing else; without a structure the handle has no owner
// and goes at once.
void intNode2CIntNode(CIntNode* pIntNode, GENICAM_IntNode* pNode)
{
    // The handle must come from new, since either this branch or release deletes it. An earlier
    // priv is overwritten without being deleted, so a structure in use has to be released before
    // it is filled again.
    if (pNode == nullptr) {
        delete pIntNode;
        return;
    }
    pNode->priv = pIntNode;
    pNode->addRef = Node::addRef<CIntNode, GENICAM_IntNode>;
    pNode->release = Node::release<CIntNode, GENICAM_IntNode>;
    pNode->getValue = Node::getValue<CIntNode, GENICAM_IntNode, int64_t>;
    pNode->setValue = Node::setValue<CIntNode, GENICAM_IntNode, int64_t>;
    pNode->getMinVal = Node::getMinVal<CIntNode, GENICAM_IntNode, int64_t>;
    pNode->getMaxVal = Node::getMaxVal<CIntNode, GENICAM_IntNode, int64_t>;
    pNode->isValid = Node::isValid<CIntNode, GENICAM_IntNode>;
    pNode->isAvailable = Node::isAvailable<CIntNode, GENICAM_IntNode>;
    pNode->isReadable = Node::isReadable<CIntNode, GENICAM_IntNode>;
    pNode->isWriteable = Node::isWriteable<CIntNode, GENICAM_IntNode>;
    pNode->getIncrement = Node::getIncrement;
}

void doubleNode2CDoubleNode(CDoubleNode* pDoubleNode, GENICAM_DoubleNode* pNode)
{
    if (pNode == nullptr) {
        delete pDoubleNode;
        return;
    }
    pNode->priv = pDoubleNode;
    pNode->addRef = Node::addRef<CDoubleNode, GENICAM_DoubleNode>;
    pNode->release = Node::release<CDoubleNode, GENICAM_DoubleNode>;
    pNode->getValue = Node::getValue<CDoubleNode, GENICAM_DoubleNode, double>;
    pNode->setValue = Node::setValue<CDoubleNode, GENICAM_DoubleNode, double>;
    pNode->getMinVal = Node::getMinVal<CDoubleNode, GENICAM_DoubleNode, double>;
    pNode->getMaxVal = Node::getMaxVal<CDoubleNode, GENICAM_DoubleNode, double>;
    pNode->isValid = Node::isValid<CDoubleNode, GENICAM_DoubleNode>;
    pNode->isAvailable = Node::isAvailable<CDoubleNode, GENICAM_DoubleNode>;
    pNode->isReadable = Node::isReadable<CDoubleNode, GENICAM_DoubleNode>;
    pNode->isWriteable = Node::isWriteable<CDoubleNode, GENICAM_DoubleNode>;
}

void enumNode2CEnumNode(CEnumNode* pEnumNode, GENICAM_EnumNode* pNode)
{
    if (pNode == nullptr) {
        delete pEnumNode;
        return;
    }
    pNode->priv = pEnumNode;
    pNode->addRef = Node::addRef<CEnumNode, GENICAM_EnumNode>;
    pNode->release = Node::release<CEnumNode, GENICAM_EnumNode>;
    pNode->getValueSymbol = Node::getValueSymbol;
    pNode->setValueBySymbol = Node::setValueBySymbol;
    pNode->getEnumSymbolList = Node::getEnumSymbolList;
    pNode->isValid = Node::isValid<CEnumNode, GENICAM_EnumNode>;
    pNode->isAvailable = Node::isAvailable<CEnumNode, GENICAM_EnumNode>;
    pNode->isReadable = Node::isReadable<CEnumNode, GENICAM_EnumNode>;
    pNode->isWriteable = Node::isWriteable<CEnumNode, GENICAM_EnumNode>;
    // The operations by number have function names of their own, because getValue and setValue are
    // already the templates of the integer and floating-point nodes.
    pNode->setValue = Node::setEnumValue;
    pNode->getValue = Node::getEnumValue;
    pNode->getValueBySymbol = Node::getValueBySymbol;
    pNode->getSymbolByValue = Node::getSymbolByValue;
}

void stringNode2CStringNode(CStringNode* pStringNode, GENICAM_StringNode* pNode)
{
    if (pNode == nullptr) {
        delete pStringNode;
        return;
    }
    pNode->priv = pStringNode;
    pNode->addRef = Node::addRef<CStringNode, GENICAM_StringNode>;
    pNode->release = Node::release<CStringNode, GENICAM_StringNode>;
    pNode->getValue = Node::getStringValue;
    pNode->setValue = Node::setStringValue;
    pNode->isValid = Node::isValid<CStringNode, GENICAM_StringNode>;
    pNode->isAvailable = Node::isAvailable<CStringNode, GENICAM_StringNode>;
    pNode->isReadable = Node::isReadable<CStringNode, GENICAM_StringNode>;
    pNode->isWriteable = Node::isWriteable<CStringNode, GENICAM_StringNode>;
}

void cmdNode2CCmdNode(CCmdNode* pCmdNode, GENICAM_CmdNode* pNode)
{
    if (pNode == nullptr) {
        delete pCmdNode;
        return;
    }
    pNode->priv = pCmdNode;
    pNode->addRef = Node::addRef<CCmdNode, GENICAM_CmdNode>;
    pNode->release = Node::release<CCmdNode, GENICAM_CmdNode>;
    // A command has no value, so execute stands where the other structures have their getters and
    // setters.
    pNode->execute = Node::execute;
    pNode->isValid = Node::isValid<CCmdNode, GENICAM_CmdNode>;
    pNode->isAvailable = Node::isAvailable<CCmdNode, GENICAM_CmdNode>;
    pNode->isReadable = Node::isReadable<CCmdNode, GENICAM_CmdNode>;
    pNode->isWriteable = Node::isWriteable<CCmdNode, GENICAM_CmdNode>;
}

void boolNode2CBoolNode(CBoolNode* pBoolNode, GENICAM_BoolNode* pNode)
{
    if (pNode == nullptr) {
        delete pBoolNode;
        return;
    }
    pNode->priv = pBoolNode;
    pNode->addRef = Node::addRef<CBoolNode, GENICAM_BoolNode>;
    pNode->release = Node::release<CBoolNode, GENICAM_BoolNode>;
    pNode->getValue = Node::getBoolValue;
    pNode->setValue = Node::setBoolValue;
    pNode->isValid = Node::isValid<CBoolNode, GENICAM_BoolNode>;
    pNode->isAvailable = Node::isAvailable<CBoolNode, GENICAM_BoolNode>;
    pNode->isReadable = Node::isReadable<CBoolNode, GENICAM_BoolNode>;
    pNode->isWriteable = Node::isWriteable<CBoolNode, GENICAM_BoolNode>;
}

// The six constructors differ only in the filler and the types that follow from the arguments. A
// structure made this way is listed in the registry; one that a control accessor fills through the
// same filler is not. Both are given back through the same release operation.
int32_t GENICAM_createIntNode(const GENICAM_IntNodeInfo* pIntNodeInfo, GENICAM_IntNode** ppIntNode)
{
    return Node::construct(pIntNodeInfo, ppIntNode, intNode2CIntNode, __func__);
}

int32_t GENICAM_createDoubleNode(const GENICAM_DoubleNodeInfo* pDoubleNodeInfo, GENICAM_DoubleNode** ppDoubleNode)
{
    return Node::construct(pDoubleNodeInfo, ppDoubleNode, doubleNode2CDoubleNode, __func__);
}

int32_t GENICAM_createEnumNode(const GENICAM_EnumNodeInfo* pEnumNodeInfo, GENICAM_EnumNode** ppEnumNode)
{
    return Node::construct(pEnumNodeInfo, ppEnumNode, enumNode2CEnumNode, __func__);
}

int32_t GENICAM_createStringNode(const GENICAM_StringNodeInfo* pStringNodeInfo, GENICAM_StringNode** ppStringNode)
{
    return Node::construct(pStringNodeInfo, ppStringNode, stringNode2CStringNode, __func__);
}

int32_t GENICAM_createCmdNode(const GENICAM_CmdNodeInfo* pCmdNodeInfo, GENICAM_CmdNode** ppCmdNode)
{
    return Node::construct(pCmdNodeInfo, ppCmdNode, cmdNode2CCmdNode, __func__);
}

int32_t GENICAM_createBoolNode(const GENICAM_BoolNodeInfo* pBoolNodeInfo, GENICAM_BoolNode** ppBoolNode)
{
    return Node::construct(pBoolNodeInfo, ppBoolNode, boolNode2CBoolNode, __func__);
}

CDoubleNode createDoubleNode(const Vorna::GenICam::ICameraPtr& camera, const char* name)
{
    CDoubleNode node(camera, name);
    if (node.isValid())
        return node;
    // The name is kept but the camera is dropped, so the handle returned does not hold on to the
    // camera. The caller gets a handle in either case and has to ask it whether it is valid.
    return CDoubleNode(Vorna::GenICam::ICameraPtr(), name);
}
