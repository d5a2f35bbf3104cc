// Loading descriptions (the makers' largest files when ../shared/genicam-xml is there, and a
// generated 1 MB one always) and reading an integer feature from the cache and from the port.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace {

namespace fs = std::filesystem;
using namespace GenApi;

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Integers over registers, each with range and texts, like a camera's, until about targetBytes.
std::string generatedDescription(size_t targetBytes)
{
    // The category's feature list and the nodes grow in two strings, because the category element
    // has to be closed before the nodes follow it. The loop checks their joint size before each
    // feature, so the result ends slightly above targetBytes.
    std::string body = "<Category Name=\"Root\">";
    std::string nodes;
    for (int k = 0; body.size() + nodes.size() < targetBytes; ++k) {
        const std::string n = std::to_string(k);
        body += "<pFeature>Feature" + n + "</pFeature>";
        // Each k adds a feature, its register and an availability formula that reads the same
        // register. Registers are four bytes apart from 0x1000 and written in decimal: k = 2 gives
        // address 4104. The comparison signs and ampersands of the formula are escaped, as they
        // stand inside XML.
        nodes += "<Integer Name=\"Feature" + n + "\" NameSpace=\"Custom\"><ToolTip>Generated feature " + n +
                 "</ToolTip><Description>A feature of the generated description.</Description><pIsAvailable>Ready" + n +
                 "</pIsAvailable><pValue>Reg" + n +
                 "</pValue><Min>0</Min><Max>4095</Max><Inc>1</Inc></Integer>\n"
                 "<IntReg Name=\"Reg" +
                 n + "\"><Address>" + std::to_string(0x1000 + 4 * k) +
                 "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
                 "<Endianess>BigEndian</Endianess></IntReg>\n"
                 "<IntSwissKnife Name=\"Ready" +
                 n + "\"><pVariable Name=\"R\">Reg" + n +
                 "</pVariable><Formula>(R &gt;= 0) &amp;&amp; (R &lt; 0x10000)</Formula></IntSwissKnife>\n";
    }
    return Dadad::Test::registerDescription(body + "</Category>\n" + nodes);
}

void BM_LoadDescription(benchmark::State& state, const std::string& xml, EContentType type)
{
    for (auto _ : state) {
        // The factory and the reference are locals of the loop body, so their destruction is timed
        // along with the load.
        CNodeMapFactory factory(type, xml.data(), xml.size());
        CNodeMapRef ref(factory.CreateNodeMap());
        if (ref._Ptr == nullptr) {
            state.SkipWithError(factory.GetLastError().c_str());
            return;
        }
        benchmark::DoNotOptimize(ref._Ptr);
    }
    // The rate counts the bytes handed to the factory, which for the zipped case is the archive's
    // size and not that of the XML inside.
    state.SetBytesProcessed(int64_t(state.iterations() * xml.size()));
    state.counters["bytes"] = double(xml.size());
}

// The fake camera's shape of Width: an Integer with pMax over a big-endian register.
const char* const kWidthBody = R"(
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>1</Min><pMax>SensorWidth</pMax><Inc>1</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="SensorWidth"><Value>2048</Value></Integer>)";

// Registers in memory that only counts accesses, so that the port costs next to nothing.
class CCountingPort final : public IPort
{
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        ++m_reads;
        // There is no bounds check: address plus length must stay within the 0x200 bytes of
        // m_memory. The one register of kWidthBody takes 0x100 to 0x103. A description with other
        // addresses needs a larger array.
        std::memcpy(buffer, m_memory + address, size_t(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        ++m_writes;
        std::memcpy(m_memory + address, buffer, size_t(length));
    }
    uint64_t reads() const { return m_reads; }

private:
    uint8_t m_memory[0x200] = {};
    uint64_t m_reads = 0;
    uint64_t m_writes = 0;
};

// Members are destroyed in reverse order, so the port, declared first, outlives the node map that
// is connected to it. Keep it above ref.
struct SWidthMap
{
    SWidthMap()
    {
        const std::string xml = Dadad::Test::registerDescription(kWidthBody);
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        ref._Attach(factory.CreateNodeMap());
        ref._Connect(&port);
        width = ref._GetNode("Width");
        // The port's memory starts as zeros, which is below Width's Min of 1. This write puts a
        // valid value there, 00 00 02 80 in big-endian order, and needs the port to be connected
        // already.
        width->SetValue(640);
    }
    CCountingPort port;
    CNodeMapRef ref;
    CIntegerPtr width;
};

void BM_IntegerRead(benchmark::State& state)
{
    const bool ignoreCache = state.range(0) != 0;
    SWidthMap map;
    benchmark::DoNotOptimize(map.width->GetValue());  // warm: the cache holds the value from here on
    // Taken after the setup and the warming read, so that their port accesses are subtracted from
    // the counter below.
    const uint64_t readsBefore = map.port.reads();
    for (auto _ : state)
        benchmark::DoNotOptimize(map.width->GetValue(false, ignoreCache));
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Near 0 when the cache answers the reads. A higher value in the cached case means that reads
    // got through to the port.
    state.counters["portReadsPerRead"] = double(map.port.reads() - readsBefore) / double(state.iterations());
    state.SetLabel(ignoreCache ? "uncached: every read reaches the port" : "cached");
}
BENCHMARK(BM_IntegerRead)->ArgName("ignoreCache")->Arg(0)->Arg(1);

void BM_IntegerWrite(benchmark::State& state)
{
    SWidthMap map;
    int64_t value = 1;
    for (auto _ : state) {
        map.width->SetValue(value);
        // The values run from 1 to 2048, the limit that SensorWidth sets through pMax, and then
        // start again. Consecutive writes therefore never carry the same value.
        value = value == 2048 ? 1 : value + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IntegerWrite);

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        // With position 0, rfind tests for a prefix only. The text starts two characters after the
        // colon, past the colon and the blank, and the first processor's line is enough. Without
        // such a line the result is "unknown".
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("cpu", cpuModel());
    static const std::string generated = generatedDescription(1024 * 1024);
    benchmark::RegisterBenchmark("BM_LoadDescription/generated-1MB", BM_LoadDescription, generated, ContentType_Xml)
        ->Unit(benchmark::kMillisecond);

    // the three largest of the makers' files, plain, and the largest zipped
    static std::vector<std::pair<std::string, std::string>> files;
    // With an error code, a missing directory gives an empty iteration in place of an exception,
    // and then the generated description is the only one registered.
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(fs::path(DADAD_SOURCE_DIR) / ".." / "shared" / "genicam-xml", error)) {
        if (entry.path().extension() == ".xml")
            files.emplace_back(entry.path().filename().string(), readFile(entry.path()));
    }
    // Largest first, so that the cut to three keeps the largest and front() is the one to zip.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    if (files.size() > 3)
        files.resize(3);
    for (const auto& file : files) {
        benchmark::RegisterBenchmark(("BM_LoadDescription/" + file.first).c_str(), BM_LoadDescription, file.second,
                                     ContentType_Xml)
            ->Unit(benchmark::kMillisecond);
    }
    static std::string zipped;
    if (!files.empty()) {
        zipped = Dadad::Test::zipArchive({{files.front().first, files.front().second}});
        benchmark::RegisterBenchmark(("BM_LoadDescription/zipped-" + files.front().first).c_str(), BM_LoadDescription,
                                     zipped, ContentType_ZippedXml)
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv. Whatever is left over is reported here and
    // ends the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
