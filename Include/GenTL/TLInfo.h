// CTLInfo: the ordered name/value text record that describes one host interface or one device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Infra/Error.h>
#include <Infra/PrintLog.h>

#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

// A plain value: copied freely between components and threads, no lock. Metas keep the order in which
// they were added; a name may occur more than once and every look-up by name finds the first. Counts and
// indexes are 16-bit.
//
// Failed look-ups return false, leave the record and the out-arguments as they were, and record the
// cause on the calling thread: error 1 for an index past the end, error 2 for a missing name (an ordinary
// outcome for optional metas; callers test the result and go on).
class CTLInfo
{
public:
    struct struMeta
    {
        std::string name;
        std::string value;
    };

    // Appends; an existing meta of the same name stays in front of the new one.
    void addMeta(const std::string& name, const std::string& value) { m_metas.push_back(struMeta{name, value}); }

    bool getMetaValue(const std::string& name, std::string& value) const
    {
        for (const struMeta& meta : m_metas) {
            if (meta.name == name) {
                value = meta.value;
                return true;
            }
        }
        reportMissing(name, "getMetaValue", 166);
        return false;
    }

    // Changes the first meta of that name in place; appends nothing when the name is missing.
    bool updateMetaValue(const std::string& name, const std::string& value)
    {
        for (struMeta& meta : m_metas) {
            if (meta.name == name) {
                meta.value = value;
                return true;
            }
        }
        reportMissing(name, "updateMetaValue", 187);
        return false;
    }

    bool getMeta(uint16_t index, std::string& name, std::string& value) const
    {
        if (index >= getMetaCount()) {
            char text[512];
            std::snprintf(text, sizeof(text), "metaIndex(%d) invalid\n", index);
            KXlog4cpp::CKxLog& logger = KXlog4cpp::CKxLog::Logger_dadad();
            if (logger.isLevelEnabled(KXlog4cpp::PRIORITY_WARN))
                logger.Log(KXlog4cpp::PRIORITY_WARN, "[%s(%d) %s] %s", "TLInfo", 130, "getMeta", text);
            Infra::setErrMsg(1, text);
            Infra::setLastError(1);
            return false;
        }
        name = m_metas[index].name;
        value = m_metas[index].value;
        return true;
    }

    // Modulo 65536.
    uint16_t getMetaCount() const { return static_cast<uint16_t>(m_metas.size()); }

    std::vector<std::string> getMetaNames() const
    {
        std::vector<std::string> names;
        names.reserve(m_metas.size());
        for (const struMeta& meta : m_metas)
            names.push_back(meta.name);
        return names;
    }

    // One-way: every meta of this record, by name, must be found in other with the same value (the first
    // of that name there), and the counts must agree. Order does not matter. A name missing from other
    // leaves error 2 set; unequal values set nothing.
    bool operator==(const CTLInfo& other) const
    {
        if (getMetaCount() != other.getMetaCount())
            return false;
        for (uint16_t i = 0; i < getMetaCount(); ++i) {
            std::string name;
            std::string value;
            std::string otherValue;
            getMeta(i, name, value);
            if (!other.getMetaValue(name, otherValue) || otherValue != value)
                return false;
        }
        return true;
    }

private:
    static void reportMissing(const std::string& name, const char* function, int line)
    {
        char text[512];
        std::snprintf(text, sizeof(text), "aName(%s) not exist\n", name.c_str());
        Infra::logFilter(Infra::logLevelWarn, "DADAD", "./Include/GenTL/TLInfo", function, line, "Unknown", "%s", text);
        Infra::setErrMsg(2, text);
        Infra::setLastError(2);
    }

    std::vector<struMeta> m_metas;
};

}  // namespace QXGenTL
}  // namespace Vorna
