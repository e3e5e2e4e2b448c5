#pragma once

// The first text a window lays out waits for the font configuration to be
// read (fontconfig parses its XML files and loads its caches: several
// milliseconds). Started before the application object is built, that reading
// runs beside it on another thread; Qt then finds it done. Does nothing where
// Qt does not use fontconfig.
void StartFontConfigInBackground();
