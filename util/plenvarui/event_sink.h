#pragma once
// A sink of the scope control's events for a host that logs them: each call is handed on
// with its dispid and arguments.

#include "platform/com/client.h"

namespace plenvarui {

HRESULT createScopeEventSink(zarn::com::EventHandler handler, IUnknown** sink);

} // namespace plenvarui
