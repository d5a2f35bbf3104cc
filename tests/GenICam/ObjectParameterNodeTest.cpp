// The object C interface's node structures over a fake USB3 Vision camera serving the fixture
// description: who frees what at a release, the exact-length texts, the symbol list and the refusals.
// AddressSanitizer runs this program: a second delete or a free of the caller's structure shows there.
#include <GenICam/ObjectApi.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>

#include "Support/LogCapture.h"
#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CObjectUsbBed;

// Works for any info structure with a pCamera and an attrName array, which is why the type is a
// template parameter. The caller names it, as in nodeInfo<GENICAM_IntNodeInfo>(camera, "Width").
template <class Info>
Info nodeInfo(GENICAM_Camera* camera, const char* name)
{
    Info info = {};
    info.pCamera = camera;
    // One byte less than the array is copied, so its last byte keeps the zero set above. A name as
    // long as the array is cut short but stays terminated.
    std::strncpy(info.attrName, name, sizeof(info.attrName) - 1);
    return info;
}

// Connects one fake camera, N1, with control permission before a test body runs. Tests make their
// nodes through make() and owe each node a release. The camera structure comes from the system and
// is disconnected here, not released.
class CObjectParameterNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bed.ok());
        m_bed.add("N1");
        uint32_t count = 0;
        // The discovery comes before getCamera because the camera is looked up by the key under
        // which the system enumerated it.
        ASSERT_NE(m_bed.discover(count), nullptr);
        GENICAM_System* const system = m_bed.system();
        m_camera = system->getCamera(system, CObjectUsbBed::key("N1").c_str());
        ASSERT_NE(m_camera, nullptr);
        ASSERT_EQ(m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so the camera may
        // still be null here.
        if (m_camera != nullptr)
            m_camera->disConnect(m_camera);
    }

    // Both template types follow from the constructor passed in: GENICAM_createIntNode gives
    // GENICAM_IntNodeInfo and GENICAM_IntNode. A refused construction comes back as null, which
    // the tests must assert on before they call through the structure.
    template <class Info, class Node>
    Node* make(int32_t (*create)(const Info*, Node**), const char* name)
    {
        // The info structure is a local that ends with this call, so a constructor may not keep
        // its address.
        const Info info = nodeInfo<Info>(m_camera, name);
        Node* node = nullptr;
        return create(&info, &node) == 0 ? node : nullptr;
    }

    CObjectUsbBed m_bed;
    GENICAM_Camera* m_camera = nullptr;
};

// A constructed node takes addRef calls and answers 0, yet it keeps no count. With a count,
// construction and two addRef calls would make 3 references and one release would leave 2. Here
// the single release frees both the structure and its node.
TEST_F(CObjectParameterNodeTest, AConstructedNodeGoesAtItsOneReleaseWhateverAddRefSaid)
{
    GENICAM_IntNode* const width = make(GENICAM_createIntNode, "Width");
    ASSERT_NE(width, nullptr);
    int64_t value = 0;
    EXPECT_EQ(width->getValue(width, &value), 0);
    EXPECT_EQ(value, 640);
    EXPECT_EQ(width->addRef(width), 0);
    EXPECT_EQ(width->addRef(width), 0);
    // The function pointer is copied out first because the release frees the structure that holds
    // it. The copy is needed again further down, for the call with null.
    const auto release = width->release;
    // were it counted, this release would leave structure and node for the leak check at exit
    EXPECT_EQ(release(width), 0);

    CLogCapture log;
    GENICAM_IntNode* untouched = nullptr;
    GENICAM_IntNodeInfo info = nodeInfo<GENICAM_IntNodeInfo>(m_camera, "Width");
    EXPECT_EQ(GENICAM_createIntNode(&info, nullptr), -1);
    EXPECT_EQ(GENICAM_createIntNode(nullptr, &untouched), -1);
    // This makes the third refusal. A null output, a null info and a null camera share one log
    // line, hence the count of 3 below.
    info.pCamera = nullptr;
    EXPECT_EQ(GENICAM_createIntNode(&info, &untouched), -1);
    EXPECT_EQ(log.count(300, "input param is invalid."), 3u) << log.dump();
    EXPECT_EQ(untouched, nullptr);
    // The saved pointer allows a call without any structure. Null is refused with a line of its
    // own, not the one the constructor logs.
    EXPECT_EQ(release(nullptr), -1);
    EXPECT_EQ(log.count(300, "release fail. thiz is null."), 1u) << log.dump();
}

// Ownership differs when the structure belongs to the caller: release deletes the node and sets
// priv to null, but leaves the structure's memory alone. The null priv is what turns a second
// release into a refusal.
TEST_F(CObjectParameterNodeTest, AStructureTheCallerHoldsLosesOnlyItsNodeAndASecondReleaseIsRefused)
{
    // filled as a control accessor fills its result: the caller's memory, a heap handle
    GENICAM_IntNode held;
    // Clearing the structure makes the later check of priv meaningful: a value other than null can
    // then come from the filler alone.
    std::memset(&held, 0, sizeof(held));
    // The C++ node wants the C++ camera pointer, so the camera is looked up again by the key that
    // its C structure reports.
    const Vorna::GenICam::ICameraPtr camera =
        Vorna::GenICam::CSystem::getInstance().getCameraPtr(m_camera->getKey(m_camera));
    // The node made with new belongs to the structure from here on. The test does not delete it,
    // as the release of held does.
    intNode2CIntNode(new Vorna::GenICam::CIntNode(camera, "Height"), &held);
    ASSERT_NE(held.priv, nullptr);
    int64_t value = 0;
    EXPECT_EQ(held.getValue(&held, &value), 0);
    EXPECT_EQ(value, 480);
    EXPECT_EQ(held.release(&held), 0);
    EXPECT_EQ(held.priv, nullptr) << "emptied";

    CLogCapture log;
    EXPECT_EQ(held.release(&held), -1) << "the node is not deleted twice";
    EXPECT_EQ(log.count(300, "input param is invalid."), 1u) << log.dump();
    // 7 differs from the 480 read before, so a refused read that still wrote to its output would
    // show. The function pointers in the structure remain callable after the release; what is gone
    // is the node behind priv.
    value = 7;
    EXPECT_EQ(held.getValue(&held, &value), -1) << "an emptied structure reaches no node";
    EXPECT_EQ(held.isValid(&held), -1);
    EXPECT_EQ(value, 7);

    // a filler without structure lets the handle go
    intNode2CIntNode(new Vorna::GenICam::CIntNode(camera, "Height"), nullptr);
}

// Constructors do not check the feature name. A wrong name shows at the first isValid, read or
// write, and the node still has to be released. One row stands for each node type.
TEST_F(CObjectParameterNodeTest, ANodeOfAnUnknownNameIsMadeAndRefusesEveryReadAndWrite)
{
    const struct
    {
        const char* type;
        // The checks are lambdas without a result so that six unrelated structure types fit one
        // table. A failed ASSERT inside returns from its lambda alone, so the rows after it still
        // run.
        std::function<void()> check;
    } rows[] = {
        {"integer",
         [&] {
             GENICAM_IntNode* n = make(GENICAM_createIntNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             int64_t v = 0;
             // Yes-or-no questions in this interface answer 0 for yes and -1 for no, so -1 here
             // means that the node is not valid.
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->getValue(n, &v), -1);
             EXPECT_EQ(n->setValue(n, 1), -1);
             EXPECT_EQ(n->getMinVal(n, &v), -1);
             EXPECT_EQ(n->getMaxVal(n, &v), -1);
             EXPECT_EQ(n->getIncrement(n, &v), -1);
             EXPECT_EQ(n->isReadable(n), -1);
             EXPECT_EQ(n->release(n), 0);
         }},
        {"floating point",
         [&] {
             GENICAM_DoubleNode* n = make(GENICAM_createDoubleNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             double v = 0;
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->getValue(n, &v), -1);
             EXPECT_EQ(n->setValue(n, 1.5), -1);
             EXPECT_EQ(n->getMaxVal(n, &v), -1);
             EXPECT_EQ(n->isWriteable(n), -1);
             EXPECT_EQ(n->release(n), 0);
         }},
        {"enumeration",
         [&] {
             GENICAM_EnumNode* n = make(GENICAM_createEnumNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             uint64_t v = 0;
             char text[16] = {};
             // On input the length is the room in the buffer. With 16 bytes offered, the refusals
             // below cannot come from a lack of room.
             uint32_t length = sizeof(text);
             char rows[2][GENICAM_TEXT_SIZE] = {};
             uint32_t count = 2;
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->getValue(n, &v), -1);
             EXPECT_EQ(n->setValue(n, 1), -1);
             EXPECT_EQ(n->getValueSymbol(n, text, &length), -1);
             EXPECT_EQ(n->setValueBySymbol(n, "Mono8"), -1);
             EXPECT_EQ(n->getValueBySymbol(n, "Mono8", &v), -1);
             EXPECT_EQ(n->getSymbolByValue(n, 1, text, &length), -1);
             // Listing is the exception among these calls: it succeeds for an unknown feature and
             // rewrites the count from 2 to 0. A caller has to look at the count as well as the
             // result.
             EXPECT_EQ(n->getEnumSymbolList(n, rows, &count), 0) << "an empty list";
             EXPECT_EQ(count, 0u);
             EXPECT_EQ(n->release(n), 0);
         }},
        {"text",
         [&] {
             GENICAM_StringNode* n = make(GENICAM_createStringNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             char text[16] = {};
             uint32_t length = sizeof(text);
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->getValue(n, text, &length), -1);
             EXPECT_EQ(n->setValue(n, "x"), -1);
             EXPECT_EQ(n->release(n), 0);
         }},
        {"command",
         [&] {
             GENICAM_CmdNode* n = make(GENICAM_createCmdNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->execute(n), -1);
             EXPECT_EQ(n->isAvailable(n), -1);
             EXPECT_EQ(n->release(n), 0);
         }},
        {"boolean",
         [&] {
             GENICAM_BoolNode* n = make(GENICAM_createBoolNode, "NoSuchFeature");
             ASSERT_NE(n, nullptr);
             // 5 is neither of the values a boolean read gives, so finding it unchanged shows that
             // the failed read wrote nothing.
             uint32_t v = 5;
             EXPECT_EQ(n->isValid(n), -1);
             EXPECT_EQ(n->getValue(n, &v), -1);
             EXPECT_EQ(n->setValue(n, 1), -1);
             EXPECT_EQ(v, 5u);
             EXPECT_EQ(n->release(n), 0);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        row.check();
    }
}

// The length is room on input and characters written on output. "Dadad" fits a room of exactly 5,
// because no terminating zero is added, and is refused with a room of 4. Callers must use the
// returned length to find the end of the text.
TEST_F(CObjectParameterNodeTest, TextsAreCopiedExactlyWithoutTerminatorWhenTheBufferHoldsThem)
{
    GENICAM_StringNode* const vendor = make(GENICAM_createStringNode, "DeviceVendorName");
    GENICAM_EnumNode* const format = make(GENICAM_createEnumNode, "PixelFormat");
    ASSERT_NE(vendor, nullptr);
    ASSERT_NE(format, nullptr);
    const struct
    {
        const char* what;
        const char* text;
        // Three getters with different structures and arguments are brought to one shape, buffer
        // and length, so that one loop can check them. The nodes are captured by reference and
        // must outlive the table.
        std::function<int32_t(char*, uint32_t*)> get;
    } rows[] = {
        {"text value", "Dadad", [&](char* b, uint32_t* n) { return vendor->getValue(vendor, b, n); }},
        {"current symbol", "Mono8", [&](char* b, uint32_t* n) { return format->getValueSymbol(format, b, n); }},
        {"symbol of a value", "Mono16",
         [&](char* b, uint32_t* n) { return format->getSymbolByValue(format, 0x01100007, b, n); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t exact = static_cast<uint32_t>(std::strlen(row.text));
        // 32 bytes are more than the longest text here needs, so the byte just past the text lies
        // inside the buffer and can be checked.
        char buffer[32];
        std::memset(buffer, 'x', sizeof(buffer));
        uint32_t length = exact;
        EXPECT_EQ(row.get(buffer, &length), 0);
        // The length is given explicitly because the buffer holds no zero at which a plain C
        // string would end.
        EXPECT_EQ(std::string(buffer, exact), row.text);
        EXPECT_EQ(buffer[exact], 'x') << "no terminating zero";
        EXPECT_EQ(length, exact);

        std::memset(buffer, 'x', sizeof(buffer));
        // One character too few: 5 for "Mono16". The message must quote this room, not the length
        // that would be needed.
        length = exact - 1;
        CLogCapture log;
        EXPECT_EQ(row.get(buffer, &length), -1);
        EXPECT_EQ(log.count(300, "lenth is not enough. pMaxCnt = " + std::to_string(exact - 1) + "."), 1u)
            << log.dump();
        // The refusal leaves the length as it was, so a caller cannot learn the needed size from
        // it and has to retry with a larger buffer of its own choice.
        EXPECT_EQ(length, exact - 1);
        EXPECT_EQ(buffer[0], 'x') << "nothing written";
    }
    EXPECT_EQ(vendor->release(vendor), 0);
    EXPECT_EQ(format->release(format), 0);
}

// The count is the number of rows offered on input and the number filled on output. The feature
// has three entries: an offer of 5 gives 3, an offer of 2 gives the first 2, and an offer of 0
// gives 0, each with success.
TEST_F(CObjectParameterNodeTest, TheSymbolListFillsTheRowsTheCallerGivesAndCountsThem)
{
    GENICAM_EnumNode* const format = make(GENICAM_createEnumNode, "PixelFormat");
    ASSERT_NE(format, nullptr);
    // Five rows for three entries leave two spare ones, whose fill shows whether the call writes
    // past the entries.
    char rows[5][GENICAM_TEXT_SIZE];
    std::memset(rows, 'x', sizeof(rows));
    uint32_t count = 5;
    ASSERT_EQ(format->getEnumSymbolList(format, rows, &count), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::string(rows[0]), "Mono8");
    EXPECT_EQ(std::string(rows[2]), "RGB8");
    // The row was filled with 'x', so a zero in its last byte means the call wrote the row to its
    // end and not just up to the text.
    EXPECT_EQ(rows[0][GENICAM_TEXT_SIZE - 1], '\0') << "zero-padded";
    EXPECT_EQ(rows[3][0], 'x') << "rows past the entries untouched";

    // A short list is no error: the result is 0 and the count equals the room. Nothing tells the
    // caller that a third entry exists, so a full answer may be a cut one.
    count = 2;
    std::memset(rows, 'x', sizeof(rows));
    ASSERT_EQ(format->getEnumSymbolList(format, rows, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(rows[1]), "Mono16");
    EXPECT_EQ(rows[2][0], 'x');
    // With no room the call succeeds and touches no row. The fill from the previous step is still
    // in rows[2].
    count = 0;
    ASSERT_EQ(format->getEnumSymbolList(format, rows, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rows[2][0], 'x');

    CLogCapture log;
    // The missing count and the missing structure give the same line, so two calls make a count of
    // 2.
    EXPECT_EQ(format->getEnumSymbolList(format, rows, nullptr), -1);
    EXPECT_EQ(format->getEnumSymbolList(nullptr, rows, &count), -1);
    EXPECT_EQ(log.count(300, "thiz or pSymbolCnt is null."), 2u) << log.dump();
    EXPECT_EQ(format->release(format), 0);
}

// Each refused call must log exactly one line, and the wording depends on the node type: integer
// nodes say "thiz is null." even when the output pointer is what is missing.
TEST_F(CObjectParameterNodeTest, MissingArgumentsAreRefusedWithTheirLines)
{
    GENICAM_IntNode* const width = make(GENICAM_createIntNode, "Width");
    GENICAM_EnumNode* const format = make(GENICAM_createEnumNode, "PixelFormat");
    GENICAM_StringNode* const vendor = make(GENICAM_createStringNode, "DeviceVendorName");
    GENICAM_BoolNode* const reverse = make(GENICAM_createBoolNode, "ReverseX");
    GENICAM_CmdNode* const start = make(GENICAM_createCmdNode, "AcquisitionStart");
    ASSERT_TRUE(width && format && vendor && reverse && start);
    char text[8];
    uint32_t length = sizeof(text);
    // Calls with a null structure still go through a living node's function pointer, since null
    // has none to offer. The last row lacks no argument: Mono12 is simply not a symbol that
    // PixelFormat accepts.
    const struct
    {
        const char* what;
        std::function<int32_t()> call;
        const char* line;
    } rows[] = {
        {"integer without out pointer", [&] { return width->getValue(width, nullptr); }, "thiz is null."},
        {"integer of no structure", [&] { return width->setValue(nullptr, 1); }, "thiz is null."},
        {"query of no structure", [&] { return width->isReadable(nullptr); }, "thiz is null."},
        {"enumeration without out pointer", [&] { return format->getValue(format, nullptr); },
         "input param is invalid."},
        {"symbol without buffer", [&] { return format->getValueSymbol(format, nullptr, &length); },
         "input param is invalid."},
        {"no symbol", [&] { return format->setValueBySymbol(format, nullptr); }, "input param is invalid."},
        {"text without length", [&] { return vendor->getValue(vendor, text, nullptr); }, "input param is invalid."},
        {"no text", [&] { return vendor->setValue(vendor, nullptr); }, "input param is invalid."},
        {"boolean without out pointer", [&] { return reverse->getValue(reverse, nullptr); }, "input param is invalid."},
        {"command of no structure", [&] { return start->execute(nullptr); }, "input param is invalid."},
        {"a failed write", [&] { return format->setValueBySymbol(format, "Mono12"); }, "setValueBySymbol fail."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new capture per row keeps the lines of earlier rows out of the count.
        CLogCapture log;
        EXPECT_EQ(row.call(), -1);
        EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
    }
    // 9 is neither the 2 that is written nor the 1 that is read back, so the read must have set
    // it.
    uint32_t flag = 9;
    EXPECT_EQ(reverse->setValue(reverse, 2), 0);
    EXPECT_EQ(reverse->getValue(reverse, &flag), 0);
    EXPECT_EQ(flag, 1u) << "any non-zero value is true";
    // The five structures have different types, so each release is wrapped in a std::function to
    // give the list one element type.
    for (auto release : {std::function<int32_t()>([&] { return width->release(width); }),
                         std::function<int32_t()>([&] { return format->release(format); }),
                         std::function<int32_t()>([&] { return vendor->release(vendor); }),
                         std::function<int32_t()>([&] { return reverse->release(reverse); }),
                         std::function<int32_t()>([&] { return start->release(start); })})
        EXPECT_EQ(release(), 0);
}

}  // namespace
