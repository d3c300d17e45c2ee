// The function table: every function the plug-in offers the host, one row each.
//
// A row is made from a function's description and body (MakeRow), so its ID and
// parameter range are those its wrapper checks. At init RegisterFunctionTable
// registers every row, in table order, as a function (with a description from
// extension version 56) and, from extension version 57, as a script step
// under the same ID. At shutdown UnregisterFunctionIds unregisters every ID
// of the plug-in's range, registered or not, so nothing is left behind.
#pragma once

#include "fmx/fmx.h"
#include "plugin/wrapper.h"

#include <cstdint>
#include <span>

struct FunctionRow {
    int16_t id;
    int16_t minArgs;
    int16_t maxArgs;  // kNoMaximum: any number
    fmx::ExternalFunction function;
};

template <const FunctionInfo& Info, FunctionBody Body>
constexpr FunctionRow MakeRow() {
    return {Info.id, Info.minArgs, Info.maxArgs, &Wrapped<Info, Body>};
}

// The plug-in's ID range; shutdown unregisters all of it.
inline constexpr int16_t kFirstFunctionId = 150;
inline constexpr int16_t kLastFunctionId = 225;

// Key numbers of the descriptions are the function IDs plus this.
inline constexpr int16_t kDescriptionOffset = 200;

// Hosts from this extension version take script steps.
inline constexpr int16_t kFirstStepVersion = 57;

// Registration flags of every function and step.
inline constexpr uint32_t kRegistrationFlags = 0xFF01;

std::span<const FunctionRow> FunctionTable();

// Answers the host's answer to the last registration call (not acted on).
int16_t RegisterFunction(uintptr_t id, int16_t minArgs, int16_t maxArgs,
                         fmx::ExternalFunction function, bool flag);
void RegisterFunctionTable();
// Every ID of the range as a function and, from kFirstStepVersion, as a step.
void UnregisterFunctionIds(const fmx::QuadChar& pluginId, int16_t extensionVersion);
