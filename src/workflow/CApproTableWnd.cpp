#include "CApproTableWnd.h"

bool CApproTableWnd::Run(ApplicationRecord &, const CurrentUser &, QWidget *)
{
    return false;
}
