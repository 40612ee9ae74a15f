#pragma once

#include "state/menumodel.h"

class QMenu;

namespace brevanto {

// Replaces the menu's contents with the model's items; titles are shown as written.
void populateMenu(QMenu& menu, const MenuModel& model);

} // namespace brevanto
