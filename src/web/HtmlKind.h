#pragma once

// The pages of the tracking web platform; the values are the page kinds
// the main window constructs them with. Platform is the administrator's
// page for the fleet (vehicles, trackers, drivers, fences, parking lots).
enum class HtmlKind { Statistics = 1, Map = 2, Platform = 3 };
