// Reading a device configuration document in tests: the names and texts of an element's children.
#pragma once

#include <string>
#include <vector>

#include <tinyxml.h>

#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Dadad::Test {

// The names of the child elements, in order.
inline std::vector<std::string> childNames(const TiXmlNode* parent)
{
    std::vector<std::string> names;
    for (const TiXmlElement* child = parent->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        names.emplace_back(child->Value());
    return names;
}

// The text of the first child element of that name; empty without one or without text.
inline std::string childText(const TiXmlNode* parent, const char* name)
{
    const TiXmlElement* child = parent->FirstChildElement(name);
    return child != nullptr && child->GetText() != nullptr ? child->GetText() : "";
}

inline std::vector<std::string> listedNames(const Vorna::Infra::TVector<Vorna::Infra::CString>& names)
{
    std::vector<std::string> out;
    for (const Vorna::Infra::CString& name : names)
        out.emplace_back(name.c_str());
    return out;
}

}  // namespace Dadad::Test
