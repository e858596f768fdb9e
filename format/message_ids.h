// Ids of the texts in the overlay's message table. The texts themselves come
// from the overlay (the packaging step writes them); only their ids live here.
#pragma once

#include <cstdint>

namespace runko::format {

enum class Msg : int32_t {
    ErrorCaption = 1000,
    NoJvmFound = 1001,
    JvmOnPathDamaged = 1002,
    VariableNotWorkingJvm = 1003,
    JvmAtDamaged = 1004,
    JvmCouldNotStart = 1005,
    FileNotFoundOrEmpty = 1006,
    WrongParameterUsage = 1007,
    VariableMustBeDefined = 1008,
    InternalError = 1009,
    MainClassNotLoaded = 1010,
    MainMethodNotFound = 1011,
    Error = 1012,
    Ok = 1013,
    ErrorStartingUp = 1014,
    NeedPowerUser = 1015,
    NoJvmFoundBits = 1016,
    Variable32BitNotWorking = 1017,
    Variable64BitNotWorking = 1018,
    JvmAtDamaged32 = 1019,
    JvmAtDamaged64 = 1020,
    CouldNotUnpackJvm = 1021,
    ServiceDescription = 20017,
};

constexpr int32_t msgNumber(Msg id) { return static_cast<int32_t>(id); }

}  // namespace runko::format
