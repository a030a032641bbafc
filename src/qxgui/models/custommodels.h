// The item models of the windows: column table and filter proxy, list table and view, tree model, folder
// dialog.
#pragma once

#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/models/custommodels_listtable.h"
#include "qxgui/models/custommodels_systemdialog.h"
#include "qxgui/models/custommodels_tree.h"
