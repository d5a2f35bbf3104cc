// The C records of the four event kinds, built from the core's records: flat, all bytes zero first.
#pragma once

#include <GenICam/EventArgs.h>
#include <GenICam/ObjectApi.h>

namespace Vorna {
namespace GenICam {
namespace Detail {

void buildConnectArg(const SConnectArg& core, GENICAM_SConnectArg& record);
void buildStreamArg(const SStreamArg& core, GENICAM_SStreamArg& record);
// The first 1000 names, each cut to 255 characters and a zero; paramNameCount the rows filled.
void buildParamUpdateArg(const SParamUpdataArg& core, GENICAM_SParamUpdataArg& record);
void buildMsgChannelArg(const SMsgChannelArg& core, GENICAM_SMsgChannelArg& record);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
