#pragma once

// What an application list page shows and which form a double-click opens.
enum class ListMode {
    Applications = 7002, // the user's own applications ("empFindAll")
    Approvals = 7003, // waiting for the user's approval ("empStateAll")
    Dispatches = 7004 // waiting for the dispatcher ("empStateAll")
};
