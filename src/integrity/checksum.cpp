#include "integrity/checksum.h"
