#pragma once
// The driver-layer interface shared by the dispatcher, the board libraries, the resource
// manager, the test utility and the acquisition API: status codes, constants, records and
// the entry set.

#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_entries.h"
#include "middle/qxdrv/qxdrv_records.h"
#include "middle/qxdrv/qxdrv_status.h"
