// TValueSource: where a value node keeps or finds its value: Value (held by the node), pValue,
// pIndex with ValueIndexed/pValueIndexed and ValueDefault/pValueDefault, and pValueCopy.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/GCException.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

// T is int64_t or double. The owner parses, resolves and reads through it; it never throws at load.
template <typename T>
class TValueSource
{
public:
    // True when the property is one of the source's; a bad text makes the owner defective.
    bool parseProperty(CNodeImpl& owner, std::string_view tag, const pugi::xml_node& property)
    {
        const CPropertyText text(property);
        if (tag == "Value") {
            // Starting from a fresh slot drops an earlier pValue, so the later of the two wins.
            m_main = SSlot{};
            // A bad text leaves the source without a main value.
            m_hasMain = parseConstant(owner, tag, text, m_main.constant);
        } else if (tag == "pValue") {
            m_main = SSlot{};
            m_main.isLink = true;
            m_main.link.name = text.take();
            m_hasMain = true;
        } else if (tag == "pIndex") {
            m_index.name = text.take();
        } else if (tag == "ValueIndexed" || tag == "pValueIndexed") {
            int64_t index = 0;
            if (!parseInt64(property.attribute("Index").value(), index)) {
                // The tag still counts as handled, but the entry is dropped because no index could
                // ever select it.
                owner.markDefective(std::string(tag) + " without a valid Index");
                return true;
            }
            SSlot slot;
            if (tag == "pValueIndexed") {
                slot.isLink = true;
                slot.link.name = text.take();
            } else if (!parseConstant(owner, tag, text, slot.constant)) {
                return true;
            }
            // Entries stay in document order and duplicates are kept; slotOf() picks the first
            // match.
            m_indexed.emplace_back(index, std::move(slot));
        } else if (tag == "ValueDefault") {
            m_default = SSlot{};
            m_hasDefault = parseConstant(owner, tag, text, m_default.constant);
        } else if (tag == "pValueDefault") {
            m_default = SSlot{};
            m_default.isLink = true;
            m_default.link.name = text.take();
            m_hasDefault = true;
        } else if (tag == "pValueCopy") {
            m_copies.push_back(SLink{text.take()});
        } else {
            return false;
        }
        return true;
    }

    // What the owner reports when the description gives none of the forms.
    void setDefault(T value)
    {
        // Must run after parsing and before resolve(), which marks a source with neither a main
        // value nor an index as defective.
        if (!m_hasMain && !m_index.isSet()) {
            m_main.constant = value;
            m_hasMain = true;
        }
    }

    void resolve(CNodeImpl& owner, ELinkNeed need)
    {
        // An index takes precedence over Value and pValue, so m_main is neither resolved nor used
        // when both are given. The index node has to deliver a number whatever need asks of the
        // value nodes.
        if (m_index.isSet()) {
            resolveLink(owner, m_index, ELinkNeed::kNumber);
            for (auto& entry : m_indexed) {
                if (entry.second.isLink)
                    resolveLink(owner, entry.second.link, need);
            }
            if (m_hasDefault && m_default.isLink)
                resolveLink(owner, m_default.link, need);
        } else if (!m_hasMain) {
            owner.markDefective("has no value: none of Value, pValue or pIndex");
        } else if (m_main.isLink) {
            resolveLink(owner, m_main.link, need);
        }
        // Copies belong to the source in either form, so they are resolved outside the branches.
        for (SLink& copy : m_copies)
            resolveLink(owner, copy, need);
    }

    void collect(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
    {
        // The index can select any entry at run time, so all linked entries are listed, not just
        // the current one. The index itself is only read.
        if (m_index.isSet()) {
            push(reading, m_index);
            for (const auto& entry : m_indexed) {
                if (entry.second.isLink) {
                    push(reading, entry.second.link);
                    push(writing, entry.second.link);
                }
            }
            if (m_hasDefault && m_default.isLink) {
                push(reading, m_default.link);
                push(writing, m_default.link);
            }
        } else if (m_main.isLink) {
            push(reading, m_main.link);
            push(writing, m_main.link);
        }
        // A write reaches the copies but a read never consults them, so they appear in the writing
        // list alone.
        for (const SLink& copy : m_copies)
            push(writing, copy);
    }

    // The pValue link, when the value is nothing but that.
    const SLink* valueLink() const { return (!m_index.isSet() && m_main.isLink) ? &m_main.link : nullptr; }

    // Without an index this is the link's mode, or RW for a held constant. With one, the index
    // must be readable before a slot can be chosen, and the mode is that of the slot it selects
    // now, so it can change with the index.
    EAccessMode accessMode() const
    {
        if (!m_index.isSet())
            return m_main.isLink ? linkAccess(m_main.link) : RW;
        if (!IsReadable(linkAccess(m_index)))
            return NA;
        const SSlot* slot = nullptr;
        try {
            slot = currentSlot(false);
        } catch (const GenICam::GenericException&) {
            // an index that reads as readable but fails (its formula divides by zero, the device
            // failed): no value, this time
            m_index.node->map().noteUncertain();
            return NA;
        }
        // The index reads a number that has no entry, and there is no default.
        if (slot == nullptr)
            return NA;
        return slot->isLink ? linkAccess(slot->link) : RW;
    }

    bool cacheValid() const
    {
        const SLink* link = valueLink();
        return link == nullptr || link->node->IsValueCacheValid();
    }

    T read(bool verify, bool ignoreCache) const
    {
        // With entries 1 to 10 and 2 to 20 and default 5, an index reading 2 gives 20 and one
        // reading 7 gives 5; without the default, 7 throws. ignoreCache applies to the index too,
        // so a stale index cannot select the wrong slot.
        const SSlot& slot = m_index.isSet() ? requiredSlot(slotOf(ignoreCache)) : m_main;
        return slot.isLink ? readLink(slot.link, verify, ignoreCache) : slot.constant;
    }

    void write(T value, bool verify)
    {
        // Holds a reference into the source, so writing a constant changes the selected entry
        // itself and later reads through that index return it.
        SSlot& slot = m_index.isSet() ? requiredSlot(slotOf(false)) : m_main;
        if (slot.isLink)
            writeLink(slot.link, value, verify);
        else
            slot.constant = value;
        // Copies follow the main write: if that throws, none is written. If a copy throws, the
        // main value and earlier copies stay written.
        for (const SLink& copy : m_copies)
            writeLink(copy, value, verify);
    }

private:
    // One place a value can come from: the link when isLink is set, otherwise the constant.
    struct SSlot
    {
        bool isLink = false;
        SLink link;
        T constant{};
    };

    static void push(std::vector<CNodeImpl*>& out, const SLink& link)
    {
        // A name that matched no node leaves a null pointer, which must not enter the lists.
        if (link.node != nullptr)
            out.push_back(link.node);
    }

    static bool parseConstant(CNodeImpl& owner, std::string_view tag, std::string_view text, T& value)
    {
        bool ok = false;
        if constexpr (std::is_same_v<T, double>) {
            ok = parseDouble(text, value);
        } else {
            int64_t number = 0;
            ok = parseInt64(text, number);
            // Only the integer form takes these words, in lower case: true is stored as 1 and
            // false as 0.
            if (!ok && (text == "true" || text == "false")) {  // Boolean's Value may be a word
                number = text == "true" ? 1 : 0;
                ok = true;
            }
            value = number;
        }
        // At most 64 characters of the text are quoted, which keeps the message short for a huge
        // property.
        if (!ok)
            owner.markDefective("property " + std::string(tag) + " has the bad value '" +
                                std::string(text.substr(0, 64)) + "'");
        return ok;
    }

    static void resolveLink(CNodeImpl& owner, SLink& link, ELinkNeed need);

    static T readLink(const SLink& link, bool verify, bool ignoreCache)
    {
        // The type is chosen at compile time, so an integer source never passes through double and
        // keeps all 64 bits.
        if constexpr (std::is_same_v<T, double>)
            return readFloat(link, verify, ignoreCache);
        else
            return readInt(link, verify, ignoreCache);
    }

    static void writeLink(const SLink& link, T value, bool verify)
    {
        if constexpr (std::is_same_v<T, double>)
            writeFloat(link, value, verify);
        else
            writeInt(link, value, verify);
    }

    // Both markers are at the very top of size_t, where no real position in m_indexed can reach.
    static constexpr size_t kDefaultSlot = static_cast<size_t>(-1);
    static constexpr size_t kNoSlot = static_cast<size_t>(-2);

    // The position in m_indexed of the slot the index selects, kDefaultSlot or kNoSlot.
    size_t slotOf(bool ignoreCache) const
    {
        const int64_t index = readInt(m_index, false, ignoreCache);
        // The search compares index values, not positions, so the indices may have gaps or be
        // negative.
        for (size_t k = 0; k < m_indexed.size(); ++k) {
            if (m_indexed[k].first == index)
                return k;
        }
        return m_hasDefault ? kDefaultSlot : kNoSlot;
    }

    // The form for accessMode(), which turns a missing slot into NA; requiredSlot() throws
    // instead, for reads and writes that need a value.
    const SSlot* currentSlot(bool ignoreCache) const
    {
        const size_t at = slotOf(ignoreCache);
        return at == kNoSlot ? nullptr : (at == kDefaultSlot ? &m_default : &m_indexed[at].second);
    }

    const SSlot& requiredSlot(size_t at) const
    {
        if (at == kNoSlot)
            throw ACCESS_EXCEPTION("no value for the index the node '%s' reads", m_index.name.c_str());
        return at == kDefaultSlot ? m_default : m_indexed[at].second;
    }
    // The same selection for write(), which needs a slot it can modify.
    SSlot& requiredSlot(size_t at)
    {
        if (at == kNoSlot)
            throw ACCESS_EXCEPTION("no value for the index the node '%s' reads", m_index.name.c_str());
        return at == kDefaultSlot ? m_default : m_indexed[at].second;
    }

    // Used only while m_index is not set.
    SSlot m_main;
    bool m_hasMain = false;
    SLink m_index;
    std::vector<std::pair<int64_t, SSlot>> m_indexed;
    SSlot m_default;
    bool m_hasDefault = false;
    std::vector<SLink> m_copies;
};

// A number given as a constant (Min) or through a link (pMin).
template <typename T>
class TNumberProperty
{
public:
    // Handles constantTag and linkTag; true when the tag was one of them.
    bool parseProperty(CNodeImpl& owner, std::string_view tag, const pugi::xml_node& property, const char* constantTag,
                       const char* linkTag)
    {
        const CPropertyText text(property);
        // The last tag parsed wins: a link overrides a constant here, and a constant clears the
        // link below.
        if (tag == linkTag) {
            m_set = true;
            m_link = SLink{text.take()};
            return true;
        }
        if (tag != constantTag)
            return false;
        bool ok = false;
        if constexpr (std::is_same_v<T, double>) {
            ok = parseDouble(text, m_constant);
        } else {
            ok = parseInt64(text, m_constant);
        }
        // A bad constant counts as not given, so a bound then falls back to its default.
        m_set = ok;
        m_link = SLink{};
        if (!ok)
            owner.markDefective("property " + std::string(tag) + " has the bad value '" + text.str().substr(0, 64) +
                                "'");
        return true;
    }

    void resolve(CNodeImpl& owner)
    {
        if (m_link.isSet())
            owner.resolveLink(m_link, ELinkNeed::kNumber);
    }
    void collect(std::vector<CNodeImpl*>& reading) const
    {
        // Listed for reading only, since this class never writes through its link.
        if (m_link.node != nullptr)
            reading.push_back(m_link.node);
    }

    bool isSet() const { return m_set; }
    // True unless the number comes through a link whose node cannot be read now.
    bool readable() const { return !m_link.isSet() || linkReadable(m_link); }
    // The number when it is set and readable; false otherwise, and a bound then limits nothing.
    bool value(T& out) const
    {
        // Leaves out untouched on false, which lets callers preset the fallback: GetMin of an
        // integer node stores the lowest int64_t first and returns it unchanged when pMin is
        // unreadable.
        if (!m_set || !readable())
            return false;
        out = get();
        return true;
    }
    // Does not check isSet() or readable(): a number never set gives 0, and a link is read at
    // once. Callers that cannot be sure of both use value() instead.
    T get() const
    {
        if (!m_link.isSet())
            return m_constant;
        if constexpr (std::is_same_v<T, double>)
            return readFloat(m_link, false, false);
        else
            return readInt(m_link, false, false);
    }

private:
    bool m_set = false;
    T m_constant{};
    SLink m_link;
};

// Passes the index, the slots and the copies alike to the owner, which looks up the node for each
// name.
template <typename T>
void TValueSource<T>::resolveLink(CNodeImpl& owner, SLink& link, ELinkNeed need)
{
    owner.resolveLink(link, need);
}

}  // namespace GenApi_3_0::Detail
