#pragma once

// What the application form does with its record: store a new application or
// change the one it was opened on.
enum class ApplyFormMode { New = 7008, Modify = 7009 };
