/*
 * Turns bytes at a port address into raw data, integers, floats or text, and back. Parsing first
 * collects constants and the names of linked nodes; resolve() must then run, to bind those names,
 * compile address formulas and find the port. After that an accessor locks the node map, checks
 * access, asks length() for the byte count and goes through readBytes() or writeBytes(), which
 * work out the address and share one cached copy of the bytes. The integer, float and string kinds
 * add only their conversions between bytes and values, and setters finish with written().
 */
#include "GenApi/Src/RegisterNodes.h"

#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/StructureNodes.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

namespace {

// In these tables the words must match exactly, case included. parseWord() assigns only on a
// match, so an unknown word leaves the member as it was.
const SWord<EAccessMode> kRegisterAccess[] = {{"RO", RO}, {"WO", WO}, {"RW", RW}};
const SWord<ECachingMode> kCachingModes[] = {
    {"NoCache", NoCache}, {"WriteThrough", WriteThrough}, {"WriteAround", WriteAround}};
const SWord<EEndianess> kEndianess[] = {{"LittleEndian", LittleEndian}, {"BigEndian", BigEndian}};
const SWord<bool> kSigns[] = {{"Signed", true}, {"Unsigned", false}};

// Signed overflow is undefined in C++, so address arithmetic goes through the compiler's checked
// built-ins and throws instead of wrapping to some other address.
int64_t checkedAdd(int64_t a, int64_t b, const CNodeImpl& node)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': the address overflows", nameOf(node));
    return sum;
}

int64_t checkedMul(int64_t a, int64_t b, const CNodeImpl& node)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': the address overflows", nameOf(node));
    return product;
}

// Takes the most significant byte first and shifts it up. Bytes 12 34 give 0x1234 for BigEndian
// and 0x3412 for LittleEndian. The count must not exceed 8, or the first bytes taken are shifted
// out of the result.
uint64_t bytesToBits(const uint8_t* bytes, int64_t count, EEndianess endianess)
{
    uint64_t bits = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t at = endianess == BigEndian ? k : count - 1 - k;
        bits = (bits << 8) | bytes[at];
    }
    return bits;
}

// The inverse of bytesToBits(): the least significant byte goes out first, to the last place for
// BigEndian and the first for LittleEndian. Bits above count bytes are dropped.
void bitsToBytes(uint64_t bits, uint8_t* bytes, int64_t count, EEndianess endianess)
{
    for (int64_t k = 0; k < count; ++k) {
        const int64_t at = endianess == BigEndian ? count - 1 - k : k;
        bytes[at] = static_cast<uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
}

// Width 12 gives 0xFFF. Widths of 64 and more are handled apart because shifting a 64-bit value by
// 64 is undefined.
uint64_t lowMask(unsigned width)
{
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

}  // namespace

// --- Register

bool CRegisterNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    const CPropertyText text(property);
    if (tag == "Address") {
        int64_t address = 0;
        if (parseInt64(text, address))
            m_addresses.push_back(address);
        else
            badProperty(tag, text);
    } else if (tag == "pAddress") {
        // take() empties the text, so it is used only in branches that do not need the text again
        // for an error report.
        m_addressLinks.push_back(SLink{text.take()});
    } else if (tag == "IntSwissKnife") {
        // Held by pointer, so the scope and compiled formula keep their place in memory when the
        // vector grows.
        auto formula = std::make_unique<SAddressFormula>();
        for (pugi::xml_node child = property.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            // Only Formula is handled here; the other child elements belong to the formula's own
            // scope, with this register passed along as the owner.
            const std::string_view childTag = localTag(child);
            if (childTag == "Formula")
                formula->text = propertyText(child);
            else
                formula->scope.parseProperty(*this, childTag, child);
        }
        m_addressFormulas.push_back(std::move(formula));
    } else if (tag == "pIndex") {
        SIndex index;
        index.index.name = text.take();
        // Offset wins over pOffset when both are given. With neither, hasOffset stays false and
        // address() multiplies the index by the register's length.
        if (const pugi::xml_attribute offset = property.attribute("Offset")) {
            index.hasOffset = parseInt64(offset.value(), index.offset);
            if (!index.hasOffset)
                badProperty("pIndex Offset", offset.value());
        } else if (const pugi::xml_attribute offsetLink = property.attribute("pOffset")) {
            index.offsetLink.name = offsetLink.value();
        }
        m_indexes.push_back(std::move(index));
    } else if (tag == "Length") {
        m_hasLength = parseInt64(text, m_length);
        if (!m_hasLength)
            badProperty(tag, text);
    } else if (tag == "pLength") {
        m_lengthLink.name = text.take();
    } else if (tag == "pPort") {
        m_portLink.name = text.take();
    } else if (tag == "AccessMode") {
        if (!parseWord(text, kRegisterAccess, m_access))
            badProperty(tag, text);
    } else if (tag == "Cachable") {
        if (!parseWord(text, kCachingModes, m_cachable))
            badProperty(tag, text);
    } else if (tag == "Endianess") {
        if (!parseWord(text, kEndianess, m_endianess))
            badProperty(tag, text);
    } else {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

// Binds names to nodes and marks the register defective where a required part is missing. The base
// class goes first, and the formulas' scopes are resolved before their text is compiled.
void CRegisterNode::resolve()
{
    CNodeImpl::resolve();
    for (SLink& link : m_addressLinks)
        resolveLink(link, ELinkNeed::kNumber);
    for (auto& formula : m_addressFormulas) {
        formula->scope.resolve(*this, CFormula::kIntegerMode);
        formula->scope.compile(*this, formula->text, CFormula::kIntegerMode, {}, formula->formula);
    }
    for (SIndex& index : m_indexes) {
        resolveLink(index.index, ELinkNeed::kNumber);
        if (index.offsetLink.isSet())
            resolveLink(index.offsetLink, ELinkNeed::kNumber);
    }
    // A constant length can be judged now. One from pLength may change with its node, so length()
    // checks it at each use.
    if (m_lengthLink.isSet())
        resolveLink(m_lengthLink, ELinkNeed::kNumber);
    else if (!m_hasLength || !lengthAllowed(m_length))
        markDefective("has no Length this kind of register can take");
    if (m_addresses.empty() && m_addressLinks.empty() && m_addressFormulas.empty())
        markDefective("has no address");
    // an address of constants alone is summed once
    if (m_addressLinks.empty() && m_addressFormulas.empty() && m_indexes.empty() && !defective()) {
        try {
            m_fixedAddress = address();
        } catch (const GenICam::GenericException&) {
            // it overflows or is negative: every use reports that
        }
    }
    if (!m_portLink.isSet()) {
        markDefective("has no pPort");
    } else {
        resolveLink(m_portLink, ELinkNeed::kPort);
        // The link may lead to a node of another kind, in which case portNode is null and the
        // register is marked defective.
        m_port = m_portLink.node != nullptr ? m_portLink.node->views().portNode : nullptr;
        if (m_portLink.node != nullptr && m_port == nullptr)
            markDefective("pPort '" + m_portLink.name + "' is not a Port");
    }
}

// Reports every node whose value goes into the address or the length, and the port too. Nothing is
// added to the second list. Links that did not resolve have a null node and are skipped. A new
// source of the address must be added here as well as in placeReadable() and address().
void CRegisterNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>&) const
{
    for (const SLink& link : m_addressLinks) {
        if (link.node != nullptr)
            reading.push_back(link.node);
    }
    for (const auto& formula : m_addressFormulas)
        formula->scope.collect(reading);
    for (const SIndex& index : m_indexes) {
        for (const SLink* link : {&index.index, &index.offsetLink}) {
            if (link->node != nullptr)
                reading.push_back(link->node);
        }
    }
    if (m_lengthLink.node != nullptr)
        reading.push_back(m_lengthLink.node);
    if (m_portLink.node != nullptr)
        reading.push_back(m_portLink.node);
}

// NI without a port, NA while the address or length cannot be worked out, otherwise the register's
// own mode combined with the port's. readBytes() and writeBytes() use m_port without a null test,
// so callers have to check access before them.
EAccessMode CRegisterNode::ownAccessMode() const
{
    if (m_port == nullptr)
        return NI;
    if (!placeReadable())
        return NA;
    CNodeMap::CDepthGuard guard(m_map);
    return Combine(m_access, m_port->accessModeLocked());
}

// Must cover the same nodes as address() and length(), so that an unreadable one shows up as an
// access mode rather than as an exception halfway through a transfer.
bool CRegisterNode::placeReadable() const
{
    for (const SLink& link : m_addressLinks) {
        if (!linkReadable(link))
            return false;
    }
    for (const auto& formula : m_addressFormulas) {
        if (!formula->scope.readable(formula->formula))
            return false;
    }
    for (const SIndex& index : m_indexes) {
        if (!linkReadable(index.index) || (index.offsetLink.isSet() && !linkReadable(index.offsetLink)))
            return false;
    }
    return !m_lengthLink.isSet() || linkReadable(m_lengthLink);
}

int64_t CRegisterNode::length() const
{
    const int64_t count = m_lengthLink.isSet() ? readInt(m_lengthLink, false, false) : m_length;
    if (!lengthAllowed(count))
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': length %lld is not one it can take", nameOf(*this),
                                     static_cast<long long>(count));
    return count;
}

// With Address 0x1000, a pIndex reading 3 and no offset on a 4-byte register, the sum is 0x1000 +
// 3 * 4 = 0x100C. Terms may be negative as long as the final sum is not.
int64_t CRegisterNode::address() const
{
    // Valid addresses are never negative, so -1 can stand for "not constant, compute it".
    if (m_fixedAddress >= 0)
        return m_fixedAddress;
    int64_t sum = 0;
    for (int64_t address : m_addresses)
        sum = checkedAdd(sum, address, *this);
    for (const SLink& link : m_addressLinks)
        sum = checkedAdd(sum, readInt(link, false, false), *this);
    for (const auto& formula : m_addressFormulas) {
        // A formula may yield a float even in integer mode; it is converted, and NaN is refused
        // because it has no integer counterpart.
        const SNumber value = formula->scope.evaluate(m_map, formula->formula, false);
        bool nan = false;
        const int64_t address = value.isFloat ? FormulaMath::toInt64(value.d, nan) : value.i;
        if (nan)
            throw OUT_OF_RANGE_EXCEPTION("Register '%s': the address is not a number", nameOf(*this));
        sum = checkedAdd(sum, address, *this);
    }
    for (const SIndex& index : m_indexes) {
        const int64_t offset = index.offsetLink.isSet() ? readInt(index.offsetLink, false, false)
                                                        : (index.hasOffset ? index.offset : length());
        sum = checkedAdd(sum, checkedMul(readInt(index.index, false, false), offset, *this), *this);
    }
    if (sum < 0)
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': the address %lld is negative", nameOf(*this),
                                     static_cast<long long>(sum));
    return sum;
}

// The cache is used only if both address and size match, since an index or pLength may have moved
// or resized the register since it was filled.
void CRegisterNode::readBytes(uint8_t* out, int64_t count, bool ignoreCache)
{
    const int64_t at = address();
    // The sum is discarded; the call only makes sure the end of the range fits in 64 bits, which
    // cacheOverlaps() relies on when it adds address and length.
    checkedAdd(at, count, *this);
    if (m_cachable != NoCache && !ignoreCache && m_cacheValid && m_cacheAddress == at &&
        static_cast<int64_t>(m_cache.size()) == count) {
        std::memcpy(out, m_cache.data(), static_cast<size_t>(count));
        return;
    }
    // bytes kept until now and read again differently: the device changed them unseen
    const bool wasKept = m_cacheValid && m_cacheAddress == at && static_cast<int64_t>(m_cache.size()) == count;
    // Dropped before the transfer, so a Read that throws leaves no cached bytes that might be out
    // of date.
    m_cacheValid = false;
    m_port->Read(out, at, count);
    if (m_cachable == NoCache) {
        m_map.noteUncertain();
        return;
    }
    // Compared before assign() overwrites the old bytes. A valid matching cache gets this far only
    // when ignoreCache bypassed it. The map is told last, once the cache holds the new bytes.
    const bool differs = wasKept && std::memcmp(m_cache.data(), out, static_cast<size_t>(count)) != 0;
    m_cache.assign(out, out + count);
    m_cacheAddress = at;
    m_cacheValid = true;
    if (differs)
        m_map.valueChangedUnseen(this);
}

void CRegisterNode::writeBytes(const uint8_t* in, int64_t count)
{
    const int64_t at = address();
    checkedAdd(at, count, *this);
    // If Write throws, the device may or may not have taken the bytes, so the old copy cannot be
    // kept.
    m_cacheValid = false;
    m_port->Write(in, at, count);
    m_map.registerWritten(*this, m_port, at, count);
    // Filled only after registerWritten(), while this register's own cache is still invalid. With
    // WriteAround and NoCache it stays empty, and the next read goes to the port.
    if (m_cachable == WriteThrough) {
        m_cache.assign(in, in + count);
        m_cacheAddress = at;
        m_cacheValid = true;
    }
}

// Both ranges exclude their end. With 4 bytes cached at 0x100, a write at 0x102 overlaps and one
// at 0x104 does not.
bool CRegisterNode::cacheOverlaps(const CPortNode* port, int64_t address, int64_t length) const
{
    if (!m_cacheValid || port != m_port)
        return false;
    const int64_t cachedEnd = m_cacheAddress + static_cast<int64_t>(m_cache.size());
    return m_cacheAddress < address + length && address < cachedEnd;
}

// The length must match exactly; a shorter buffer does not get part of the register.
void CRegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    const int64_t count = length();
    if (pBuffer == nullptr || Length != count)
        throw INVALID_ARGUMENT_EXCEPTION("Register '%s': asked for %lld bytes, it has %lld", nameOf(*this),
                                         static_cast<long long>(Length), static_cast<long long>(count));
    readBytes(pBuffer, count, IgnoreCache);
}

void CRegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    const int64_t count = length();
    if (pBuffer == nullptr || Length != count)
        throw INVALID_ARGUMENT_EXCEPTION("Register '%s': given %lld bytes, it has %lld", nameOf(*this),
                                         static_cast<long long>(Length), static_cast<long long>(count));
    writeBytes(pBuffer, count);
    written();
}

// The map stays locked from length() through Get(), which locks it again, so the lock has to be
// recursive. Bytes are written in address order whatever the Endianess.
gcstring CRegisterNode::ToString(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    std::vector<uint8_t> bytes(static_cast<size_t>(length()));
    Get(bytes.data(), static_cast<int64_t>(bytes.size()), Verify, IgnoreCache);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return gcstring(text);
}

// The "0x" is optional, but each byte needs two digits: a 2-byte register takes "0x0A1B" or
// "0A1B", not "A1B".
void CRegisterNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    std::string text = ValueStr.str();
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    const size_t count = static_cast<size_t>(length());
    if (text.size() != 2 * count)
        throw INVALID_ARGUMENT_EXCEPTION("Register '%s': '%s' is not %zu hexadecimal bytes", nameOf(*this),
                                         ValueStr.c_str(), count);
    std::vector<uint8_t> bytes(count);
    for (size_t k = 0; k < count; ++k) {
        unsigned value = 0;
        const auto result = std::from_chars(text.data() + 2 * k, text.data() + 2 * k + 2, value, 16);
        // The end pointer is tested too, because from_chars() accepts "1G" as 1 and merely stops
        // at the G.
        if (result.ec != std::errc() || result.ptr != text.data() + 2 * k + 2)
            throw INVALID_ARGUMENT_EXCEPTION("Register '%s': '%s' is not hexadecimal", nameOf(*this), ValueStr.c_str());
        bytes[k] = static_cast<uint8_t>(value);
    }
    Set(bytes.data(), static_cast<int64_t>(count), Verify);
}

// --- IntReg, MaskedIntReg, StructEntry

bool CIntRegNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    const CPropertyText text(property);
    if (tag == "Sign") {
        if (!parseWord(text, kSigns, m_signed))
            badProperty(tag, text);
    } else if (tag == "LSB" && m_masked) {
        if (!parseInt64(text, m_lsb))
            badProperty(tag, text);
    } else if (tag == "MSB" && m_masked) {
        if (!parseInt64(text, m_msb))
            badProperty(tag, text);
    } else if (tag == "Bit" && m_masked) {
        if (!parseInt64(text, m_lsb))
            badProperty(tag, text);
        m_msb = m_lsb;
    } else if (tag == "Representation") {
        if (!parseWord(text, kRepresentations, m_representation))
            badProperty(tag, text);
    } else if (tag == "Unit") {
        m_unit = text.take();
    } else {
        return CRegisterNode::parseProperty(tag, property);
    }
    return true;
}

void CIntRegNode::resolve()
{
    CRegisterNode::resolve();
    // Both ends start at -1, so a missing one is caught here. Whether the bits fit the actual
    // length is left to field(), as the length may vary.
    if (m_masked && (m_lsb < 0 || m_msb < 0 || m_lsb > 63 || m_msb > 63))
        markDefective("has no bit range (LSB and MSB, or Bit) within 64 bits");
}

// Translates the declared range into a shift and a width. In a 4-byte BigEndian register, LSB 7
// and MSB 0 become bits 24 and 31, so low is 24 and width 8; for LittleEndian the same numbers
// give low 0 and width 8. The ends may come in either order.
void CIntRegNode::field(int64_t count, unsigned& low, unsigned& width) const
{
    const int64_t bits = count * 8;
    if (!m_masked) {
        low = 0;
        width = static_cast<unsigned>(bits);
        return;
    }
    int64_t first = m_lsb;
    int64_t last = m_msb;
    if (m_endianess == BigEndian) {
        first = bits - 1 - m_lsb;
        last = bits - 1 - m_msb;
    }
    if (first > last)
        std::swap(first, last);
    if (first < 0 || last >= bits)
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': bits %lld..%lld do not fit %lld bytes", nameOf(*this),
                                     static_cast<long long>(m_lsb), static_cast<long long>(m_msb),
                                     static_cast<long long>(count));
    low = static_cast<unsigned>(first);
    width = static_cast<unsigned>(last - first + 1);
}

// A signed 8-bit field gives -128. At 64 bits the shift would overflow int64_t, so the limit is
// returned directly.
int64_t CIntRegNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    unsigned low = 0;
    unsigned width = 0;
    field(length(), low, width);
    if (!m_signed)
        return 0;
    return width >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (width - 1));
}

// An 8-bit field gives 127 signed and 255 unsigned. Unsigned fields of 63 and 64 bits both end at
// the int64_t maximum, the largest value this interface can carry.
int64_t CIntRegNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    unsigned low = 0;
    unsigned width = 0;
    field(length(), low, width);
    if (m_signed)
        return width >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (width - 1)) - 1;
    return width >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << width) - 1;
}

int64_t CIntRegNode::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    const int64_t count = length();
    unsigned low = 0;
    unsigned width = 0;
    field(count, low, width);
    uint8_t bytes[8] = {};
    readBytes(bytes, count, IgnoreCache);
    // Shifts the field down to bit 0 and cuts off its neighbours. A signed 8-bit field holding
    // 0xF0 then has its top bit set, and filling all higher bits with ones makes it -16.
    uint64_t bits = (bytesToBits(bytes, count, m_endianess) >> low) & lowMask(width);
    if (m_signed && width < 64 && (bits & (uint64_t(1) << (width - 1))) != 0)
        bits |= ~lowMask(width);  // sign extension
    const int64_t value = static_cast<int64_t>(bits);
    if (Verify && (value < GetMin() || value > GetMax()))
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': value %lld is out of range", nameOf(*this),
                                     static_cast<long long>(value));
    return value;
}

void CIntRegNode::SetValue(int64_t Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    const int64_t count = length();
    unsigned low = 0;
    unsigned width = 0;
    field(count, low, width);
    if (Verify && (Value < GetMin() || Value > GetMax()))
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': value %lld does not fit %u %s bits", nameOf(*this),
                                     static_cast<long long>(Value), width, m_signed ? "signed" : "unsigned");
    uint8_t bytes[8] = {};
    uint64_t bits = 0;
    // A field that spans the whole register has no neighbours to keep and is written without a
    // read. The test also leaves plain IntReg out.
    if (m_masked && width < count * 8) {
        // the other bits keep what the register holds; a register that cannot be read keeps what
        // was last written, or zeros
        if (IsReadable(GetAccessMode()) || IsValueCacheValid())
            readBytes(bytes, count, false);
        bits = bytesToBits(bytes, count, m_endianess);
        bits &= ~(lowMask(width) << low);
    }
    // Writing 0xAB to bits 4..11 of a register holding 0x1234 clears them to 0x1004 and gives
    // 0x1AB4. Without Verify, value bits beyond the width are cut off, so they cannot spill into
    // neighbouring bits.
    bits |= (static_cast<uint64_t>(Value) & lowMask(width)) << low;
    bitsToBytes(bits, bytes, count, m_endianess);
    writeBytes(bytes, count);
    written();
}

gcstring CIntRegNode::ToString(bool Verify, bool IgnoreCache)
{
    return integerToString(*this, m_representation, Verify, IgnoreCache);
}

void CIntRegNode::FromString(const gcstring& ValueStr, bool Verify)
{
    integerFromString(*this, ValueStr, Verify);
}

// --- FloatReg

bool CFloatRegNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (parseDisplay(*this, tag, property, m_representation, m_unit, m_notation, m_precision))
        return true;
    if (tag == "Sign")  // some files give FloatReg a Sign; a float carries its own
        return true;
    return CRegisterNode::parseProperty(tag, property);
}

// The range follows the current length: that of a float for 4 bytes, of a double for 8.
double CFloatRegNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    return length() == 4 ? -double(FLT_MAX) : std::numeric_limits<double>::lowest();
}
double CFloatRegNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    return length() == 4 ? double(FLT_MAX) : std::numeric_limits<double>::max();
}

double CFloatRegNode::GetValue(bool, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    const int64_t count = length();
    uint8_t bytes[8] = {};
    readBytes(bytes, count, IgnoreCache);
    const uint64_t bits = bytesToBits(bytes, count, m_endianess);
    if (count == 4) {
        // The pattern is reinterpreted with memcpy, since a pointer cast would break the aliasing
        // rules. Bits 0x3F800000 become 1.0.
        const uint32_t narrow = static_cast<uint32_t>(bits);
        float value = 0.0F;
        std::memcpy(&value, &narrow, sizeof(value));
        return value;
    }
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void CFloatRegNode::SetValue(double Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    const int64_t count = length();
    if (Verify) {
        // NaN needs its own test because both range comparisons are false for it. Infinities fail
        // the range test, so they can be written only without Verify.
        if (std::isnan(Value))
            throw INVALID_ARGUMENT_EXCEPTION("Register '%s': the value is not a number", nameOf(*this));
        if (Value < GetMin() || Value > GetMax())
            throw OUT_OF_RANGE_EXCEPTION("Register '%s': value %g does not fit %lld bytes", nameOf(*this), Value,
                                         static_cast<long long>(count));
    }
    uint64_t bits = 0;
    if (count == 4) {
        // out of a float's range without Verify: the float's infinity, not undefined behaviour
        const float narrowValue =
            std::isfinite(Value) && std::fabs(Value) > double(FLT_MAX)
                ? (Value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity())
                : static_cast<float>(Value);
        uint32_t narrow = 0;
        std::memcpy(&narrow, &narrowValue, sizeof(narrow));
        bits = narrow;
    } else {
        std::memcpy(&bits, &Value, sizeof(bits));
    }
    uint8_t bytes[8] = {};
    bitsToBytes(bits, bytes, count, m_endianess);
    writeBytes(bytes, count);
    written();
}

gcstring CFloatRegNode::ToString(bool Verify, bool IgnoreCache)
{
    return floatToString(*this, m_notation, m_precision, Verify, IgnoreCache);
}

void CFloatRegNode::FromString(const gcstring& ValueStr, bool Verify)
{
    floatFromString(*this, ValueStr, Verify);
}

// --- StringReg

gcstring CStringRegNode::GetValue(bool, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    // The whole register is read even if the text is short. Without a zero byte the text fills the
    // register completely.
    std::vector<uint8_t> bytes(static_cast<size_t>(length()));
    readBytes(bytes.data(), static_cast<int64_t>(bytes.size()), IgnoreCache);
    size_t used = 0;
    while (used < bytes.size() && bytes[used] != 0)
        ++used;
    return gcstring(reinterpret_cast<const char*>(bytes.data()), used);
}

void CStringRegNode::SetValue(const gcstring& Value, bool)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    const int64_t count = length();
    // Text exactly as long as the register is accepted and stored without a closing zero, which
    // GetValue() handles. Longer text is refused, not cut.
    if (static_cast<int64_t>(Value.size()) > count)
        throw OUT_OF_RANGE_EXCEPTION("Register '%s': %zu characters are more than its %lld bytes", nameOf(*this),
                                     Value.size(), static_cast<long long>(count));
    std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
    std::memcpy(bytes.data(), Value.c_str(), Value.size());
    writeBytes(bytes.data(), count);
    written();
}

}  // namespace GenApi_3_0::Detail
