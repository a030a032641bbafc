// Crystallographic library: umbrella header of the public API.
#pragma once

#include "dravon/cell.h"
#include "dravon/crystal.h"
#include "dravon/errors.h"
#include "dravon/metric.h"
#include "dravon/reflections.h"
#include "dravon/setting.h"
#include "dravon/similarity.h"
#include "dravon/space_group.h"
#include "dravon/structure.h"
