#include "CDispatchTableWnd.h"

bool CDispatchTableWnd::Run(ApplicationRecord &, const CurrentUser &, QWidget *)
{
    return false;
}
