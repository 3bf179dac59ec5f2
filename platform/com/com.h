#pragma once
// The component model in one include.

#include "platform/com/client.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_points.h"
#include "platform/com/data_advise.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/enumerator.h"
#include "platform/com/interfaces.h"
#include "platform/com/module.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"
#include "platform/com/registrar.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/type_library.h"
#include "platform/com/variant.h"
