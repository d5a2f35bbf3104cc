// The small camera descriptions the adapter targets attach their inputs to.
#include "fuzz/Descriptions.h"

namespace Dadad::Fuzz {
namespace {

// Wraps the feature elements the two description builders assemble in a complete document. The
// body is inserted as it stands, without escaping, so it must already be well-formed XML.
std::string registerDescription(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Fuzz\" VendorName=\"Dadad\" StandardNameSpace=\"None\"\n"
           "    SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
           "    MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
           "    xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n" +
           body + "\n</RegisterDescription>\n";
}

// A read-only register feature named name of the element kind, on port, at address and length.
std::string feature(const char* kind, const std::string& name, const char* port, int address, int length,
                    const std::string& extra = "")
{
    // The elements keep one fixed sequence, and extra lands after pPort, so whatever a kind needs
    // beyond the common part (byte order, sign, bit range) follows it.
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>" + std::to_string(length) + "</Length><AccessMode>RO</AccessMode><pPort>" + port +
           "</pPort>" + extra + "</" + kind + ">\n";
}

GenApi::INodeMap* createFrom(GenApi::CNodeMapFactory& factory)
{
    return factory.CreateNodeMap("Device", false);
}

GenApi::CNodeMapFactory loadedFactory(const std::string& xml)
{
    return GenApi::CNodeMapFactory(GenApi::ContentType_Xml, xml.data(), xml.size());
}

}  // namespace

GenApi::INodeMap* chunkNodeMap(bool littleEndian)
{
    // The first call loads both byte orders, whichever is asked for. Later calls only create a map
    // from the factory already held, so inputs that switch order do not load again.
    static GenApi::CNodeMapFactory s_little = loadedFactory(chunkDescription(true));
    static GenApi::CNodeMapFactory s_big = loadedFactory(chunkDescription(false));
    return createFrom(littleEndian ? s_little : s_big);
}

GenApi::INodeMap* eventNodeMap()
{
    static GenApi::CNodeMapFactory s_factory = loadedFactory(eventDescription());
    return createFrom(s_factory);
}

std::string chunkDescription(bool littleEndian)
{
    const std::string order =
        std::string("<Endianess>") + (littleEndian ? "LittleEndian" : "BigEndian") + "</Endianess>";
    // The ids are hexadecimal in different spellings: with a 0x prefix, bare lower case and bare
    // upper case, so that reading them is exercised too.
    std::string body = "<Port Name=\"TimestampPort\"><ChunkID>0x00010001</ChunkID></Port>\n"
                       "<Port Name=\"CounterPort\"><ChunkID>2a</ChunkID></Port>\n"
                       "<Port Name=\"ImagePort\"><ChunkID>617D18DB</ChunkID></Port>\n";
    body += feature("IntReg", "ChunkTimestamp", "TimestampPort", 0, 8, order);
    // Signed, so four bytes of FF read as -1, and the formula below also gets negative operands.
    body += feature("IntReg", "ChunkCounter", "CounterPort", 0, 4, order + "<Sign>Signed</Sign>");
    // Covers bytes 2 to 5, so with a four-byte counter chunk its last two bytes lie past the end.
    body += feature("IntReg", "ChunkPastTheEnd", "CounterPort", 2, 4, order);
    body += feature("MaskedIntReg", "ChunkBits", "CounterPort", 0, 4, "<LSB>3</LSB><MSB>9</MSB>" + order);
    // The image port's features overlap on purpose: bytes 4 to 7 are this float and also part of
    // ChunkName and ChunkImage.
    body += feature("FloatReg", "ChunkGain", "ImagePort", 4, 4, order);
    body += feature("FloatReg", "ChunkExposure", "ImagePort", 8, 8, order);
    body += feature("StringReg", "ChunkName", "ImagePort", 0, 16);
    body += feature("Register", "ChunkImage", "ImagePort", 0, 64);
    // With C = 5 the integer formula gives 10 + 5 / 4 = 11; with C = 1 the divisor is zero, so
    // chunk data alone can reach that case.
    body += "<Integer Name=\"Counter\"><pValue>ChunkCounter</pValue></Integer>\n"
            "<IntSwissKnife Name=\"CounterTwice\"><pVariable Name=\"C\">ChunkCounter</pVariable>"
            "<Formula>C * 2 + C / (C - 1)</Formula></IntSwissKnife>\n";
    return registerDescription(body);
}

std::string eventDescription()
{
    // Fixed, unlike the chunk description's: GigE Vision messages carry their fields in network
    // byte order.
    const std::string order = "<Endianess>BigEndian</Endianess>";
    std::string body = "<Port Name=\"ExposureEndPort\"><EventID>9001</EventID></Port>\n"
                       "<Port Name=\"OverrunPort\"><EventID>0x9002</EventID></Port>\n"
                       "<Port Name=\"DataPort\"><EventID>9003</EventID></Port>\n";
    body += feature("IntReg", "ExposureEndFrameID", "ExposureEndPort", 6, 2, order);
    body += feature("IntReg", "ExposureEndTimestamp", "ExposureEndPort", 8, 8, order);
    body += feature("IntReg", "ExposureEndValue", "ExposureEndPort", 16, 4, order);
    body += feature("IntReg", "OverrunFrameID", "OverrunPort", 6, 2, order);
    body += feature("StringReg", "DataText", "DataPort", 24, 32);
    body += feature("Register", "DataBytes", "DataPort", 0, 600);
    // Bytes 28 to 35 lie inside DataText (24 to 55) and DataBytes (0 to 599), so one message is
    // read as number, text and raw bytes.
    body += feature("FloatReg", "DataValue", "DataPort", 28, 8, order);
    return registerDescription(body);
}

}  // namespace Dadad::Fuzz
