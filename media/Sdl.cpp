/*
 * Opens SDL's library at run time and fills a table with the addresses of the functions the
 * program calls. Load makes that table once through LoadFrom, which has resolve look up one name
 * after another. A failure at either step throws, so callers get a full table or none.
 */
#include "media/Sdl.h"

#include "toolkit/Errors.h"

#include <QString>

#include <dlfcn.h>

namespace media::sdl {

namespace {

[[noreturn]] void cannotLoad()
{
    // Read once into a variable, since dlerror clears its message on returning it.
    const char *why = dlerror();
    throw EMCIDeviceError(
        QStringLiteral("Couldn't load the sound library: %1")
            .arg(why ? QString::fromLocal8Bit(why) : QString::fromUtf8(kLibrary)));
}

// Function is deduced from the table's field, which gives the cast its type. A missing name closes
// the library before the throw, so the handle is dead afterwards.
template <typename Function> void resolve(void *library, Function *function, const char *name)
{
    void *address = dlsym(library, name);
    if (address == nullptr) {
        // Copied before dlclose, which may replace the loader's message.
        const QString why = QString::fromLocal8Bit(dlerror());
        dlclose(library);
        throw EMCIDeviceError(QStringLiteral("Couldn't load the sound library: %1").arg(why));
    }
    *function = reinterpret_cast<Function>(address);
}

} // namespace

Functions LoadFrom(const char *path)
{
    // Discards an error left by an earlier loader call.
    dlerror();
    // Bound at once, so a library that lacks what it needs fails here; it
    // stays loaded for the rest of the program.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        cannotLoad();
    Functions f{};
    resolve(library, &f.GetError, "SDL_GetError");
    resolve(library, &f.SetError, "SDL_SetError");
    resolve(library, &f.ClearError, "SDL_ClearError");
    resolve(library, &f.SetHint, "SDL_SetHint");
    resolve(library, &f.SetHintWithPriority, "SDL_SetHintWithPriority");
    resolve(library, &f.ResetHint, "SDL_ResetHint");
    resolve(library, &f.AudioInit, "SDL_AudioInit");
    resolve(library, &f.AudioQuit, "SDL_AudioQuit");
    resolve(library, &f.OpenAudioDevice, "SDL_OpenAudioDevice");
    resolve(library, &f.PauseAudioDevice, "SDL_PauseAudioDevice");
    resolve(library, &f.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    resolve(library, &f.LockAudioDevice, "SDL_LockAudioDevice");
    resolve(library, &f.UnlockAudioDevice, "SDL_UnlockAudioDevice");
    resolve(library, &f.CloseAudioDevice, "SDL_CloseAudioDevice");
    resolve(library, &f.RWFromConstMem, "SDL_RWFromConstMem");
    resolve(library, &f.LoadWAV_RW, "SDL_LoadWAV_RW");
    resolve(library, &f.FreeWAV, "SDL_FreeWAV");
    resolve(library, &f.BuildAudioCVT, "SDL_BuildAudioCVT");
    resolve(library, &f.ConvertAudio, "SDL_ConvertAudio");
    resolve(library, &f.TLSCleanup, "SDL_TLSCleanup");
    return f;
}

// When threads race to the first call, the static's initialisation lets one load while the others
// wait.
const Functions &Load()
{
    // A failed load leaves the table unmade, and the next call tries again.
    static const Functions functions = LoadFrom(kLibrary);
    return functions;
}

} // namespace media::sdl
