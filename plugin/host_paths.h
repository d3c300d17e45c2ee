// The host's own conversion of FileMaker paths ("filelinux:/...", "file:/..."),
// for the engine's path parameters.
//
// Hosts of interface version 62 and later (FileMaker 19) convert paths;
// with an older host the converter is empty, and the engine refuses a
// FileMaker path while it still takes a plain one. The converter calls the
// host with the call's environment, so it serves that call only.
#pragma once

#include "fmx/fmx.h"
#include "storage/file_maker_paths.h"

FileMakerPathConverter HostPathConverter(const fmx::ExprEnv& env);
