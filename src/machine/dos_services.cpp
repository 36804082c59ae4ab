#include "machine/dos_services.h"
