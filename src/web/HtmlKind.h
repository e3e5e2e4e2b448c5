#pragma once

// The two pages of the tracking web platform; the values are the page kinds
// the main window constructs them with.
enum class HtmlKind { Statistics = 1, Map = 2 };
