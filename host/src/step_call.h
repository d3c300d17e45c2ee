// What the host passes for each parameter of a script step call.
//
// A list passes the ID of the value the call names (by its text, case
// aside), else the default's ID; a bool "1" or "0", else its default; a calc
// the value given (a number for datatype "Number", else a text or a
// container), else the empty text.
#pragma once

#include "source_error.h"
#include "step_definition.h"

#include "fmx/host.h"

namespace fmhost {

// `given` is null when the call does not name the parameter; `where` is the
// given value's place, for the error when a list has no such value.
fmx::host::Value stepValue(const StepParameter& parameter, const fmx::host::Value* given,
                           Position where);

}  // namespace fmhost
