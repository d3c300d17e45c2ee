// What the host keeps per session for the calculation environment.
#pragma once

#include <cstdint>
#include <string>

namespace fmx::host::detail {

// Get(LastExternalErrorDetail) of the session; the empty text clears it.
void setLastExternalErrorDetail(uint64_t sessionId, std::u16string detail);

}  // namespace fmx::host::detail
