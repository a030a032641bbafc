// The item models of the windows: column table and filter proxy, list table and view, tree model, folder
// dialog.
#pragma once

#include "qxgui/custommodels_columntable.h"
#include "qxgui/custommodels_listtable.h"
#include "qxgui/custommodels_systemdialog.h"
#include "qxgui/custommodels_tree.h"
