#include "CApplyTableWnd.h"

bool CApplyTableWnd::Run(ApplicationRecord &, ApplyFormMode, const CurrentUser &, QWidget *)
{
    return false;
}
