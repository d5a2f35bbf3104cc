// genapidiff: loads GenICam description files into our GenApi layer and into an independent
// evaluator (the Debian GenICam library, through its public API), both over the same register
// memory, and compares every readable Integer, Float, Boolean, Enumeration and String node.
//
//   genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...
//
// Prints one line per file (nodes compared, equal, different, and those neither side can read) and
// writes each difference to the details file. Exits 0 once every file was compared, 1 when a file
// could not be loaded by either side, 2 on bad arguments.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ArvSide.h"
#include "GenApi/GenApi.h"
#include "Pattern.h"

namespace {

using namespace GenApi;

class CPatternPort final : public IPort
{
public:
    explicit CPatternPort(uint32_t seed)
        : m_seed(seed)
    {}
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k)
            bytes[k] = genapidiffPatternByte(m_seed, static_cast<uint64_t>(address + k));
    }
    void Write(const void*, int64_t, int64_t) override {}

private:
    uint32_t m_seed;
};

enum class EState
{
    kValue,
    kUnreadable,
    kError
};

struct SReading
{
    EState state = EState::kError;
    int64_t integer = 0;
    double number = 0.0;
    std::string text;
    std::string message;

    std::string show(char kind) const
    {
        if (state == EState::kUnreadable)
            return "(unreadable" + (message.empty() ? std::string() : ": " + message) + ")";
        if (state == EState::kError)
            return "(error: " + message + ")";
        char buffer[64];
        switch (kind) {
        case 'i':
        case 'b':
            std::snprintf(buffer, sizeof(buffer), "%" PRId64, integer);
            return buffer;
        case 'f':
            std::snprintf(buffer, sizeof(buffer), "%.17g", number);
            return buffer;
        default:
            return "\"" + text + "\"";
        }
    }
};

char kindOf(INode* node)
{
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger:
        return 'i';
    case intfIFloat:
        return 'f';
    case intfIBoolean:
        return 'b';
    case intfIEnumeration:
        return 'e';
    case intfIString:
        return 's';
    default:
        return 0;
    }
}

SReading readOurs(INode* node, char kind)
{
    SReading out;
    try {
        if (!IsReadable(node->GetAccessMode())) {
            out.state = EState::kUnreadable;
            return out;
        }
        switch (kind) {
        case 'i':
            out.integer = CIntegerPtr(node)->GetValue();
            break;
        case 'f':
            out.number = CFloatPtr(node)->GetValue();
            break;
        case 'b':
            out.integer = CBooleanPtr(node)->GetValue() ? 1 : 0;
            break;
        case 'e':
            out.text = CEnumerationPtr(node)->ToString().str();
            break;
        default:
            out.text = CStringPtr(node)->GetValue().str();
            break;
        }
        out.state = EState::kValue;
    } catch (const GenICam::GenericException& e) {
        out.state = EState::kError;
        out.message = e.GetDescription();
    }
    return out;
}

SReading readTheirs(SArvSide* side, const std::string& name, char kind)
{
    SReading out;
    char* text = nullptr;
    char* message = nullptr;
    const int result = arvSideRead(side, name.c_str(), kind, &out.integer, &out.number, &text, &message);
    if (text != nullptr)
        out.text = text;
    if (message != nullptr)
        out.message = message;
    arvSideFree(text);
    arvSideFree(message);
    switch (result) {
    case ARV_SIDE_VALUE:
        out.state = EState::kValue;
        break;
    case ARV_SIDE_UNREADABLE:
        out.state = EState::kUnreadable;
        break;
    case ARV_SIDE_NO_NODE:
        out.state = EState::kError;
        out.message = "no node of this kind";
        break;
    default:
        out.state = EState::kError;
        break;
    }
    return out;
}

bool sameValue(const SReading& a, const SReading& b, char kind)
{
    switch (kind) {
    case 'i':
    case 'b':
        return a.integer == b.integer;
    case 'f':
        if (std::isnan(a.number) || std::isnan(b.number))
            return std::isnan(a.number) && std::isnan(b.number);
        if (a.number == b.number)
            return true;
        // formulas evaluated in another order may differ in the last bits
        return std::fabs(a.number - b.number) <= 1e-9 * std::max(std::fabs(a.number), std::fabs(b.number));
    default:
        return a.text == b.text;
    }
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t seed = 1;
    std::string detailsPath;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--seed" && k + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++k], nullptr, 0));
        } else if (arg == "--details" && k + 1 < argc) {
            detailsPath = argv[++k];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...\n");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...\n");
        return 2;
    }
    std::FILE* details = detailsPath.empty() ? nullptr : std::fopen(detailsPath.c_str(), "w");
    if (!detailsPath.empty() && details == nullptr) {
        std::fprintf(stderr, "genapidiff: cannot write %s\n", detailsPath.c_str());
        return 2;
    }

    int rc = 0;
    uint64_t totalCompared = 0, totalEqual = 0, totalDifferent = 0;
    std::printf("%-34s %9s %9s %9s %9s\n", "file (seed)", "compared", "equal", "different", "neither");
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ours;
        ours._Attach(factory.CreateNodeMap());
        SArvSide* theirs = arvSideOpen(xml.data(), xml.size(), seed);
        if (ours._Ptr == nullptr || theirs == nullptr) {
            std::printf("%-34s not loaded by %s\n", baseName(path).c_str(), ours._Ptr == nullptr ? "ours" : "theirs");
            arvSideClose(theirs);
            rc = 1;
            continue;
        }
        CPatternPort port(seed);
        ours._Connect(&port);
        node_vector nodes;
        ours._GetNodes(nodes);
        uint64_t compared = 0, equal = 0, different = 0, neither = 0;
        for (INode* node : nodes) {
            const char kind = kindOf(node);
            if (kind == 0)
                continue;
            const std::string name = node->GetName().str();
            const SReading a = readOurs(node, kind);
            const SReading b = readTheirs(theirs, name, kind);
            if (a.state != EState::kValue && b.state != EState::kValue) {
                ++neither;
                continue;
            }
            ++compared;
            if (a.state == EState::kValue && b.state == EState::kValue && sameValue(a, b, kind)) {
                ++equal;
                continue;
            }
            ++different;
            if (details != nullptr)
                std::fprintf(details, "%s\t%s\t%c\tours %s\ttheirs %s\n", baseName(path).c_str(), name.c_str(), kind,
                             a.show(kind).c_str(), b.show(kind).c_str());
        }
        std::printf("%-34s %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 "\n",
                    (baseName(path) + " (" + std::to_string(seed) + ")").c_str(), compared, equal, different,
                    neither);
        totalCompared += compared;
        totalEqual += equal;
        totalDifferent += different;
        arvSideClose(theirs);
    }
    std::printf("%-34s %9" PRIu64 " %9" PRIu64 " %9" PRIu64 "\n", "all files", totalCompared, totalEqual,
                totalDifferent);
    if (details != nullptr)
        std::fclose(details);
    return rc;
}
