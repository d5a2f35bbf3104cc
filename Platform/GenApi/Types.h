// Enumerations and list types of the GenApi layer's interface; the numeric values are GenICam's.
#pragma once

#include <cstdint>
#include <vector>

namespace GenApi_3_0 {

enum EAccessMode
{
    NI = 0,  // not implemented
    NA = 1,  // not available
    WO = 2,  // write only
    RO = 3,  // read only
    RW = 4,  // read and write
    _UndefinedAccesMode = 5,
    _CycleDetectAccesMode = 6
};

enum EVisibility
{
    Beginner = 0,
    Expert = 1,
    Guru = 2,
    Invisible = 3,
    _UndefinedVisibility = 99
};

enum ECachingMode
{
    NoCache = 0,       // every read goes to the port
    WriteThrough = 1,  // a write stores the written value in the cache
    WriteAround = 2,   // a write empties the cache; the next read goes to the port
    _UndefinedCachingMode = 3
};

enum ERepresentation
{
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7
};

enum EEndianess
{
    BigEndian = 0,
    LittleEndian = 1,
    _UndefinedEndian = 2
};

enum ESign
{
    Signed = 0,
    Unsigned = 1,
    _UndefinedSign = 2
};

enum ENameSpace
{
    Custom = 0,
    Standard = 1,
    _UndefinedNameSpace = 2
};

enum EYesNo
{
    Yes = 1,
    No = 0,
    _UndefinedYesNo = 2
};

enum ESlope
{
    Increasing = 0,
    Decreasing = 1,
    Varying = 2,
    Automatic = 3,
    _UndefinedESlope = 4
};

enum EDisplayNotation
{
    fnAutomatic = 0,
    fnFixed = 1,
    fnScientific = 2,
    _UndefinedEDisplayNotation = 3
};

enum EIncMode
{
    noIncrement = 0,
    fixedIncrement = 1,
    listIncrement = 2
};

// The interface a node is mainly used through.
enum EInterfaceType
{
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11
};

// Which links GetChildren and GetParents follow.
enum ELinkType
{
    ctAllDependingNodes = 0,  // every node this one's value or state depends on
    ctAllTerminalNodes = 1,   // the registers and ports at the end of those links
    ctInvalidators = 2,       // the nodes named by pInvalidator
    ctReadingChildren = 3,    // the nodes read to get the value
    ctWritingChildren = 4     // the nodes written to set the value
};

enum ECallbackType
{
    cbPostInsideLock = 1,  // called while the node map is still locked
    cbPostOutsideLock = 2  // called after the lock is released
};

// What the node map factory is given.
enum EContentType
{
    ContentType_Xml = 0,       // plain XML text
    ContentType_ZippedXml = 1  // a zip archive holding the XML file
};

// Kept for the interface; this layer has no preprocessed-file cache, so every value loads from the data.
enum ECacheUsage_t
{
    CacheUsage_Automatic = 0,
    CacheUsage_ForceWrite = 1,
    CacheUsage_ForceRead = 2,
    CacheUsage_Ignore = 3
};

class INode;
class IValue;

using node_vector = std::vector<INode*>;
using NodeList_t = node_vector;
using value_vector = std::vector<IValue*>;
using FeatureList_t = value_vector;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;

// Identifies one callback registration; 0 is never a valid handle.
using CallbackHandleType = intptr_t;

}  // namespace GenApi_3_0

namespace GenApi = GenApi_3_0;
