// The objects under test count against this program's own module.
#include "platform/com/module.h"

ZARN_COM_MODULE()
