// Our GenApi layer against the independent evaluator (the Debian GenICam library, linked here only) on
// the largest description files of ../shared/genicam-xml, the two alternating in one run, three
// rounds: building a node map, the memory a built map holds, a cached read of Width and a write of
// TriggerSelector (two of its entries in turn). Both sides read the same memory: every byte 0xFF, so
// that the presence and availability bits of the descriptions read as set, with the writes kept over
// it. The other side runs with its register cache on and its other policies at their defaults (no
// access or range checks); ours checks access on every read. The output ends with our time (or
// bytes) over theirs, per round, and the load of the machine before and after: CPU time, as both
// sides run on one thread and the time a shared machine makes them wait is neither's.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "GenApi/GenApi.h"
#include "genapidiff/ArvSide.h"
#include "genapidiff/Pattern.h"

namespace {

namespace fs = std::filesystem;
using namespace GenApi;

constexpr int kRounds = 3;
constexpr size_t kFiles = 3;
constexpr uint32_t kSeed = kGenapidiffAllOnes;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The same memory as the other side's device: the pattern with the written bytes over it.
class CPatternMemoryPort final : public IPort
{
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k) {
            const auto it = m_written.find(address + k);
            bytes[k] = it != m_written.end() ? it->second : genapidiffPatternByte(kSeed, uint64_t(address + k));
        }
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k)
            m_written[address + k] = bytes[k];
    }

private:
    std::unordered_map<int64_t, uint8_t> m_written;
};

struct SOurs
{
    explicit SOurs(const std::string& xml)
    {
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        ref._Attach(factory.CreateNodeMap());
        if (ref._Ptr != nullptr)
            ref._Connect(&port);
    }
    CPatternMemoryPort port;
    CNodeMapRef ref;
};

struct STheirsDeleter
{
    void operator()(SArvSide* side) const { arvSideClose(side); }
};
using TTheirs = std::unique_ptr<SArvSide, STheirsDeleter>;

// The other side refuses a line of text before the XML, which some files carry.
TTheirs openTheirs(const std::string& xml)
{
    const size_t start = std::min(xml.find('<'), xml.size());
    return TTheirs(arvSideOpen(xml.data() + start, xml.size() - start, kSeed));
}

struct SFile
{
    std::string name;
    std::string xml;
    // two entries of TriggerSelector that both sides write; empty when there are no two
    std::vector<int64_t> selectorValues;
    bool widthReadable = false;
};

// What each measurement is, by the name it was registered under, and what it gave.
struct SMeasure
{
    std::string what;
    std::string file;
    bool ours;
    int round;
};
std::map<std::string, SMeasure>& measures()
{
    static std::map<std::string, SMeasure> s_measures;
    return s_measures;
}

void BM_Build(benchmark::State& state, const SFile* file, bool ours)
{
    for (auto _ : state) {
        if (ours) {
            auto map = std::make_unique<SOurs>(file->xml);
            if (map->ref._Ptr == nullptr) {
                state.SkipWithError("not loaded");
                return;
            }
            state.PauseTiming();
            map.reset();
            state.ResumeTiming();
        } else {
            TTheirs side = openTheirs(file->xml);
            if (!side) {
                state.SkipWithError("not loaded");
                return;
            }
            state.PauseTiming();
            side.reset();
            state.ResumeTiming();
        }
    }
}

void BM_MapMemory(benchmark::State& state, const SFile* file, bool ours)
{
    for (auto _ : state) {
        const size_t before = heapInUse();
        if (ours) {
            SOurs map(file->xml);
            state.counters["bytesPerMap"] = double(heapInUse() - before);
        } else {
            TTheirs side = openTheirs(file->xml);
            state.counters["bytesPerMap"] = double(heapInUse() - before);
        }
    }
}

void BM_CachedRead(benchmark::State& state, const SFile* file, bool ours)
{
    if (ours) {
        SOurs map(file->xml);
        CIntegerPtr width(map.ref._GetNode("Width"));
        benchmark::DoNotOptimize(width->GetValue());
        for (auto _ : state)
            benchmark::DoNotOptimize(width->GetValue());
    } else {
        TTheirs side = openTheirs(file->xml);
        arvSideSetCaching(side.get(), 1);
        void* width = arvSideNode(side.get(), "Width");
        int64_t value = 0;
        arvSideGetInteger(width, &value);
        for (auto _ : state) {
            arvSideGetInteger(width, &value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SelectorWrite(benchmark::State& state, const SFile* file, bool ours)
{
    const std::vector<int64_t>& values = file->selectorValues;
    size_t next = 0;
    if (ours) {
        SOurs map(file->xml);
        CEnumerationPtr selector(map.ref._GetNode("TriggerSelector"));
        for (auto _ : state) {
            selector->SetIntValue(values[next]);
            next ^= 1;
        }
    } else {
        TTheirs side = openTheirs(file->xml);
        arvSideSetCaching(side.get(), 1);
        void* selector = arvSideNode(side.get(), "TriggerSelector");
        for (auto _ : state) {
            arvSideSetEnumeration(selector, values[next]);
            next ^= 1;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// What the benchmarks need of a file, asked of both sides before any is timed.
void examine(SFile& file)
{
    SOurs ours(file.xml);
    TTheirs theirs = openTheirs(file.xml);
    if (ours.ref._Ptr == nullptr || !theirs)
        return;
    INode* width = ours.ref._GetNode("Width");
    int64_t value = 0;
    file.widthReadable = width != nullptr && IsReadable(width) && arvSideNode(theirs.get(), "Width") != nullptr &&
                         arvSideGetInteger(arvSideNode(theirs.get(), "Width"), &value) == 0;
    CEnumerationPtr selector(ours.ref._GetNode("TriggerSelector"));
    void* theirSelector = arvSideNode(theirs.get(), "TriggerSelector");
    if (!selector.IsValid() || !IsWritable(selector) || theirSelector == nullptr)
        return;
    node_vector entries;
    selector->GetEntries(entries);
    for (INode* entry : entries) {
        const int64_t entryValue = CEnumEntryPtr(entry)->GetValue();
        if (file.selectorValues.size() < 2 && IsAvailable(entry) &&
            arvSideSetEnumeration(theirSelector, entryValue) == 0) {
            try {
                selector->SetIntValue(entryValue);
                file.selectorValues.push_back(entryValue);
            } catch (const GenICam::GenericException&) {
            }
        }
    }
    if (file.selectorValues.size() < 2)
        file.selectorValues.clear();
}

using TBenchmark = void (*)(benchmark::State&, const SFile*, bool);

void add(const char* what, TBenchmark function, const SFile& file, int round, benchmark::TimeUnit unit)
{
    for (const bool ours : {true, false}) {
        const std::string name =
            std::string(what) + "/" + file.name + "/" + (ours ? "ours" : "theirs") + "/round:" + std::to_string(round);
        measures()[name] = SMeasure{what, file.name, ours, round};
        benchmark::internal::Benchmark* benchmark =
            benchmark::RegisterBenchmark(name.c_str(), function, &file, ours)->Unit(unit);
        if (function == BM_MapMemory)
            benchmark->Iterations(1);
    }
}

// The console's lines as usual, then the ratios of each pair.
class CRatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = measures().find(run.run_name.function_name);
            if (it == measures().end() || run.error_occurred)
                continue;
            const auto bytes = run.counters.find("bytesPerMap");
            m_values[it->first] = bytes != run.counters.end() ? double(bytes->second) : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nours / theirs, per round (CPU time per operation, or bytes per map):\n");
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> rows;
        for (const auto& [name, measure] : measures()) {
            if (!measure.ours)
                continue;
            std::string theirsName = name;
            theirsName.replace(theirsName.find("/ours/"), 6, "/theirs/");
            const auto ours = m_values.find(name);
            const auto theirs = m_values.find(theirsName);
            char cell[96] = "-";
            if (ours != m_values.end() && theirs != m_values.end() && theirs->second > 0)
                std::snprintf(cell, sizeof(cell), "%.3f (%.4g / %.4g)", ours->second / theirs->second, ours->second,
                              theirs->second);
            std::vector<std::string>& row = rows[{measure.what, measure.file}];
            row.resize(kRounds);
            row[size_t(measure.round - 1)] = cell;
        }
        for (const auto& [key, row] : rows) {
            std::printf("  %-18s %-30s", key.first.c_str(), key.second.c_str());
            for (const std::string& cell : row)
                std::printf("  %-32s", cell.c_str());
            std::printf("\n");
        }
        std::printf("load average before: %s, after: %s\n", m_loadBefore.c_str(), loadAverage().c_str());
    }

    std::string m_loadBefore = loadAverage();

private:
    std::map<std::string, double> m_values;
};

}  // namespace

int main(int argc, char** argv)
{
    // the other side's objects from the C heap, so that the heap counts them as it counts ours; its
    // library reads this before main, hence the new start
    const char* slice = std::getenv("G_SLICE");
    if (slice == nullptr || std::string(slice) != "always-malloc") {
        setenv("G_SLICE", "always-malloc", 1);
        execv("/proc/self/exe", argv);
        std::perror("genapi comparison: restart with G_SLICE=always-malloc");
        return 1;
    }
    CRatioReporter reporter;

    static std::vector<SFile> files;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(fs::path(DADAD_SOURCE_DIR) / ".." / "shared" / "genicam-xml", error)) {
        if (entry.path().extension() == ".xml")
            files.push_back(SFile{entry.path().filename().string(), readFile(entry.path()), {}, false});
    }
    std::sort(files.begin(), files.end(), [](const SFile& a, const SFile& b) { return a.xml.size() > b.xml.size(); });
    if (files.size() > kFiles)
        files.resize(kFiles);
    if (files.empty()) {
        std::fprintf(stderr, "no description files in ../shared/genicam-xml\n");
        return 1;
    }
    for (SFile& file : files)
        examine(file);

    for (int round = 1; round <= kRounds; ++round) {
        for (const SFile& file : files) {
            add("BM_Build", BM_Build, file, round, benchmark::kMillisecond);
            add("BM_MapMemory", BM_MapMemory, file, round, benchmark::kMillisecond);
            if (file.widthReadable)
                add("BM_CachedRead", BM_CachedRead, file, round, benchmark::kNanosecond);
            if (!file.selectorValues.empty())
                add("BM_SelectorWrite", BM_SelectorWrite, file, round, benchmark::kMicrosecond);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
