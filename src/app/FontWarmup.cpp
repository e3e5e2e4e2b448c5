#include "FontWarmup.h"

#include <dlfcn.h>
#include <thread>

void StartFontConfigInBackground()
{
    // Looked up, not linked: the library is in the process only when Qt's
    // platform code brought it in, and then it is the one Qt uses.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    // fontconfig makes its configuration once, atomically: a caller that
    // comes while this runs gets a finished one either way.
    std::thread(init).detach();
}
