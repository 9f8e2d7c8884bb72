#include "components/VOpConfirmCtrl.h"

VOpConfirmCtrl OpCnfmCtrl;
