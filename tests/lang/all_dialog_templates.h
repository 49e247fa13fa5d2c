// Every dialog template declared by the core modules (generated, see CMakeLists.txt).
#pragma once

#include <vector>

#include "korva/dialog.h"

namespace korva::lang::test {

std::vector<DialogTemplate> allDialogTemplates();

}  // namespace korva::lang::test
