// The version record every fake transport component reports.
#pragma once

#include <Infra/Version.h>

namespace Dadad::Test {

inline Vorna::Infra::CVersion fakeVersion()
{
    return Vorna::Infra::CVersion("fake", 0, 0, 1, "", "Mar 31 2022");
}

}  // namespace Dadad::Test
