// At unload the library asks a running service to refresh its table, so the locks of a
// process that ends are dropped soon. The service creates the refresh event; when it does
// not exist, opening it here creates a fresh one that vanishes again unused.

#include "middle/qxrmproto/names.h"
#include "platform/sync/waitable.h"

namespace {

__attribute__((destructor)) void askServiceToRefresh() {
    try {
        zarn::sync::Event event =
            zarn::sync::Event::named(zarn::qxrm::kRefreshEventName, false, false);
        if (event.valid() && event.existed())
            event.set();
    } catch (...) {
        // Nothing may leave a library destructor.
    }
}

} // namespace
