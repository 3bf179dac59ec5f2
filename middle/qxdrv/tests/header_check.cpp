// Each header must compile alone; the umbrella last.
#include "middle/qxdrv/qxdrv.h"
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_entries.h"
#include "middle/qxdrv/qxdrv_records.h"
#include "middle/qxdrv/qxdrv_status.h"
