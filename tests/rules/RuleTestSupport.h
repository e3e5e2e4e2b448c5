// What the rule tests share: the body that binds vehicle 3, C888, to rule 5
// of organisation 12, taking it from rule 9.
#pragma once

#include <string>

inline const std::string kBindC888 = R"({
   "add" : [
      {
         "gpsid" : 12,
         "ruleId" : 5,
         "vehId" : 3,
         "vehNum" : "C888"
      }
   ],
   "del" : null
}
)";
