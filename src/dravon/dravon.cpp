#include "dravon/dravon.h"
