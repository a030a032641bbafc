#include "qxgui/appinfo.h"
