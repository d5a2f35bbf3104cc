// The parameter natives: typed access to a camera's features by name, one node handle per call, with the
// results Java cannot take as a return value written into the caller's box, StringBuffer or a new list.
#include <cstdint>
#include <memory>

#include <GenICam/Camera.h>
#include <GenICam/ParamerterNode.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/JNIAPI/JniBox.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniLookup.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "GenICam/Src/JNIAPI/JniRecords.h"

namespace Vorna {
namespace GenICam {
namespace {

using HandlePtr = Memory::TSharedPtr<CJniHandle>;
using TextPtr = std::unique_ptr<char[]>;

// attributeQuery refuses any number above this and leaves 5 to its default case, so a new node
// type needs the bound raised and a case of its own; with the bound alone it would be queried as a
// command.
constexpr jint kLastNodeType = 5;  // CameraImpl.EParameterNodeType: 0 int to 5 command

// What the opening of every native gives: the handle and its camera held for the call, the feature name.
struct SParamCall
{
    // Besides giving the camera, the handle object converts the Java texts and holds the cached
    // Java classes, so later steps dereference it without a test once openCall has returned true.
    HandlePtr handle;
    ICameraPtr camera;
    TextPtr name;
};

// Fills call in steps that build on each other: the handle object from the Java number, the camera
// from the handle, the name's text through the handle. The first step that fails logs and ends it;
// call may then be half filled and must not be used.
bool openCall(JNIEnv* env, jlong handle, jstring name, const char* native, SParamCall& call)
{
    call.handle = CJniCommon::getInstance().getHandle(handle);
    if (call.handle)
        call.camera = call.handle->getHandleCameraSptr();
    // A handle number without an object skips the step above and leaves the camera null, so this
    // one test covers both cases. Past it call.handle is known to be set.
    if (!call.camera) {
        JNILOG_ERROR(native, "[JNI] The camera point check is null.");
        return false;
    }
    // The char array becomes the property of call.name and is freed with it, on the early returns
    // of the natives too.
    call.name.reset(call.handle->jstringTocstring(env, name));
    if (!call.name) {
        JNILOG_ERROR(native, "[JNI] The pParamName is null.");
        return false;
    }
    return true;
}

// A second text argument (a symbol, a string value); empty, logged, for a null or empty string.
TextPtr secondText(JNIEnv* env, const SParamCall& call, jstring text, const char* native)
{
    // Dereferences call.handle untested, so openCall must have succeeded on the same call first.
    TextPtr converted(call.handle->jstringTocstring(env, text));
    if (!converted)
        JNILOG_ERROR(native, "[JNI] The pStr is null.");
    return converted;
}

// The methods of the caller's StringBuffer; false, logged, for a null one or another class.
struct SStringBuffer
{
    // A method ID is no reference and needs no release; it stays usable after the class reference
    // it was looked up with is gone.
    jmethodID setLength = nullptr;
    jmethodID append = nullptr;
};

// Run before the node is asked, so that an unusable buffer fails the native without a camera
// access for a result that could not be delivered.
bool stringBufferOf(JNIEnv* env, jobject buffer, const char* native, SStringBuffer& methods)
{
    // This has to come before the class test below: JNI's IsInstanceOf answers true for null,
    // whatever the class.
    if (buffer == nullptr) {
        JNILOG_ERROR(native, "[JNI] The value object is null.");
        return false;
    }
    CJniLookup lookup(env);
    const SJniClass buffers = lookup.localClass("java/lang/StringBuffer");
    methods.setLength = lookup.method(buffers, "setLength", "(I)V");
    methods.append = lookup.method(buffers, "append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;");
    bool usable = lookup.ok();
    // The two method IDs belong to StringBuffer. A StringBuilder has methods of the same names,
    // but calling it through these IDs is undefined in JNI, so another class is turned away here.
    if (usable && !env->IsInstanceOf(buffer, buffers.clazz)) {
        JNILOG_ERROR(native, "[JNI] The value object is not a %s.", "java/lang/StringBuffer");
        usable = false;
    }
    // Reached on success and on failure alike, so the class reference is dropped either way.
    if (buffers.clazz != nullptr)
        env->DeleteLocalRef(buffers.clazz);
    return usable;
}

// Replaces the buffer's text with text; false when a call raised, the buffer then unchanged or emptied.
bool setBufferText(JNIEnv* env, CJniHandle& handle, jobject buffer, const SStringBuffer& methods, const char* text)
{
    // The String is made before the buffer is touched; when that fails the caller's old text is
    // still complete.
    jstring value = handle.cstringTojstring(env, text);
    if (value == nullptr)
        return false;
    // Emptying first turns the append into a replacement: a buffer holding "Off" that receives
    // "Continuous" goes through "" to "Continuous", where the append alone would leave
    // "OffContinuous".
    env->CallVoidMethod(buffer, methods.setLength, jint(0));
    // A pending Java exception forbids most further JNI calls, so each call is checked before the
    // next; a raise here also skips the append.
    bool set = !jniRaised(env, "StringBuffer.setLength");
    if (set) {
        // StringBuffer.append returns the buffer itself, which JNI hands over as one more local
        // reference to release.
        jobject same = env->CallObjectMethod(buffer, methods.append, value);
        set = !jniRaised(env, "StringBuffer.append");
        if (same != nullptr)
            env->DeleteLocalRef(same);
    }
    env->DeleteLocalRef(value);
    return set;
}

// A getter into a box: get fills the node's value, written into the box only when get succeeded.
template <class Node, class T, class Value, class Get>
jboolean getIntoBox(JNIEnv* env, jlong handle, jstring name, jobject box, const char* native, Get get)
{
    // The steps run from cheap to costly: handle and name, then the box, then the node. A null or
    // unfit box therefore never leads to a query of the camera.
    SParamCall call;
    if (!openCall(env, handle, name, native, call))
        return JNI_FALSE;
    const jfieldID field = boxField<T>(env, box, native);
    if (field == nullptr)
        return JNI_FALSE;
    Node node(call.camera, call.name.get());
    // Value is the type the node fills and T the type the box takes; they differ for a boolean,
    // where bool true is cast to the jboolean 1.
    Value value{};
    if (!get(node, value))
        return JNI_FALSE;
    // Written only here, after get returned true, so a failed read leaves the caller's box with
    // its former content.
    TBox<T>::set(env, box, field, static_cast<T>(value));
    // The write itself may still raise, and the native then answers false although the node was
    // read.
    return jniRaised(env, "set value") ? JNI_FALSE : JNI_TRUE;
}

// A getter into a StringBuffer: get fills the text, which replaces the buffer's only when get succeeded.
template <class Get>
jboolean getIntoBuffer(JNIEnv* env, SParamCall& call, jobject buffer, const char* native, Get get)
{
    // The caller has opened call already and made the node that get captures, since the
    // enumeration getters pass different arguments to theirs. Only the buffer's check, the read
    // and the write back are shared here.
    SStringBuffer methods;
    if (!stringBufferOf(env, buffer, native, methods))
        return JNI_FALSE;
    // The text is collected in a native string first, so the Java buffer stays as it was when get
    // fails.
    Infra::CString text;
    if (!get(text))
        return JNI_FALSE;
    return setBufferText(env, *call.handle, buffer, methods, text.c_str()) ? JNI_TRUE : JNI_FALSE;
}

// A setter or command: operation on the node made for the name.
template <class Node, class Operation>
jboolean onNode(JNIEnv* env, jlong handle, jstring name, const char* native, Operation operation)
{
    SParamCall call;
    if (!openCall(env, handle, name, native, call))
        return JNI_FALSE;
    // The node is a local made for this one operation and destroyed on return; no node is kept
    // between calls, so each native names its feature anew.
    Node node(call.camera, call.name.get());
    // The node's own answer decides the result. A refused operation gives false like a failed
    // opening, but only the opening logs here.
    return operation(node) ? JNI_TRUE : JNI_FALSE;
}

// A setter taking a second text.
template <class Node, class Operation>
jboolean onNodeWithText(JNIEnv* env, jlong handle, jstring name, jstring text, const char* native, Operation operation)
{
    SParamCall call;
    if (!openCall(env, handle, name, native, call))
        return JNI_FALSE;
    // The name is checked before the text, and both before a node is made, so a bad argument ends
    // the call without touching the camera.
    const TextPtr converted = secondText(env, call, text, native);
    if (!converted)
        return JNI_FALSE;
    Node node(call.camera, call.name.get());
    // The temporary CString lives until the operation has returned, which is enough for the
    // by-reference parameter of the lambdas; they must not keep that reference.
    return operation(node, Infra::CString(converted.get())) ? JNI_TRUE : JNI_FALSE;
}

using Query = bool (CNodeBase::*)() const;

// The queries are the common base's: every node type answers alike, the type only has to be one of them.
jboolean attributeQuery(JNIEnv* env, jlong handle, jobject nodeType, jstring name, const char* native, Query query)
{
    // Three things must hold before a node is made: the camera and name are there, the type object
    // is not null, and its number lies in 0 to 5. Since a failure gives false as well, Java cannot
    // tell a refused argument from a negative answer.
    SParamCall call;
    if (!openCall(env, handle, name, native, call))
        return JNI_FALSE;
    jint type = 0;
    if (nodeType == nullptr) {
        JNILOG_ERROR(native, "[JNI] The paramType is null.");
        return JNI_FALSE;
    }
    if (!jniEnumValue(env, nodeType, type))
        return JNI_FALSE;
    // unsigned, so that negative values are outside too
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(kLastNodeType)) {
        // Reached for 6 and above and for negatives: -1 turns into 4294967295, which is greater
        // than 5, while 5 itself passes.
        JNILOG_ERROR(native, "[JNI] The paramType [%d] is not expected.", type);
        return JNI_FALSE;
    }
    // Borrowed from call.name, which outlives the temporary nodes made in the switch.
    const char* const feature = call.name.get();
    // query points to a const member of CNodeBase and is applied to a temporary of the concrete
    // class. The class thus decides how the node is built, while the question asked stays the same
    // in all six cases.
    switch (type) {
    case 0:
        return (CIntNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    case 1:
        return (CDoubleNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    case 2:
        return (CEnumNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    case 3:
        return (CBoolNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    case 4:
        return (CStringNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    // Only 5 can arrive here, as the range check above has stopped everything else.
    default:
        return (CCmdNode(call.camera, feature).*query)() ? JNI_TRUE : JNI_FALSE;
    }
}

// Returns null for a failure, and an empty list when the node reports no symbols.
jobject enumSymbolList(JNIEnv* env, jlong handle, jstring name)
{
    SParamCall call;
    if (!openCall(env, handle, name, "JNI_enumParamGetEnumSymbolList", call))
        return nullptr;
    // The node is a temporary that ends with this statement; the loop below works on the local
    // vector and needs neither node nor name any more.
    const Infra::TVector<Infra::CString> symbols = CEnumNode(call.camera, call.name.get()).getEnumSymbolList();
    call.name.reset();
    // The class cache belongs to the handle object, which call keeps alive until the list is
    // finished.
    const CJniClassManager& classes = call.handle->classManager();
    const CJniClassManager::SJniArrayList lists = classes.getJniArrayList();
    jobject list = env->NewObject(lists.clazz, lists.init);
    if (jniRaised(env, "ArrayList()") || list == nullptr)
        return nullptr;
    for (const Infra::CString& symbol : symbols) {
        // One failed entry gives up the whole list, so Java receives either the complete set of
        // symbols or null, never a shortened list.
        if (!jniAddString(env, classes, list, symbol.c_str())) {
            env->DeleteLocalRef(list);
            return nullptr;
        }
    }
    return list;
}

// Java's int sign-extended: -1 is the value with every bit set.
uint64_t enumValueOf(jint value)
{
    // Used wherever Java hands in an enumeration value: 7 stays 7, and -2 becomes
    // 18446744073709551614. Together with lowBits, values from 0 to 2147483647 survive the way to
    // Java and back unchanged.
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// An enumeration value's low 32 bits, as Java's Integer takes it.
jint lowBits(uint64_t value)
{
    // The upper half is dropped without a report: 4294967295 reaches Java as -1 and 4294967297 as
    // 1.
    return static_cast<jint>(static_cast<uint32_t>(value));
}

}  // namespace
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CBoolNode;
using Vorna::GenICam::CCmdNode;
using Vorna::GenICam::CDoubleNode;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CNodeBase;
using Vorna::GenICam::CStringNode;
using Vorna::GenICam::jniGuarded;
using Vorna::GenICam::SParamCall;
using Vorna::Infra::CString;

// The five attribute queries differ only in the member pointer they pass on; checks, range and
// dispatch are in attributeQuery.
jboolean JNI_paramIsAvailable(JNIEnv* env, jclass, jlong handle, jobject nodeType, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The native's name is spelled out because __func__ inside the lambda would name the
        // lambda's call operator; the __func__ outside it does name the native.
        return Vorna::GenICam::attributeQuery(env, handle, nodeType, name, "JNI_paramIsAvailable",
                                              &CNodeBase::isAvailable);
    });
}

jboolean JNI_paramIsReadable(JNIEnv* env, jclass, jlong handle, jobject nodeType, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attributeQuery(env, handle, nodeType, name, "JNI_paramIsReadable",
                                              &CNodeBase::isReadable);
    });
}

jboolean JNI_paramIsWriteable(JNIEnv* env, jclass, jlong handle, jobject nodeType, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attributeQuery(env, handle, nodeType, name, "JNI_paramIsWriteable",
                                              &CNodeBase::isWriteable);
    });
}

jboolean JNI_paramIsStreamable(JNIEnv* env, jclass, jlong handle, jobject nodeType, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attributeQuery(env, handle, nodeType, name, "JNI_paramIsStreamable",
                                              &CNodeBase::isStreamable);
    });
}

// Goes through the same checks as the others, so an unexpected node type also reads as not valid.
jboolean JNI_paramIsValid(JNIEnv* env, jclass, jlong handle, jobject nodeType, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::attributeQuery(env, handle, nodeType, name, "JNI_paramIsValid", &CNodeBase::isValid);
    });
}

// The four integer getters share getIntoBox and differ in the node method called. Both sides are
// 64 bits wide, so no value is cut on the way to Java's Long.
jboolean JNI_intParamGetMinValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The template arguments are the node class, the box's element type and the type the node
        // fills.
        return Vorna::GenICam::getIntoBox<CIntNode, jlong, int64_t>(
            env, handle, name, value, "JNI_intParamGetMinValue",
            [](const CIntNode& node, int64_t& out) { return node.getMinVal(out); });
    });
}

jboolean JNI_intParamGetMaxValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CIntNode, jlong, int64_t>(
            env, handle, name, value, "JNI_intParamGetMaxValue",
            [](const CIntNode& node, int64_t& out) { return node.getMaxVal(out); });
    });
}

jboolean JNI_intParamGetIncrement(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CIntNode, jlong, int64_t>(
            env, handle, name, value, "JNI_intParamGetIncrement",
            [](const CIntNode& node, int64_t& out) { return node.getIncrement(out); });
    });
}

jboolean JNI_intParamGetValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CIntNode, jlong, int64_t>(
            env, handle, name, value, "JNI_intParamGetValue",
            [](const CIntNode& node, int64_t& out) { return node.getValue(out); });
    });
}

// No range or increment is checked here; the value goes to the node as it is, and the node's
// answer is returned.
jboolean JNI_intParamSetValue(JNIEnv* env, jclass, jlong handle, jstring name, jlong value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The lambda captures value by reference, which is fine because onNode calls it before
        // returning.
        return Vorna::GenICam::onNode<CIntNode>(env, handle, name, "JNI_intParamSetValue",
                                                [&](CIntNode& node) { return node.setValue(value); });
    });
}

// The double getters take the path of the integer ones with a Double box; the value is passed on
// without rounding.
jboolean JNI_doubleParamGetMinValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CDoubleNode, jdouble, double>(
            env, handle, name, value, "JNI_doubleParamGetMinValue",
            [](const CDoubleNode& node, double& out) { return node.getMinVal(out); });
    });
}

jboolean JNI_doubleParamGetMaxValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CDoubleNode, jdouble, double>(
            env, handle, name, value, "JNI_doubleParamGetMaxValue",
            [](const CDoubleNode& node, double& out) { return node.getMaxVal(out); });
    });
}

jboolean JNI_doubleParamGetValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CDoubleNode, jdouble, double>(
            env, handle, name, value, "JNI_doubleParamGetValue",
            [](const CDoubleNode& node, double& out) { return node.getValue(out); });
    });
}

// NaN and infinities are not filtered here either; accepting or refusing a number is left to the
// node.
jboolean JNI_doubleParamSetValue(JNIEnv* env, jclass, jlong handle, jstring name, jdouble value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::onNode<CDoubleNode>(env, handle, name, "JNI_doubleParamSetValue",
                                                   [&](CDoubleNode& node) { return node.setValue(value); });
    });
}

// Value is jint here, not the node's uint64_t, because the lambda narrows the entry itself before
// getIntoBox sees it.
jboolean JNI_enumParamGetValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CEnumNode, jint, jint>(env, handle, name, value, "JNI_enumParamGetValue",
                                                                 [](const CEnumNode& node, jint& out) {
                                                                     uint64_t entry = 0;
                                                                     // Returning false keeps the zero in entry from
                                                                     // reaching the box as if it were a real value.
                                                                     if (!node.getValue(entry))
                                                                         return false;
                                                                     out = Vorna::GenICam::lowBits(entry);
                                                                     return true;
                                                                 });
    });
}

jboolean JNI_enumParamGetValueSymbol(JNIEnv* env, jclass, jlong handle, jstring name, jobject text)
{
    // The return type is stated because the returns mix the JNI_FALSE macro with a jboolean, from
    // which a lambda cannot deduce one common type.
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&]() -> jboolean {
        const char* const native = "JNI_enumParamGetValueSymbol";
        SParamCall call;
        if (!Vorna::GenICam::openCall(env, handle, name, native, call))
            return JNI_FALSE;
        // Has to live in this scope, as the lambda below refers to it while getIntoBuffer runs.
        const CEnumNode node(call.camera, call.name.get());
        return Vorna::GenICam::getIntoBuffer(env, call, text, native,
                                             [&](CString& symbol) { return node.getValueSymbol(symbol); });
    });
}

// Written out in full because it needs both a second text and a box: getIntoBox opens its call
// internally and has no place for converting the symbol with that same handle.
jboolean JNI_enumParamGetValueBySymbol(JNIEnv* env, jclass, jlong handle, jstring name, jstring symbol, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&]() -> jboolean {
        const char* const native = "JNI_enumParamGetValueBySymbol";
        SParamCall call;
        if (!Vorna::GenICam::openCall(env, handle, name, native, call))
            return JNI_FALSE;
        const Vorna::GenICam::TextPtr converted = Vorna::GenICam::secondText(env, call, symbol, native);
        if (!converted)
            return JNI_FALSE;
        // All arguments are checked by now: name, symbol and box. Only then is the node asked, so
        // a wrong box costs no camera access.
        const jfieldID field = Vorna::GenICam::boxField<jint>(env, value, native);
        if (field == nullptr)
            return JNI_FALSE;
        uint64_t entry = 0;
        // The temporary node and symbol text last for the whole condition, and entry is read only
        // after a true answer.
        if (!CEnumNode(call.camera, call.name.get()).getValueBySymbol(CString(converted.get()), entry))
            return JNI_FALSE;
        env->SetIntField(value, field, Vorna::GenICam::lowBits(entry));
        return Vorna::GenICam::jniRaised(env, "set value") ? JNI_FALSE : JNI_TRUE;
    });
}

// The reverse of the lookup by symbol: an int goes in and the text comes back through the
// StringBuffer.
jboolean JNI_enumParamGetSymbolByValue(JNIEnv* env, jclass, jlong handle, jstring name, jint value, jobject text)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&]() -> jboolean {
        const char* const native = "JNI_enumParamGetSymbolByValue";
        SParamCall call;
        if (!Vorna::GenICam::openCall(env, handle, name, native, call))
            return JNI_FALSE;
        const CEnumNode node(call.camera, call.name.get());
        return Vorna::GenICam::getIntoBuffer(env, call, text, native, [&](CString& symbol) {
            // Sign extension applies here too, so -1 asks for the entry 18446744073709551615 and
            // not for 4294967295.
            return node.getSymbolByValue(Vorna::GenICam::enumValueOf(value), symbol);
        });
    });
}

// The only native here that returns an object, so its failure value is null instead of JNI_FALSE.
jobject JNI_enumParamGetEnumSymbolList(JNIEnv* env, jclass, jlong handle, jstring name)
{
    return jniGuarded<jobject>(nullptr, __func__, [&] { return Vorna::GenICam::enumSymbolList(env, handle, name); });
}

// Takes the same widening as the lookup of a symbol by value, so one Java int means the same entry
// in both.
jboolean JNI_enumParamSetValue(JNIEnv* env, jclass, jlong handle, jstring name, jint value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::onNode<CEnumNode>(env, handle, name, "JNI_enumParamSetValue", [&](CEnumNode& node) {
            return node.setValue(Vorna::GenICam::enumValueOf(value));
        });
    });
}

// Sets the entry by its text, so no number conversion is involved; a symbol that fails to convert
// never reaches the node.
jboolean JNI_enumParamSetValueSymbol(JNIEnv* env, jclass, jlong handle, jstring name, jstring symbol)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::onNodeWithText<CEnumNode>(
            env, handle, name, symbol, "JNI_enumParamSetValueSymbol",
            [](CEnumNode& node, const CString& text) { return node.setValueBySymbol(text); });
    });
}

// Both values of bool map exactly: false to JNI_FALSE and true to JNI_TRUE.
jboolean JNI_booleanParamGetValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::getIntoBox<CBoolNode, jboolean, bool>(
            env, handle, name, value, "JNI_booleanParamGetValue",
            [](const CBoolNode& node, bool& out) { return node.getValue(out); });
    });
}

jboolean JNI_booleanParamSetValue(JNIEnv* env, jclass, jlong handle, jstring name, jboolean value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        // The comparison makes a proper bool out of the byte: 1 is true, and any other number,
        // even 2, counts as false.
        return Vorna::GenICam::onNode<CBoolNode>(env, handle, name, "JNI_booleanParamSetValue",
                                                 [&](CBoolNode& node) { return node.setValue(value == JNI_TRUE); });
    });
}

// The node's text replaces the buffer's content, so Java can reuse one StringBuffer for several
// reads.
jboolean JNI_stringParamGetValue(JNIEnv* env, jclass, jlong handle, jstring name, jobject text)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&]() -> jboolean {
        const char* const native = "JNI_stringParamGetValue";
        SParamCall call;
        if (!Vorna::GenICam::openCall(env, handle, name, native, call))
            return JNI_FALSE;
        CStringNode node(call.camera, call.name.get());
        return Vorna::GenICam::getIntoBuffer(env, call, text, native, [&](CString& out) { return node.getValue(out); });
    });
}

// The name and the value are both converted before the node exists; the node then receives a
// CString built from the converted text.
jboolean JNI_stringParamSetValue(JNIEnv* env, jclass, jlong handle, jstring name, jstring value)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::onNodeWithText<CStringNode>(
            env, handle, name, value, "JNI_stringParamSetValue",
            [](CStringNode& node, const CString& text) { return node.setValue(text); });
    });
}

// A command has no value to pass, so the lambda captures nothing; true means that execute itself
// returned true.
jboolean JNI_cmdParamCmdExecute(JNIEnv* env, jclass, jlong handle, jstring name)
{
    return jniGuarded<jboolean>(JNI_FALSE, __func__, [&] {
        return Vorna::GenICam::onNode<CCmdNode>(env, handle, name, "JNI_cmdParamCmdExecute",
                                                [](CCmdNode& node) { return node.execute(); });
    });
}
